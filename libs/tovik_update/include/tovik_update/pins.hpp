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
#include "base/result.hpp"
#include "zelvanor_launcher_core/version_track.hpp"

namespace tovik_update::pins {

using base::Status;

// The track type of the file: the launcher's protocol and the suite apps read the same variants.
using VersionTrack = zelvanor_launcher_core::protocol::VersionTrack;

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
  // Writes the file atomically in its pretty form, without a final line feed; refuses (and leaves
  // the file as it was) when that would be larger than 2 MiB (the file is read up to 4 MiB).
  Status save(const std::filesystem::path& path) const;
  // The entries reading as Nightly or Pinned, in id order.
  std::vector<std::pair<std::string, VersionTrack>> tracks() const;

  bool operator==(const Pins&) const = default;
};

// The file's text as `save` writes it: pretty printed, or compact when the pretty form would be
// more than 2 MiB.
std::string text(const Pins& pins);
// `default_path` with the Flatpak test given (the sandbox is recognised by "/.flatpak-info").
std::optional<std::filesystem::path> default_path_for(bool in_flatpak);

}  // namespace tovik_update::pins
