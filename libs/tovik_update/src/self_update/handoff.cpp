/*
 * Hands a self-update from the running program to a helper copy of it, and keeps the small records
 * about the outcome. windows_helper copies the executable into the cache and starts it with the
 * arguments from helper_arguments, which read_helper_arguments parses again. A marker file with a
 * tag and a time shows that an update was just installed, and a failure file carries one message
 * until take_failure reads it. Recording a failure also removes the marker.
 */
#include "tovik_update/handoff.hpp"

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "tovik_update/folders.hpp"
#include "tovik_update/http.hpp"
#include "tovik_update/path_parts.hpp"
#include "tovik_update/self_update.hpp"
#include "base/files.hpp"
#include "base/log.hpp"

namespace tovik_update::self_update {

namespace fs = std::filesystem;
namespace log = base::log;
using base::fail;

namespace {
constexpr std::string_view LOG_TARGET = "tovik_update::self_update";
// The marker holds a tag and a time, the failure record one message.
constexpr std::uint64_t MAX_RECORD_FILE = 1u << 20;

// One line of a record: up to the line feed, a carriage return before it dropped.
std::string_view take_line(std::string_view& text) {
  const auto end = text.find('\n');
  // Without a line feed `end` is npos and the line is the rest of the text; `text` is then empty,
  // so a further call gives an empty line.
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A path as an argument and back: UTF-8 on Windows (a path's narrow form there is the ANSI code
// page's, which loses every letter outside it), the path's own bytes elsewhere.
std::string argument(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}
fs::path argument_path(const std::string& text) { return path_parts::from_utf8(text); }
}  // namespace

namespace text {
std::string cannot_schedule(std::string_view reason) { return fmt::format("couldn't schedule the update ({})", reason); }
std::string cannot_find_program(std::string_view reason) { return fmt::format("couldn't find this program ({})", reason); }
}  // namespace text

// The flag, the process id and the installed path come first, then the kind's word and its paths:
// five arguments for an MSI, six for a portable update. read_helper_arguments accepts exactly
// these counts and positions, so the two must change together.
std::vector<std::string> helper_arguments(std::uint32_t pid, const fs::path& installed, const Finish& finish) {
  std::vector<std::string> out{std::string(FINISH_FLAG), std::to_string(pid), argument(installed)};
  if (const auto* msi = finish.get_if<Finish::Msi>()) {
    out.insert(out.end(), {std::string(MSI_WORD), argument(msi->package)});
  } else if (const auto* portable = finish.get_if<Finish::Portable>()) {
    out.insert(out.end(), {std::string(PORTABLE_WORD), argument(portable->zip), argument(portable->work)});
  }
  return out;
}

std::optional<std::uint32_t> read_process_id(std::string_view text) {
  auto value = http::parse_u64(text);
  // 4294967295 is the largest id taken; 4294967296 gives nothing, where the cast alone would turn
  // it into 0.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// There are three outcomes: no value when the first argument isn't the flag, an error when the
// flag is there but the rest doesn't fit, and otherwise the parsed arguments.
std::optional<Result<HelperArguments>> read_helper_arguments(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != FINISH_FLAG) return std::nullopt;
  const Result<HelperArguments> incomplete = fail(std::string(text::HELPER_ARGUMENTS));
  if (args.size() < 3) return incomplete;
  // The id must be valid Unicode; digits and one "+" are all a valid id can hold.
  auto pid = read_process_id(args[1]);
  if (!pid) return incomplete;
  HelperArguments out{*pid, argument_path(args[2]), {}};
  if (args.size() == 5 && args[3] == MSI_WORD) {
    out.finish = Finish::Msi{argument_path(args[4])};
  } else if (args.size() == 6 && args[3] == PORTABLE_WORD) {
    out.finish = Finish::Portable{argument_path(args[4]), argument_path(args[5])};
  } else {
    return incomplete;
  }
  return out;
}

process::ProcessCommand helper_command(std::string_view app_id, const fs::path& helper, std::uint32_t pid,
                                       const fs::path& installed, const Finish& finish) {
  process::ProcessCommand command{helper};
  for (auto& a : helper_arguments(pid, installed, finish)) command.arg(std::move(a));
  command.remove_env(std::string(LAUNCHER_PRETEND_VARIABLE));
  // The app's own variable needs removing only when its name differs from the launcher's, which is
  // already gone.
  if (pretend_var(app_id) != LAUNCHER_PRETEND_VARIABLE) command.remove_env(pretend_var(app_id));
  command.flags(process::NO_CONSOLE_WINDOW);
  return command;
}

Status windows_helper(std::string_view app_id, const fs::path& cache, std::uint32_t pid, const fs::path& installed,
                      const Finish& finish, std::optional<fs::path> running) {
  if (!running) running = folders::current_exe();
  if (!running) return fail(text::cannot_find_program("the system doesn't say"));
  const fs::path folder = cache / HELPER_FOLDER;
  std::error_code ec;
  (void)base::files::remove_tree(folder);
  if (fs::create_directories(folder, ec); ec) return fail(text::cannot_schedule(base::files::os_error(ec)));
  if (!running->has_filename()) return fail(std::string(text::NO_FILE_NAME));
  const fs::path copy = folder / running->filename();
  // The helper runs from this copy, so the installed file isn't held open by the helper itself
  // when it is replaced.
  if (ec = base::files::copy_over(*running, copy); ec) {
    return fail(text::cannot_schedule(base::files::os_error(ec)));
  }
  auto started = process::spawn_detached(helper_command(app_id, copy, pid, installed, finish));
  if (!started) return fail(text::cannot_schedule(started.error().text()));
  return {};
}

// The tag comes first and the time second, the order in which marker_names reads them. A failed
// write is only logged, so the caller isn't stopped by it.
void mark_installed(const fs::path& data, std::string_view tag, std::int64_t now) {
  auto written = base::files::write_atomic(data / MARKER_FILE, fmt::format("{}\n{}\n", tag, now < 0 ? 0 : now));
  if (!written) log::warn(LOG_TARGET, "couldn't record the self-update: {}", written.error());
}

// Passes `result` through. On a failure the marker goes, so just_updated_to doesn't report an
// update that wasn't scheduled.
Status unmark_unless_scheduled(const fs::path& data, Status result) {
  if (!result) remove_quietly(data / MARKER_FILE);
  return result;
}

bool marker_names(std::string_view text, std::string_view tag, std::int64_t now) {
  // take_line shortens `text`, so the tag has to be read before the time.
  if (take_line(text) != tag) return false;
  auto at = http::parse_i64(take_line(text));
  if (!at) return false;
  std::int64_t age = 0;
  // The stored time comes from a file and can be far from `now`, so the subtraction may overflow;
  // such a marker doesn't count.
  if (__builtin_sub_overflow(now, *at, &age)) return false;
  // A marker from the future is refused like one that is too old: written at 1000 and read at 999,
  // its age is -1.
  return age >= 0 && age < MARKER_LIFETIME;
}

bool just_updated_to(const paths::Paths& paths, std::string_view tag, std::int64_t now) {
  const auto text = base::files::load_data_file(paths.data / MARKER_FILE, MAX_RECORD_FILE, LOG_TARGET);
  return text && marker_names(*text, tag, now);
}

Status record_failure(const fs::path& data, std::string_view failure) {
  remove_quietly(data / MARKER_FILE);
  std::error_code ec;
  // The error isn't looked at here: without the folder the write below fails, and its status is
  // returned.
  fs::create_directories(data / LOGS_FOLDER, ec);
  return base::files::write_atomic(data / LOGS_FOLDER / FAILURE_FILE, failure);
}

std::optional<std::string> take_failure(const paths::Paths& paths) {
  const fs::path file = paths.data / LOGS_FOLDER / FAILURE_FILE;
  auto text = base::files::load_data_file(file, MAX_RECORD_FILE, LOG_TARGET);
  if (!text) return std::nullopt;
  // Removed once loaded, so the next call doesn't give the same message again.
  remove_quietly(file);
  return text;
}

}  // namespace tovik_update::self_update
