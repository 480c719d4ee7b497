#pragma once
// Test kit: a stand-in Windows folder in a fresh temporary folder. While a Kit lives, "SystemRoot"
// names its Windows folder, "WINROOT_STATE" its state folder (records and fixtures) and
// "TOVIK_REGISTRY_FILE" the registry store it shares with the stand-ins; all are restored when it
// goes. Every stand-in records its calls; `calls` reads them back.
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
  std::string command_line;  // the Windows command line handed over, empty when none was
  std::string cwd;
  std::map<std::string, std::string> env;
};

// How a stand-in answers its next calls; an absent `out` leaves the program's own answer. A
// non-zero `exit_code` replaces the program's; the msiexec stand-in then changes nothing.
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
  // Queues an answer for one call; queued answers are taken in order, before the fixed one. A
  // queued `exit_code` of 0 with no `out` lets the program do its own work after the delay.
  void queue(std::string_view program, const Answer& answer) const;

  // Sets "LOCALAPPDATA", "ProgramW6432", "ProgramFiles" and "ProgramFiles(x86)" to folders of the
  // kit (restored when it goes), so that installs land there.
  struct ProgramFolders {
    std::filesystem::path local_app_data;
    std::filesystem::path program_files;      // ProgramW6432 and ProgramFiles
    std::filesystem::path program_files_x86;  // ProgramFiles(x86)
  };
  ProgramFolders use_program_folders();

  // The registry store the kit's stand-ins and this process share while the kit lives.
  std::filesystem::path registry_file() const { return state_ / "registry.json"; }

  // msiexec: per-user installs register as managed by an administrator (context 1) rather than as
  // the user's own (context 2).
  void msiexec_managed(bool managed) const;
  // PowerShell's scope probe answers these contexts for the product code (1, 2 or 4; others are
  // printed as they are). Without an answer it reports what the msiexec stand-in installed.
  void scope_contexts(std::string_view product_code, const std::vector<int>& contexts) const;
  // The batches PowerShell was asked to run elevated (decoded from -EncodedCommand), in order.
  std::vector<std::string> batches() const;

  // A fixture built with the test programs (wixl packages, mingw executables), by file name.
  static std::filesystem::path fixture(std::string_view name);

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
