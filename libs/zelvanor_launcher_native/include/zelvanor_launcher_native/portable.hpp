#pragma once
// Portable ZIP installs of the suite apps: the archive's layout, the ownership rules that decide
// which folders and files the launcher may touch, the install through a staging folder with a
// backup and rollback, and removal of exactly the recorded files. Everything runs on the calling
// job's thread and takes no lock.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/portable.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/clock.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_native/manifest.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_native/placed.hpp"

namespace zelvanor_launcher_native::portable {

using base::Result;
using base::Status;
using zelvanor_launcher_core::catalog::TovikApp;
using manifest::Record;

// The extraction is the update library's, with its limits and texts.
using tovik_update::portable::extract;
using tovik_update::portable::Extracted;

namespace text {
using tovik_update::portable::text::TOO_MANY_FILES;
using tovik_update::portable::text::UNSAFE_PATH;
using tovik_update::portable::text::UNSAFE_PATH_OR_LINK;
using tovik_update::portable::text::DUPLICATE_PATHS;
using tovik_update::portable::text::TOO_LARGE;
using tovik_update::portable::text::UNEXPECTED_SIZE;
inline constexpr std::string_view NO_FILES = "The portable ZIP contains no files.";
inline constexpr std::string_view UNSUPPORTED_LAYOUT = "The portable ZIP has an unsupported directory layout.";
inline constexpr std::string_view NO_EXECUTABLE =
    "The portable ZIP does not contain the expected executable at its root.";
inline constexpr std::string_view WOULD_OVERWRITE = "The installation would overwrite an unrecorded file.";
inline constexpr std::string_view ABSOLUTE_FOLDER =
    "Choose an absolute installation folder without parent-directory components.";
inline constexpr std::string_view NON_DIRECTORY = "The installation folder contains a non-directory component.";
inline constexpr std::string_view DANGLING_LINK = "The installation folder contains a dangling link.";
inline constexpr std::string_view NO_ANCESTOR = "The installation folder has no existing ancestor.";
inline constexpr std::string_view OUTSIDE_FOLDER = "An installation path points outside its folder.";
inline constexpr std::string_view LINK_IN_FOLDER =
    "The installation folder contains a link or a non-directory component.";
inline constexpr std::string_view NO_PARENT = "The portable installation has no parent folder.";
inline constexpr std::string_view NOT_OWNED = "The launcher has no valid ownership record for this portable folder.";
inline constexpr std::string_view CHANGED_ALIAS =
    "The recorded portable folder resolves through a changed alias. Reinstall it to choose a safe location.";
inline constexpr std::string_view RECORD_OUTSIDE = "An installation record points outside its folder.";
inline constexpr std::string_view UNSAFE_RECORD = "The installation record contains an unsafe path.";
inline constexpr std::string_view RECORDED_FILE_REPLACED = "A recorded file was replaced by a link or directory.";
inline constexpr std::string_view CLOCK_BEFORE_EPOCH = "second time provided was later than self";
// "{0}; could not restore the previous version ({1}). Recovery files: {2}"
std::string not_restored(std::string_view failure, std::string_view restore_error,
                         const std::filesystem::path& staging);
}  // namespace text

// ---- the archive's layout ----

// Whether a relative file path is the app's executable at the top of its tree: one component,
// "{stem}.exe" for the app's id or one of its extra stems, ASCII letters in any case.
bool is_root_executable(const std::filesystem::path& file, const TovikApp& app);

struct Layout {
  std::filesystem::path root;               // the app's folder inside the unpacked folder
  std::vector<std::filesystem::path> files;  // relative to `root`, in archive order
};
// The app's folder: the unpacked folder itself when a root executable is at its top, else the
// one top folder that holds every entry.
Result<Layout> flatten_zip_layout(const TovikApp& app, const std::filesystem::path& unpacked,
                                  std::vector<std::filesystem::path> files,
                                  const std::vector<std::filesystem::path>& entries);

// ---- ownership rules ----

// An absolute folder path without "." or ".." whose nearest existing ancestor (or itself) is a
// folder once links are resolved.
Status validate_directory(const std::filesystem::path& path);
// `validate_directory`, and every existing folder from `path` up to `root` (inclusive) is a plain
// folder, not a link.
Status validate_owned_directory(const std::filesystem::path& root, const std::filesystem::path& path);
// The canonical path of the nearest existing ancestor with the rest of `path` appended again.
Result<std::filesystem::path> resolve_missing(const std::filesystem::path& path);

// A path's text in the Windows comparison form: lower-cased, without the extended-length prefix
// ("\\?\UNC\" becomes "\\"), without trailing separators.
std::string normalized(const std::filesystem::path& path);
// Whether the two paths name the same place by Windows rules (their `normalized` forms are equal).
bool same_windows_path(const std::filesystem::path& a, const std::filesystem::path& b);

struct Owned {
  std::filesystem::path folder;              // the install folder, the parent of the record's path
  std::vector<std::filesystem::path> files;  // the recorded files relative to it
};
// The install folder and the files of a portable record, once every ownership rule holds.
Result<Owned> recorded_files(std::string_view app_id, const Record& record);

// ---- install and removal ----

// Owns one staging folder: dropping it deletes the folder with everything inside (a failure to
// delete is ignored); `keep` leaves it on disk and gives its path.
class Staging {
 public:
  explicit Staging(std::filesystem::path path) : path_(std::move(path)) {}
  ~Staging();
  Staging(Staging&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path keep() &&;

 private:
  std::filesystem::path path_;
};

// Places the portable `zip` of `app` as `version`: into the folder of the `previous` record, or
// into {root, else the data folder's "apps"}\{app id}. Files the launcher didn't place are only
// replaced with `replace` consent. Any failure puts the previous files back. What it gives has
// its new files in place and on the disk, with the previous ones in the backup of its staging
// folder, and always a record; `commit` deletes the staging folder (a kill before the record is
// stored is undone by recovery, one after it is finished), and `undo`, when a previous file
// couldn't be put back, names the staging folder kept with the backup inside.
Result<Placed> place(const TovikApp& app, const std::filesystem::path& zip, std::string_view version,
                     const std::optional<Record>& previous, const paths::Paths& paths,
                     const std::optional<std::filesystem::path>& root, bool replace,
                     const zelvanor_launcher_core::clock::Clock& clock = zelvanor_launcher_core::clock::Clock::system());

// Drops the app's record from "installed.json"; the removal's last step.
using Forget = std::function<Status(std::string_view app_id)>;

// Deletes the record's files, the executable last, then every folder they leave empty up to the
// install folder, then `forget`s the record. A journal in a staging folder written first lets
// the next start finish a removal that a kill cut off. A failed `forget` keeps that folder, so
// the next start drops the record again, and is not a failure of the removal.
Status remove(const TovikApp& app, const Record& record, const paths::Paths& paths, const Forget& forget);

// ---- updates cut off by a kill ----

// What names one record: an update is committed once "installed.json" holds its record.
struct Stamp {
  std::string version;
  std::int64_t installed_at = 0;
  std::filesystem::path path;

