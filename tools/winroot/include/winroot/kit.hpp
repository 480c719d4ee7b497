#pragma once
// Test kit: a stand-in Windows folder in a fresh temporary folder. While a Kit lives, "SystemRoot"
// names its Windows folder and "WINROOT_STATE" its state folder (records and fixtures); both are
// restored when it goes. Every stand-in records its calls; `calls` reads them back.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <testsupport/testsupport.hpp>

namespace winroot {

struct Call {
  std::string program;  // lower-case file name, e.g. "tasklist.exe"
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::string> env;
};

// How a stand-in answers its next calls; an absent `out` leaves the program's own answer.
struct Answer {
  std::optional<std::string> out;
  std::optional<std::string> err;
  int exit_code = 0;
  std::chrono::milliseconds delay{0};
};

class Kit {
 public:
  Kit();
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  // The folder "SystemRoot" names.
  const std::filesystem::path& system_root() const { return windows_; }
  const std::filesystem::path& state() const { return state_; }
  // The temporary folder holding everything; tests may put their own files here.
  const std::filesystem::path& dir() const { return dir_; }

  // A recording stand-in outside the Windows folder under the given file name ("xdg-open").
  std::filesystem::path tool(std::string_view name) const;

  // Rows of the task list in tasklist's CSV form (the kit starts with fixtures/tasklist.csv).
  void set_tasks(std::string_view csv_rows) const;
  void answer(std::string_view program, const Answer& answer) const;

  std::vector<Call> calls() const;
  // Waits until at least `count` calls are recorded (for programs started detached).
  std::vector<Call> wait_for_calls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Windows-relative names of the programs the kit lays out, with "/" as separator.
  static std::vector<std::string> programs();

 private:
  testsupport::TempDir tmp_;
  testsupport::Env env_;
  std::filesystem::path dir_;
  std::filesystem::path windows_;
  std::filesystem::path state_;
};

}  // namespace winroot
