#pragma once
// The hand-off of a self-update to the update helper, and the two records around it:
// "self-update.txt" (an update was handed off: the release's tag and the time, one line each)
// in the data folder, and "self-update-error.txt" (the helper's failure text, as it is) in the
// data folder's "logs" folder, which the next start reports once.
//
// The helper is a copy of the running executable in the cache folder's "launcher-update-helper",
// started detached with: "--finish-update", the process id, the installed executable, then "msi"
// and the package, or "portable", the ZIP and the work folder. It gets the launcher's
// environment without the pretend-version variables.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/descriptor.hpp"
#include "tovik_update/paths.hpp"
#include "tovik_update/process.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"

namespace tovik_update::self_update {

using base::Result;
using base::Status;

inline constexpr std::string_view FINISH_FLAG = "--finish-update";
inline constexpr std::string_view MSI_WORD = "msi";
inline constexpr std::string_view PORTABLE_WORD = "portable";
inline constexpr std::string_view HELPER_FOLDER = "launcher-update-helper";
inline constexpr std::string_view DOWNLOADS_FOLDER = "downloads";
inline constexpr std::string_view WORK_FOLDER = "launcher-update";
inline constexpr std::string_view MARKER_FILE = "self-update.txt";
inline constexpr std::string_view LOGS_FOLDER = "logs";
inline constexpr std::string_view FAILURE_FILE = "self-update-error.txt";
// How long "self-update.txt" counts.
inline constexpr std::int64_t MARKER_LIFETIME = 86400;

namespace finish_step {
struct Msi {
  std::filesystem::path package;  // canonical
  bool operator==(const Msi&) const = default;
};
struct Portable {
  std::filesystem::path zip;   // in the downloads folder, as downloaded
  std::filesystem::path work;  // cache folder\"launcher-update"
  bool operator==(const Portable&) const = default;
};
}  // namespace finish_step

// What the update helper is to apply.
struct Finish : zelvanor_launcher_core::TaggedUnion<finish_step::Msi, finish_step::Portable> {
  using TaggedUnion::TaggedUnion;
  using Msi = finish_step::Msi;
  using Portable = finish_step::Portable;
};

namespace text {
inline constexpr std::string_view HELPER_ARGUMENTS = "the update helper's arguments are incomplete";
inline constexpr std::string_view NO_FILE_NAME = "this program has no file name";
// "couldn't schedule the update ({0})"
std::string cannot_schedule(std::string_view reason);
// "couldn't find this program ({0})"
std::string cannot_find_program(std::string_view reason);
}  // namespace text

// The helper's command line as read back.
struct HelperArguments {
  std::uint32_t pid = 0;
  std::filesystem::path old_exe;
  Finish finish;
  bool operator==(const HelperArguments&) const = default;
};

// The arguments after the program path, for the helper's command line.
std::vector<std::string> helper_arguments(std::uint32_t pid, const std::filesystem::path& installed,
                                          const Finish& finish);
// None when the list is not the helper's (empty, or its first argument is not exactly
// "--finish-update"); `HELPER_ARGUMENTS` when it is but doesn't have the helper's form.
std::optional<Result<HelperArguments>> read_helper_arguments(const std::vector<std::string>& args);
// A decimal unsigned 32-bit number, one leading "+" allowed.
std::optional<std::uint32_t> read_process_id(std::string_view text);

// The helper's command: program, arguments, the pretend variables removed, no window.
process::ProcessCommand helper_command(std::string_view app_id, const std::filesystem::path& helper,
                                       std::uint32_t pid, const std::filesystem::path& installed,
                                       const Finish& finish);

// Copies the running executable into the helper folder (emptied first) and starts the copy.
// `running` is the running executable (the system's answer when absent).
Status windows_helper(std::string_view app_id, const std::filesystem::path& cache, std::uint32_t pid,
                      const std::filesystem::path& installed, const Finish& finish,
                      std::optional<std::filesystem::path> running = std::nullopt);

// Writes "self-update.txt" for the release tag at `now` (Unix seconds); a failure is logged.
void mark_installed(const std::filesystem::path& data, std::string_view tag, std::int64_t now);
// Removes "self-update.txt" when `result` failed; gives `result`.
Status unmark_unless_scheduled(const std::filesystem::path& data, Status result);
// "self-update.txt" names `tag` and is less than a day old at `now`.
bool just_updated_to(const paths::Paths& paths, std::string_view tag, std::int64_t now);
// The marker's reader, on its text.
bool marker_names(std::string_view text, std::string_view tag, std::int64_t now);

// Removes the marker and writes the failure text to folder\"logs"\"self-update-error.txt".
Status record_failure(const std::filesystem::path& data, std::string_view text);
// Reads and removes the failure record.
std::optional<std::string> take_failure(const paths::Paths& paths);

}  // namespace tovik_update::self_update
