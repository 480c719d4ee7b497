#pragma once
// The data and cache folders of a program, and whole-file atomic writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tovik_update/descriptor.hpp"
#include "base/result.hpp"

namespace tovik_update::paths {

using base::Result;
using base::Status;

struct Paths {
  std::filesystem::path data;   // records that must survive
  std::filesystem::path cache;  // data that can be fetched again

  // root\"data" and root\"cache"; nothing is resolved or checked.
  static Paths under(const std::filesystem::path& root);
  // Portable beside `program` when "portable.txt" is there (root: display name without spaces,
  // then "Data"), else the per-user folder named by the display name.
  static Result<Paths> for_exe(const AppDescriptor& app, const std::filesystem::path& program);
  // {local application data}\{name} for both folders.
  static Result<Paths> per_user(std::string_view name);

  bool operator==(const Paths&) const = default;
};

// Whether the folder of `program` holds a file (not a folder) named "portable.txt"; the folder of a
// bare file name is the current folder.
bool portable_marker(const std::filesystem::path& program);

// Where the per-user folders come from; the two users of `resolve` differ only in these.
struct Layout {
  std::optional<std::filesystem::path> program;   // program file tested for the portable marker
  std::string portable_root;                      // folder beside the program in portable mode
  std::string per_user;                           // folder under the per-user base
  // The per-user base folder; asked once for the data folder and once for the cache folder.
  std::optional<std::filesystem::path> (*base)();
};
Result<Paths> resolve(const Layout& layout);

// Writes `bytes` as the whole new content of `target`: into a new temporary file in the
// target's folder (created when missing), flushed to the disk, then renamed onto the target.
// Every failure leaves the target as it was and no temporary file behind. The temporary file is
// named "." + the target's name + ".tmp-" + the writer's process id + "-" + six random letters
// and digits; each write first removes the temporaries of its target whose writer no longer
// runs (a writer killed half-way leaves its file behind).
Status write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The whole file; nothing when it does not exist; the system's error text when it can't be read.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

// A file the program keeps for itself, read whole: opened without following a link at its end and
// without blocking (a pipe or a device answers at once), and refused unless it is a regular file of
// at most `limit` bytes. Nothing when it does not exist; the refusal or the system's error text
// otherwise.
Result<std::optional<std::string>> read_data_file(const std::filesystem::path& path, std::uint64_t limit);

// Appended to a data file's name for the copy kept of one that couldn't be used.
inline constexpr std::string_view DAMAGED_SUFFIX = ".damaged";
// Moves a data file that can't be used out of the way, to its name + ".damaged" (replacing an
// older one), so that the next save makes a new file and the old one can still be looked at; logs
// one warning naming the file, `why` and where it went. False when it couldn't be moved (also
// warned).
bool set_aside(const std::filesystem::path& path, std::string_view why, std::string_view log_target);
// read_data_file, and a file it refuses or can't read set aside: the text, or nothing.
std::optional<std::string> load_data_file(const std::filesystem::path& path, std::uint64_t limit,
                                          std::string_view log_target);

// The system's text for an error, as failure texts show it: "{text} (os error {code})".
std::string os_error(const std::error_code& error);
// The same for an errno value.
std::string os_error(int err);
// A path between double quotes, backslashes doubled, quotes and control characters escaped.
std::string quoted(const std::filesystem::path& path);

}  // namespace tovik_update::paths
