#pragma once
// "installed.json": what the launcher itself installed, per suite app. Read once at start,
// strictly (one bad record discards the whole file), and written whole after every change.
//
// A file that could not be read at start (damaged, or refused by the data-file reader: a link, a
// pipe, a folder, too large) is not lost: the load moves it aside to "installed.json.damaged"
// (replacing an older one) and logs one warning naming both paths, so that the user's records can
// still be recovered by hand. When that move fails the first save over the file tries it again.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/platform.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_native::manifest {

using base::Result;
using base::Status;
using zelvanor_launcher_core::platform::PackageKind;

inline constexpr std::string_view INVALID_PATH = "path contains invalid UTF-8 characters";
// The most `save` writes; the file is read up to 64 MiB, so what is written is always read back.
inline constexpr std::uint64_t MAX_WRITTEN = std::uint64_t{48} << 20;
// A save over its limit: {the record's size} and {the limit}, in bytes.
inline constexpr std::string_view TOO_LARGE =
    "the installation record would take {} bytes, more than the {} it may hold; nothing was written";
// Appended to the file's name for the copy of an unreadable file.
inline constexpr std::string_view DAMAGED_SUFFIX = ".damaged";

// One install made by the launcher.
struct Record {
  std::string version;  // the release's version label
  PackageKind kind = PackageKind::PortableZip;
  std::filesystem::path path;  // the installed program; its folder is the one the launcher owns
  std::int64_t installed_at = 0;  // Unix seconds
  std::vector<std::filesystem::path> files;  // every file the launcher placed, full paths
  bool needs_root = false;  // kept in the format; nothing reads it

  bool operator==(const Record&) const = default;
};

using Apps = std::map<std::string, Record, std::less<>>;  // byte order of the app ids

class Manifest {
 public:
  Apps apps;

  Manifest() = default;
  explicit Manifest(Apps apps) : apps(std::move(apps)) {}

  // Never fails: a missing, unreadable or damaged file gives no records (and is kept aside by
  // the first `save` to the same path).
  static Manifest load(const std::filesystem::path& path);
  // Writes the whole manifest through `write_atomic`. Nothing is written when a path is not
  // valid Unicode (`INVALID_PATH`) or the text would be larger than `limit` (`TOO_LARGE`; tests
  // pass a lower limit than `MAX_WRITTEN`).
  Status save(const std::filesystem::path& path, std::uint64_t limit = MAX_WRITTEN) const;

  // The file that `load` could not read, until a save has moved it aside.
  std::optional<std::filesystem::path> unreadable() const;

  // Records only.
  bool operator==(const Manifest& other) const { return apps == other.apps; }

 private:
  struct Unreadable;
  // Shared by copies: whichever copy is saved first moves the file aside, once.
  std::shared_ptr<Unreadable> unreadable_;
};

// The document's reader and writer, exposed for the fuzz target and tests.
Result<Manifest> read(std::string_view text);
Result<std::string> text(const Manifest& manifest);

}  // namespace zelvanor_launcher_native::manifest
