#pragma once
// Unique temporary folders and whole-file reads and writes, for the suites of every system. The
// folder is made by the system's own call: temp_dir_posix.cpp, temp_dir_win32.cpp.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

// A new folder under the system's temporary folder, made by this call and by no one else, and
// readable only by this account; tests run in parallel, so never a fixed name.
std::filesystem::path unique_dir(std::string_view tag = "zl-test");

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A unique folder, removed with everything in it at scope end.
class TempDir {
 public:
  explicit TempDir(std::string_view tag = "zl-test") : path_(unique_dir(tag)) {}
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Writes a file below the folder, creating missing folders, and returns its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view text) const {
    auto target = path_ / name;
    std::filesystem::create_directories(target.parent_path());
    write_file(target, text);
    return target;
  }
  static std::string read(const std::filesystem::path& file) { return read_file(file); }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
