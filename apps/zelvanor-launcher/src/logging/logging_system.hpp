#pragma once
// The system's side of the logger (logging_posix.cpp, logging_win32.cpp).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvanor_launcher::logging::system {

// The log file as the sink writes it; the system's file in the program, stand-ins in tests.
class Output {
 public:
  enum class Outcome { Written, Interrupted, Failed };
  struct Written {
    Outcome outcome = Outcome::Failed;
    std::size_t bytes = 0;
  };
  virtual ~Output() = default;
  virtual Written write(std::string_view bytes) = 0;
};

// Creates a new file for writing; fails when the name is taken. The error is the system's text.
base::Result<std::unique_ptr<Output>> create_new_file(const std::filesystem::path& path);
// Writes the whole text to standard error; failures are ignored.
void write_stderr(std::string_view text);
// A backtrace of the calling thread, one frame a line, or none when the system gives none.
std::optional<std::string> capture_backtrace();

}  // namespace zelvanor_launcher::logging::system
