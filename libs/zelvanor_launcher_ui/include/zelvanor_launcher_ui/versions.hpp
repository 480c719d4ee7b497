#pragma once
// The version choice: which releases an app (or the launcher itself) follows — the latest stable
// release, the newest nightly build or one release pinned by its tag — and the dialog that makes
// the choice for an app and offers to install it.
//
// A pick takes effect at once: the track is written into the settings, the backend is
// reconfigured and a forced check is queued, so the app's known release becomes the chosen one.
// The dialog's install button keeps the choice (it clears `LauncherUi::track_restore`); any
// other way of closing lets the dialog host put the remembered track back.
//
// Sources under src/versions: choice.cpp (tracks, the releases offered, the combo), dialog.cpp
// (the dialog and its install button); what reads the interface state is declared in
// versions_internal.hpp.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_ui/area.hpp"
#include "tovik_window/id.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher_ui::versions {

using tovik_ui::Area;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::platform::Platform;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Release;

// The widths the dialog body keeps to, and the drop-down's width in it.
inline constexpr float MIN_BODY_WIDTH = 240;
inline constexpr float MAX_BODY_WIDTH = 480;
inline constexpr float DIALOG_COMBO_WIDTH = 440;
// The drop-down's list scrolls beyond this height; each of its rows is at least this high.
inline constexpr float LIST_MAX_HEIGHT = 390;
inline constexpr float ROW_MIN_HEIGHT = 42;

// The dialog body's width for a window content width: 80 points less, within 240 and 480.
float body_width(float content_width);

// Whether the release can be installed here: an asset for the platform (none: never) matching
// the row's stems and the system's package kinds, with its own digest or a "SHA256SUMS.txt" beside it.
bool has_version_download(const std::optional<Platform>& host, const TovikApp& row, const Release& release);

// The track a key follows: the launcher's own for "zelvanor-launcher", else the app's entry
// (stable when it has none).
VersionTrack track_of(const settings::Settings& settings, std::string_view key);
// Writes a picked track: the launcher's own, or the app's entry (stable removes it).
void set_track(settings::Settings& settings, std::string_view key, const VersionTrack& track);

// The tag the stable track would install from the list, when that release is installable here.
std::optional<std::string> latest_tag(const std::vector<Release>& list, const std::optional<Platform>& host,
                                      const TovikApp& row);

// What a release list offers here: the releases that can be installed (their places in the list,
// in list order), the latest tag, and whether a nightly is among them.
struct Offered {
  std::vector<std::size_t> rows;
  std::optional<std::string> latest;
  bool nightly = false;
};
Offered offered(const std::vector<Release>& list, const std::optional<Platform>& host, const TovikApp& row);

// One row of the drop-down's list.
struct Entry {
  enum class Kind : std::uint8_t { Choice, Spinner, Error, Empty };
  Kind kind = Kind::Choice;
  std::string text;  // translated (the error text as it came)
  bool selected = false;
  bool enabled = true;
  std::optional<VersionTrack> picks;  // what picking it chooses (none: it cannot be picked)
};
struct Choices {
  std::string face;  // the text on the closed drop-down
  std::vector<Entry> entries;
};

// The drop-down's GUI id for a key (its list is `tovik_ui::combo::popup_id` of it).
tovik_window::Id combo_id(std::string_view key);



}  // namespace zelvanor_launcher_ui::versions
