#pragma once
// The version-choices file "versions.json", shared by the launcher and the suite apps' updaters:
// which apps follow nightly builds or stay on a pinned tag. Stable is the absence of an entry.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/result.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"

namespace tovik_update::pins {

using zelvanor_launcher_core::Status;

namespace version_track {

struct Stable {
  bool operator==(const Stable&) const = default;
};
struct Nightly {
  bool operator==(const Nightly&) const = default;
};
struct Pinned {
  std::string tag;
  bool operator==(const Pinned&) const = default;
};

}  // namespace version_track

// The update library's own copy of the version track: its file form is a contract with the suite apps.
struct VersionTrack
    : zelvanor_launcher_core::TaggedUnion<version_track::Stable, version_track::Nightly, version_track::Pinned> {
  using TaggedUnion::TaggedUnion;
  using Stable = version_track::Stable;
  using Nightly = version_track::Nightly;
  using Pinned = version_track::Pinned;
};

// "Stable", "Nightly" (also {"Stable": null}, {"Nightly": null}) or {"Pinned": "tag"}; anything else
// is not a track.
std::optional<VersionTrack> read_track(const zelvanor_launcher_core::json::Value& value);

struct Pins {
  // App id -> stored value, in byte order of the ids. Values that are not tracks are kept as they are.
  std::map<std::string, zelvanor_launcher_core::json::Value> apps;

  // $TOVIK_VERSIONS_FILE when absolute, else {data folder}\Quembrel\versions\versions.json.
  static std::optional<std::filesystem::path> default_path();
  // Never fails: a missing, unreadable or damaged file gives an empty record (the last two with a warning).
  static Pins load(const std::filesystem::path& path);

  // Stable removes the entry; Nightly and Pinned replace it.
  void set(std::string_view app, const VersionTrack& track);
  // Writes the file atomically in its pretty form, without a final line feed.
  Status save(const std::filesystem::path& path) const;
  // The entries reading as Nightly or Pinned, in id order.
  std::vector<std::pair<std::string, VersionTrack>> tracks() const;

  bool operator==(const Pins&) const = default;
};

// The file's text as `save` writes it.
std::string text(const Pins& pins);
// `default_path` with the Flatpak test given (the sandbox is recognised by "/.flatpak-info").
std::optional<std::filesystem::path> default_path_for(bool in_flatpak);

}  // namespace tovik_update::pins
