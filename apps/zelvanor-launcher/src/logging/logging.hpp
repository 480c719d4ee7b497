#pragma once
// The program's logger behind the logging facade: a directive filter, one-line records, bearer
// and token redaction, and two destinations: standard error at once, and the log file, which
// opens only once this process is the account's launcher. Records logged before that wait in
// memory (at most 512); the file is capped at 16 MiB and rotated over three runs. An uncaught
// exception anywhere is reported as an internal error record.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging_system.hpp"
#include "base/log.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher::logging {

using base::Result;
using base::Status;
using base::log::Level;

inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher::logging";

// The environment: the filter directives, the colour style ("always" colours every record, the
// file's too), and the switch that adds a backtrace to an internal-error report (set and not "0").
inline constexpr std::string_view FILTER_VARIABLE = "ZELVANOR_LAUNCHER_LOG";
inline constexpr std::string_view STYLE_VARIABLE = "ZELVANOR_LAUNCHER_LOG_STYLE";
inline constexpr std::string_view BACKTRACE_VARIABLE = "ZELVANOR_LAUNCHER_BACKTRACE";
// The GitHub token: its value never reaches a log destination.
inline constexpr std::string_view TOKEN_VARIABLE = "ZELVANOR_LAUNCHER_GITHUB_TOKEN";

inline constexpr std::string_view DEFAULT_FILTER = "warn,zelvanor_launcher=info";
// The HTTP client's wire traffic: forced to debug, and its trace records never reach anything.
inline constexpr std::string_view WIRE_TARGET = "zelvanor_launcher_native::http::wire";

inline constexpr std::string_view LOG_FILE = "zelvanor-launcher.log";
inline constexpr std::size_t BUFFER_LIMIT = 512;
inline constexpr std::uint64_t FILE_CAP = 16 * 1024 * 1024;
inline constexpr std::string_view REDACTED = "[REDACTED]";

// "zelvanor-launcher.{n}.log".
std::string numbered_log_file(int n);

// ---- filter ----

// Comma-separated directives: a level alone, a target alone (every level) or target=level, with
// the levels off, error, warn, info, debug and trace. The wire target is always added at debug,
// replacing a directive of exactly that target. A record passes by the directive with the
// longest target that is a plain text prefix of its own, else by a level-only directive.
class Filter {
 public:
  static Filter parse(std::string_view text);
  bool allows(Level level, std::string_view target) const;
  // The most verbose level any directive allows; none when every directive is off.
  std::optional<Level> ceiling() const;

 private:
  struct Directive {
    std::optional<std::string> target;
    int level = 0;  // 0 off, else a Level
  };
  std::vector<Directive> directives_;
};

// Whether the installed logger takes a record: never a trace record of the wire target or a
// target below it ("…::wire" or "…::wire::…"); otherwise the filter decides.
bool guarded_enabled(const Filter& filter, Level level, std::string_view target);

// ---- record text ----

// "[2026-12-16T03:57:46Z INFO  zelvanor_launcher] message\n"; further lines of a message go on
// after a line feed and four blanks. `colour` adds terminal colours (level by severity, dimmed
// brackets).
std::string format_record(Level level, std::string_view target, std::string_view message, std::int64_t unix_seconds,
                          bool colour);

// Decodes as UTF-8 (invalid sequences become U+FFFD), puts "[REDACTED]" for every occurrence of
// `secret` (when not empty), then for the token after every "bearer" (any ASCII case) followed by
// one blank or tab: further white space on that line is kept, the token runs up to white space
// or a quote.
std::string redact(std::string_view text, std::string_view secret = {});

// ---- destinations ----

// The shared log destination. Every operation takes its one mutex.
class Sink {
 public:
  // A record text: to the file when one is open (or the sink is closed), else into the buffer,
  // or counted as dropped when the buffer is full.
  void take(std::string_view text);
  // Stores the file, writes the buffered texts to it and then the dropped-lines notice.
  void open(std::unique_ptr<system::Output> file);
  // Gives the file up for good: the buffer goes, records go to standard error only.
  void no_file();

  struct View {
    bool file = false;
    std::vector<std::string> buffered;
    std::uint64_t dropped = 0;
    std::uint64_t written = 0;
    bool closed = false;
  };
  View view() const;
  void set_cap(std::uint64_t cap);  // tests

 private:
  void append(std::string_view text);  // with the mutex held
  mutable std::mutex mutex_;
  std::unique_ptr<system::Output> file_;
  std::vector<std::string> buffered_;
  std::uint64_t dropped_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t cap_ = FILE_CAP;
  bool closed_ = false;
};

// Every formatted record passes here: redacted, then to standard error (when `to_stderr` is set),
// then into the sink.
struct Tee {
  std::shared_ptr<Sink> sink;
  bool to_stderr = true;
  std::string secret;
  std::function<void(std::string_view)> err = system::write_stderr;

  void write(std::string_view text) const;
};

// The entry's handle on the sink until the log file has been opened or given up.
class Logs {
 public:
  explicit Logs(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}
  void no_file() const;
  // Rotates "zelvanor-launcher.1.log" to ".2", the plain file to ".1", creates a new plain file
  // and hands the buffered records to it; logs "Zelvanor Launcher {version}, log file {path}".
  // On failure ("{folder}: {system text}") the file is given up and "no log file: {}" logged.
  Result<std::filesystem::path> open_file(const std::filesystem::path& folder) const;
  const std::shared_ptr<Sink>& sink() const { return sink_; }

 private:
  std::shared_ptr<Sink> sink_;
};

// Reads the environment, installs the logger behind the facade and the internal-error hook.
// Call once, first thing, before any other thread starts.
Logs start();

// The internal-error report: "internal error: {description}" (with a backtrace when the
// environment asks for one) as an error record of this module, or, when such a record would be
// filtered out, "zelvanor-launcher: {message}" straight to standard error, redacted as records are.
void report_internal_error(std::string_view description);
// The terminate hook: reports the exception in flight, then aborts.
void install_panic_hook();
// The exception in flight described as the report gives it.
std::string describe_current_exception();

}  // namespace zelvanor_launcher::logging
