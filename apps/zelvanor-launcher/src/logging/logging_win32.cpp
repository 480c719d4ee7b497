/*
 * Gives the logger its Windows side: a log file owned through its handle, writes to standard
 * error, and a backtrace as text. File writes are single attempts that report how many bytes went
 * out, while the standard error path repeats until the text is empty or a write gets nowhere.
 */
#include <windows.h>

#include <cstdio>
#include <system_error>

#include "logging/logging_system.hpp"

namespace zelvanor_launcher::logging::system {

namespace {

class HandleOutput final : public Output {
 public:
  explicit HandleOutput(HANDLE handle) : handle_(handle) {}
  ~HandleOutput() override { CloseHandle(handle_); }
  HandleOutput(const HandleOutput&) = delete;
  HandleOutput& operator=(const HandleOutput&) = delete;

  Written write(std::string_view bytes) override {
    // WriteFile takes a 32-bit length, so one call is capped at 1 GiB: for 3 GiB it reports at
    // most 1 GiB written, and the caller must send the rest.
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!WriteFile(handle_, bytes.data(), chunk, &done, nullptr)) return {Outcome::Failed, 0};
    return {Outcome::Written, static_cast<std::size_t>(done)};
  }

 private:
  HANDLE handle_;
};

}  // namespace

base::Result<std::unique_ptr<Output>> create_new_file(const std::filesystem::path& path) {
  // Others may read the log while the program runs, and the next start may rename it.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return base::fail(std::system_category().message(static_cast<int>(GetLastError())));
  }
  return std::unique_ptr<Output>(new HandleOutput(h));
}

void write_stderr(std::string_view text) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  // A process without a console can have no standard error; the text is then dropped.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    const DWORD chunk = text.size() > 0x10000u ? 0x10000u : static_cast<DWORD>(text.size());
    DWORD done = 0;
    if (!WriteFile(h, text.data(), chunk, &done, nullptr) || done == 0) return;
    text.remove_prefix(done);
  }
}

std::optional<std::string> capture_backtrace() {
  void* frames[62];
  // Zero frames are skipped, so the trace starts inside this function and holds at most 62
  // addresses.
  const USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
  if (count == 0) return std::nullopt;
  std::string out;
  for (USHORT i = 0; i < count; ++i) {
    char line[40];
    // Addresses only, no symbol names. A line break, two spaces and 16 hex digits fit easily in 40
    // bytes.
    std::snprintf(line, sizeof line, "%s  %p", i > 0 ? "\n" : "", frames[i]);
    out += line;
  }
  return out;
}

}  // namespace zelvanor_launcher::logging::system