  static Stamp of(const Record& record) { return {record.version, record.installed_at, record.path}; }
  bool operator==(const Stamp&) const = default;
};

// The step an install or a removal is about to take, written into its staging folder
// ("journal") before the app's folder is touched. For an install a second file, "backed-up",
// appears once every old file has a whole copy in the backup, before the first original goes.
struct Journal {
  enum class Step { Install, Removal };

  std::string app;
  Step step = Step::Install;
  std::filesystem::path folder;                // the install folder
  std::filesystem::path package;               // the ZIP installed from; none for a removal
  bool made_folder = false;                    // the install creates the install folder
  std::optional<Stamp> previous;               // the record being replaced or removed, if any
  Stamp next;                                  // the record the install writes; none for a removal
  std::vector<std::filesystem::path> placed;   // new files, relative to `folder`
  std::vector<std::filesystem::path> backed_up;  // old files that go into the backup, relative

  bool operator==(const Journal&) const = default;
};

inline constexpr std::size_t JOURNAL_LIMIT = 16u << 20;  // bytes
inline constexpr std::size_t JOURNAL_ENTRIES = 40000;    // files in both lists together
inline constexpr std::string_view JOURNAL_FILE = "journal";
inline constexpr std::string_view BACKED_UP_FILE = "backed-up";

// The journal's text form and its reader (exposed for the fuzz target). The reader refuses
// anything but what the writer makes: unknown or repeated keys, paths that leave their folder,
// more than JOURNAL_LIMIT bytes or JOURNAL_ENTRIES files.
Result<std::string> journal_text(const Journal& journal);
Result<Journal> read_journal(std::string_view text);

// The folder the settings choose to install the app into (its folder goes inside), if any.
using Location = std::function<std::optional<std::filesystem::path>(std::string_view app_id)>;

// Puts right what installs and removals cut off by a kill left behind, then removes the staging
// folders of processes that no longer run. An update whose record "installed.json" holds
// (`records`) is finished (its downloaded package goes too); any other is undone from its backup,
// so the app folder holds one version whole and the record names it, and a folder the install
// made and left empty goes. A removal is finished: the recorded files go and `forget` drops the
// record. Recovery acts only on the folder that the app's record, its install `location` or the
// data folder's "apps" names for it: a journal naming any other is set aside
// ("{staging folder}.set-aside") with a warning, touching nothing. Folders of installs running in
// this process, and of other running processes, stay. `only`: just that app's folders (before a
// job for it). Gives one text per step that couldn't be put right; its folder stays.
std::vector<std::string> recover(const paths::Paths& paths, const manifest::Apps& records,
                                 const Location& location, const Forget& forget, std::optional<std::string_view> only = std::nullopt);

}  // namespace zelvanor_launcher_native::portable
