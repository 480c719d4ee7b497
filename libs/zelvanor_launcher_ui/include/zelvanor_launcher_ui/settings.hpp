#pragma once
// The window's settings record: the user's choices plus what the interface remembers between
// runs, with its stored text (one line of the settings notation under the store key "settings").
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/theme_choice.hpp"

namespace zelvanor_launcher_ui::settings {

using base::Result;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_core::protocol::InstallLocations;
using zelvanor_launcher_core::protocol::VersionTrack;
using theme::ThemeChoice;

// Every enum is stored by its variant name.
enum class ViewMode : std::uint8_t { Grid, Table };
enum class Filter : std::uint8_t { All, Installed, Updates, NotInstalled, Hidden };
enum class SortKey : std::uint8_t { Suite, Name, Status, Installed, Latest, Released, Frequent };
// Every value but Never turns the window's own checks on; FourHours and Day come only from a
// stored record and are kept as read.
enum class CheckEvery : std::uint8_t { Hour, FourHours, Day, Never };

// Ordered by key, byte by byte, so equal records write equal texts.
template <class V>
using KeyedBy = std::map<std::string, V, std::less<>>;
using TextSet = std::set<std::string, std::less<>>;

// The fields in their stored order.
struct Settings {
  InstallLocations install_locations;
  ViewMode view = ViewMode::Grid;
  Filter filter = Filter::All;
  SortKey sort = SortKey::Suite;
  bool sort_descending = false;
  ThemeChoice theme = ThemeChoice::System;
  std::string language = "auto";  // a language code, or "auto" for the system language
  bool close_to_tray = true;
  bool show_on_current_desktop = true;
  CheckEvery check_every = CheckEvery::Hour;
  bool auto_update = false;
  bool notify = true;
  bool prereleases = false;
  KeyedBy<VersionTrack> versions;  // an app without an entry (or with Stable) follows Stable
  VersionTrack launcher_version;
  std::vector<PackageKind> preferred_kinds;  // most wanted first
  TextSet dismissed_notices;
  KeyedBy<std::string> notified;  // app id -> the update version last announced
  std::optional<std::int64_t> last_check;  // Unix seconds of the last finished check
  bool hide_community_apps = false;
  TextSet hidden;
  bool tray_hint_shown = false;
  KeyedBy<std::uint32_t> launches;  // saturating start counts

  bool operator==(const Settings&) const = default;

  // How the language picker shows a code: the translation of "Auto" for a code of no language,
  // the native name, or for Chinese and Japanese the English name with the native one in
  // parentheses when that language's font is the one installed (else the English name alone).
  static std::string language_label(std::string_view code, std::optional<i18n::lang::Lang> font_lang);
};

// The updates page's label of an interval, translated: "Only when I ask" for Never, else
// "Automatically".
std::string_view label(CheckEvery every);

// The variant names, as stored.
std::string_view name(ViewMode v);
std::string_view name(Filter v);
std::string_view name(SortKey v);
std::string_view name(ThemeChoice v);
std::string_view name(CheckEvery v);

// The store key of the record in "app.ron".
inline constexpr std::string_view STORE_KEY = "settings";

// The exact one-line text of a record.
Result<std::string> encode(const Settings& settings);
// The record a stored text holds; any fault rejects the whole text. Missing fields take their
// defaults, unknown fields are skipped.
Result<Settings> decode(std::string_view text);

// The store's set-text operation.
using SetText = std::function<void(std::string_view key, std::string text)>;
// Encodes and hands the text to the store under STORE_KEY; on failure logs an error and leaves
// the stored text alone.
void store(const Settings& settings, const SetText& set_text);
// The record for the text stored under STORE_KEY: the defaults when nothing is stored, and the
// defaults with one warning when the text cannot be read.
Settings load(std::optional<std::string_view> stored);

}  // namespace zelvanor_launcher_ui::settings
