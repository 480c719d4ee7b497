/*
 * Gives the logger its POSIX side: a log file that is created new and owned by an output object,
 * raw writes to standard error, and a backtrace as text. A write to the log file is a single
 * attempt whose outcome goes back to the caller, so repeating after an interruption or a short
 * write is the caller's work; the standard error path loops by itself.
 */
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "logging/logging_system.hpp"

namespace zelvanor_launcher::logging::system {

namespace {

class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  ~FdOutput() override { ::close(fd_); }
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  Written write(std::string_view bytes) override {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) return {errno == EINTR ? Outcome::Interrupted : Outcome::Failed, 0};
    return {Outcome::Written, static_cast<std::size_t>(n)};
  }

 private:
  int fd_;
};

}  // namespace

base::Result<std::unique_ptr<Output>> create_new_file(const std::filesystem::path& path) {
  // O_EXCL makes the open fail when the name exists, so no older log is truncated; O_CLOEXEC keeps
  // the descriptor from programs executed later.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return base::fail(std::system_category().message(errno));
  return std::unique_ptr<Output>(new FdOutput(fd));
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as an end too, since a write without progress would loop forever.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> capture_backtrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  if (count <= 0) return std::nullopt;
  char** names = ::backtrace_symbols(frames, count);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += '\n';
    out += "  ";
    out += names != nullptr ? names[i] : "?";
  }
  // The strings lie in the same allocation as the array, so one free releases both; free accepts
  // null.
  std::free(names);
  return out;
}

}  // namespace zelvanor_launcher::logging::system
