/*
 * Turns log records into redacted text and sends it to standard error and to a capped log file
 * rotated over three runs. start installs the filter and the writer behind the facade and returns
 * a Logs handle on the shared Sink. A record passes guarded_enabled, format_record and Tee::write,
 * which redacts once for both destinations. Until Logs::open_file or Logs::no_file is called, the
 * Sink keeps a limited number of texts in memory. Uncaught exceptions enter the same path through
 * the terminate hook.
 */
#include "logging/logging.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "zelvanor_launcher_core/build_info.hpp"
#include "zelvanor_launcher_core/clock.hpp"
#include "zelvanor_launcher_core/saturating.hpp"
#include "zelvanor_launcher_core/time.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/http.hpp"

namespace zelvanor_launcher::logging {

namespace log = base::log;
namespace utf8 = base::utf8;
using base::fail;

namespace {

constexpr std::string_view ENTRY_TARGET = "zelvanor_launcher";

// Changes ASCII letters only, byte for byte, so an offset found in the result also fits the input;
// redact depends on that.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// 0 for off; none for a word that is no level.
std::optional<int> parse_level(std::string_view word) {
  const std::string w = lower_ascii(word);
  // Off ranks below the levels, so the one comparison in Filter::allows refuses every record for
  // it.
  if (w == "off") return 0;
  if (w == "error") return static_cast<int>(Level::Error);
  if (w == "warn") return static_cast<int>(Level::Warn);
  if (w == "info") return static_cast<int>(Level::Info);
  if (w == "debug") return static_cast<int>(Level::Debug);
  if (w == "trace") return static_cast<int>(Level::Trace);
  return std::nullopt;
}

std::optional<std::string> env(std::string_view name) {
  // getenv needs a terminated string, which a string_view doesn't promise, hence the temporary
  // copy.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The token value as the HTTPS client sends it.
std::string token_secret() {
  return zelvanor_launcher_native::http::read_token(env(TOKEN_VARIABLE)).value_or(std::string());
}

bool backtrace_wanted() {
  auto v = env(BACKTRACE_VARIABLE);
  // Unset, empty and exactly "0" mean no; any other value, even "false", means yes.
  return v && !v->empty() && *v != "0";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
  }
  return "";
}

constexpr std::string_view DIM = "\x1b[2m";
constexpr std::string_view RESET = "\x1b[0m";

}  // namespace

std::string numbered_log_file(int n) { return fmt::format("zelvanor-launcher.{}.log", n); }

// ---- filter ----

Filter Filter::parse(std::string_view text) {
  // Each turn handles the part before the next comma, and empty parts add nothing. DEFAULT_FILTER
  // yields a level-only Warn, "zelvanor_launcher" at Info, and the wire directive appended at the
  // end.
  Filter f;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view part = trim_blanks(text.substr(0, comma));
    if (!part.empty()) {
      const auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(part)) {
          f.directives_.push_back({std::nullopt, *level});
        } else {
          // A lone word that is no level is taken as a target, so "inof" adds a target of that
          // name at Trace.
          f.directives_.push_back({std::string(part), static_cast<int>(Level::Trace)});
        }
      } else if (auto level = parse_level(trim_blanks(part.substr(eq + 1)))) {
        // Reached only when the level was understood: "net=loud" adds nothing, while "=info" acts
        // like a plain "info".
        const std::string_view target = trim_blanks(part.substr(0, eq));
        if (target.empty()) {
          f.directives_.push_back({std::nullopt, *level});
        } else {
          f.directives_.push_back({std::string(target), *level});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Only the exact target is replaced. A directive for a longer target below it stays and, being
  // longer, wins in allows.
  std::erase_if(f.directives_, [](const Directive& d) { return d.target && *d.target == WIRE_TARGET; });
  f.directives_.push_back({std::string(WIRE_TARGET), static_cast<int>(Level::Debug)});
  return f;
}

// The longest matching target wins wherever it stands in the list; between equal targets, or
// between level-only directives, the last one wins. Matching ignores "::" borders: under
// DEFAULT_FILTER, "zelvanor_launcher_native::backend" starts with "zelvanor_launcher" and so
// passes at Info. With no match and no level-only directive, the record is refused.
bool Filter::allows(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  const Directive* any = nullptr;
  for (const Directive& d : directives_) {
    if (!d.target) {
      any = &d;
    } else if (target.starts_with(*d.target) && (best == nullptr || d.target->size() >= best->target->size())) {
      best = &d;
    }
  }
  const Directive* chosen = best != nullptr ? best : any;
  return chosen != nullptr && static_cast<int>(level) <= chosen->level;
}

std::optional<Level> Filter::ceiling() const {
  int most = 0;
  for (const Directive& d : directives_) most = std::max(most, d.level);
  if (most == 0) return std::nullopt;
  return static_cast<Level>(most);
}

bool guarded_enabled(const Filter& filter, Level level, std::string_view target) {
  if (level == Level::Trace && target.starts_with(WIRE_TARGET)) {
    // What follows must be empty or begin with "::", so a target that merely shares the opening
    // text is left to the filter.
    const std::string_view rest = target.substr(WIRE_TARGET.size());
    if (rest.empty() || rest.starts_with("::")) return false;
  }
  return filter.allows(level, target);
}

// ---- record text ----

std::string format_record(Level level, std::string_view target, std::string_view message, std::int64_t unix_seconds,
                          bool colour) {
  const auto date = zelvanor_launcher_core::time::civil_from_unix(unix_seconds);
  std::int64_t of_day = unix_seconds % 86400;
  // The remainder keeps the sign of a time before 1970, so a day is added: -1 becomes 86399, shown
  // as 23:59:59. For 14266 the divisions below give 03:57:46.
  if (of_day < 0) of_day += 86400;
  const std::string when = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day,
                                       of_day / 3600, of_day / 60 % 60, of_day % 60);
  const std::string name = fmt::format("{:<5}", log::level_name(level));

  std::string out;
  out.reserve(message.size() + target.size() + 40);
  if (colour) {
    out += DIM;
    out += '[';
    out += RESET;
    out += when;
    out += ' ';
    out += level_colour(level);
    out += name;
    out += RESET;
    out += ' ';
    out += target;
    out += DIM;
    out += ']';
    out += RESET;
    out += ' ';
  } else {
    out += '[';
    out += when;
    out += ' ';
    out += name;
    out += ' ';
    out += target;
    out += "] ";
  }
  // Indenting what follows a line feed keeps a continuation line from starting with the bracket
  // that opens a record.
  for (char c : message) {
    out += c;
    if (c == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

std::string redact(std::string_view text, std::string_view secret) {
  std::string s = utf8::decode_lossy(text);
  if (!secret.empty()) {
    std::string replaced;
    std::size_t pos = 0;
    // pos moves past each match, so inserted markers aren't searched again. If it is still 0
    // afterwards, nothing matched and s stays as it is.
    for (std::size_t at; (at = s.find(secret, pos)) != std::string::npos; pos = at + secret.size()) {
      replaced.append(s, pos, at - pos);
      replaced += REDACTED;
    }
    if (pos != 0) {
      replaced.append(s, pos);
      s = std::move(replaced);
    }
  }

  const std::string lower = lower_ascii(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t at = pos;
    // A "bearer" without a blank or tab after it, as in "bearers", is stepped over by one byte and
    // the search goes on.
    for (;; ++at) {
      at = lower.find("bearer", at);
      if (at == std::string::npos) break;
      const std::size_t next = at + 6;
      if (next < s.size() && (s[next] == ' ' || s[next] == '\t')) break;
    }
    if (at == std::string::npos) {
      out.append(s, pos);
      return out;
    }
    // Six letters and the blank make 7. In `Bearer abc" x` the token runs from 7 to the quote at
    // 10, giving `Bearer [REDACTED]" x`. The marker is added even when no token follows.
    std::size_t cursor = at + 7;
    out.append(s, pos, cursor - pos);
    // White space after the pattern stays, up to the end of its line.
    while (cursor < s.size()) {
      std::size_t probe = cursor;
      const auto c = utf8::next(s, probe);
      if (!c || !utf8::is_white_space(*c) || *c == '\n' || *c == '\r') break;
      out.append(s, cursor, probe - cursor);
      cursor = probe;
    }
    // The token: up to white space or a quote, which stays.
    while (cursor < s.size()) {
      std::size_t probe = cursor;
      const auto c = utf8::next(s, probe);
      if (!c || utf8::is_white_space(*c) || *c == '"' || *c == '\'') break;
      cursor = probe;
    }
    out += REDACTED;
    pos = cursor;
  }
}

// ---- destinations ----

void Sink::take(std::string_view text) {
  std::lock_guard lock(mutex_);
  // A closed sink also goes to append, which discards the text, so nothing is buffered once the
  // file has been given up.
  if (file_ || closed_) {
    append(text);
  } else if (buffered_.size() >= BUFFER_LIMIT) {
    dropped_ = zelvanor_launcher_core::saturating::increment(dropped_);
  } else {
    buffered_.emplace_back(text);
  }
}

void Sink::append(std::string_view text) {
  if (!file_ || closed_) return;
  std::uint64_t total = written_;
  // A sum that overflows counts as the maximum, so it can't wrap round to a small total and slip
  // under cap_.
  if (__builtin_add_overflow(written_, static_cast<std::uint64_t>(text.size()), &total)) {
    total = std::numeric_limits<std::uint64_t>::max();
  }
  std::string notice;
  // With a cap of 16777216 and 16777200 bytes written, a 20-byte record would make 16777220, so
  // the notice takes its place and the sink closes. The notice isn't counted in written_. It is
  // declared outside this branch because text points into it during the loop below.
  if (total > cap_) {
    closed_ = true;
    notice = fmt::format("log file reached {} bytes; later records go to standard error only\n", cap_);
    text = notice;
  } else {
    written_ = total;
  }
  while (!text.empty()) {
    const system::Output::Written w = file_->write(text);
    if (w.outcome == system::Output::Outcome::Interrupted) continue;
    // Zero bytes counts as failure, since repeating such a write might never end.
    if (w.outcome == system::Output::Outcome::Failed || w.bytes == 0) {
      file_.reset();
      closed_ = true;
      return;
    }
    // A write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(std::min(w.bytes, text.size()));
  }
}

void Sink::open(std::unique_ptr<system::Output> file) {
  // The lock is held to the end, so a record from another thread lands after the buffered ones and
  // the dropped-lines notice.
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
  std::vector<std::string> held = std::move(buffered_);
  buffered_.clear();
  for (const std::string& text : held) append(text);
  if (dropped_ != 0) {
    append(fmt::format("{} earlier log lines were dropped before the log file was opened\n", dropped_));
    dropped_ = 0;
  }
}

void Sink::no_file() {
  std::lock_guard lock(mutex_);
  buffered_.clear();
  dropped_ = 0;
  closed_ = true;
}

Sink::View Sink::view() const {
  // The buffer is copied under the lock, so the caller gets one consistent state that later
  // records don't change.
  std::lock_guard lock(mutex_);
  return View{file_ != nullptr, buffered_, dropped_, written_, closed_};
}

void Sink::set_cap(std::uint64_t cap) {
  std::lock_guard lock(mutex_);
  cap_ = cap;
}

void Tee::write(std::string_view text) const {
  const std::string clean = redact(text, secret);
  if (to_stderr && err) err(clean);
  if (sink) sink->take(clean);
}

void Logs::no_file() const { sink_->no_file(); }

Result<std::filesystem::path> Logs::open_file(const std::filesystem::path& folder) const {
  namespace fs = std::filesystem;
  auto give_up = [&](const std::string& system_text) -> Result<fs::path> {
    std::string text = fmt::format("{}: {}", base::files::to_utf8(folder), system_text);
    // Closing the sink first keeps the warning below out of the buffer; it can then reach standard
    // error only.
    no_file();
    log::warn(ENTRY_TARGET, "no log file: {}", text);
    return fail(std::move(text));
  };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return give_up(ec.message());
  // The order matters: the first numbered file must move on before the plain file takes its name,
  // or the middle run would be lost.
  const std::pair<fs::path, fs::path> renames[] = {
      {folder / base::files::from_utf8(numbered_log_file(1)), folder / base::files::from_utf8(numbered_log_file(2))},
      {folder / LOG_FILE, folder / base::files::from_utf8(numbered_log_file(1))},
  };
  for (const auto& [from, to] : renames) {
    // A file that isn't there yet is fine; the system's member tells "not found" from the rest.
    ec = base::files::rename_replacing(from, to);
    if (ec && !base::files::not_found(ec)) return give_up(base::files::error_text(ec));
  }
  fs::path path = folder / LOG_FILE;
  if (fs::path full = fs::absolute(path, ec); !ec) path = std::move(full);
  auto file = system::create_new_file(path);
  if (!file) return give_up(file.error().text());
  // The sink's mutex is free again once open returns. The record logged next needs it, because it
  // comes back through Sink::take.
  sink_->open(std::move(*file));
  log::info(ENTRY_TARGET, "Zelvanor Launcher {}, log file {}", zelvanor_launcher_core::build_info::VERSION,
            base::files::to_utf8(path));
  return path;
}

// ---- the installed logger ----

namespace {

struct Installed {
  Filter filter;
  Tee tee;
  bool colour = false;
  std::mutex writer;  // whole records, one at a time
};

}  // namespace

Logs start() {
  auto sink = std::make_shared<Sink>();
  // Installed once and kept to the end of the process: threads may log while it ends.
  auto* installed = new Installed();
  // The default applies only when the variable is unset. Set but empty, it leaves just the wire
  // directive, and records of other targets are refused.
  installed->filter = Filter::parse(env(FILTER_VARIABLE).value_or(std::string(DEFAULT_FILTER)));
  installed->colour = env(STYLE_VARIABLE) == std::optional<std::string>("always");
  installed->tee = Tee{sink, true, token_secret(), system::write_stderr};

  log::set_filter([installed](Level level, std::string_view target) {
    return guarded_enabled(installed->filter, level, target);
  });
  log::set_sink([installed](const log::Record& r) {
    // Checked here too, so a record that reaches the sink without the filter having been asked is
    // still held to the same rule.
    if (!guarded_enabled(installed->filter, r.level, r.target)) return;
    const std::string text = format_record(r.level, r.target, r.message,
                                           zelvanor_launcher_core::clock::Clock::unix_seconds(), installed->colour);
    // Held across both destinations, so records from several threads don't mix and keep the same
    // order in each. Formatting is done before the lock is taken.
    std::lock_guard lock(installed->writer);
    installed->tee.write(text);
  });
  install_panic_hook();
  return Logs(std::move(sink));
}

void report_internal_error(std::string_view description) {
  std::string message = fmt::format("internal error: {}", description);
  if (backtrace_wanted()) {
    if (auto trace = system::capture_backtrace()) message += "\n" + *trace;
  }
  // Asked beforehand because a filtered record would vanish silently. The direct write bypasses
  // Tee, so it has to redact for itself.
  if (log::enabled(Level::Error, LOG_TARGET)) {
    log::error(LOG_TARGET, "{}", message);
  } else {
    system::write_stderr(redact(fmt::format("zelvanor-launcher: {}\n", message), token_secret()));
  }
}

std::string describe_current_exception() {
  const std::exception_ptr current = std::current_exception();
  // Terminate can also be called with no exception in flight, for example when a joinable thread
  // is destroyed; rethrowing a null pointer isn't allowed.
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return fmt::format("uncaught exception: {}", e.what());
  } catch (...) {
    return "uncaught exception of an unknown type";
  }
}

void install_panic_hook() {
  std::set_terminate([] {
    // Reporting allocates and may itself throw. Swallowing that here makes sure abort is reached,
    // since a terminate handler must not return or let an exception out.
    try {
      report_internal_error(describe_current_exception());
    } catch (...) {
    }
    std::abort();
  });
}

}  // namespace zelvanor_launcher::logging
