// The version drop-down: what it offers for a key's release list and what a pick does.
#include <algorithm>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/versions.hpp"

namespace zelvanor_launcher_ui::versions {
namespace {

using app::UiAction;
using zelvanor_launcher_core::github::choose_version;
using zelvanor_launcher_core::github::SUMS_FILE;

// The popup's rows stand on their own: no gap between them.
constexpr float LIST_SPACING = 0;

// A row that can be picked. Its kind and enabled flag keep Entry's defaults; picks is the track
// that a click stores.
Entry choice(std::string text, bool selected, VersionTrack picks) {
  Entry e;
  e.text = std::move(text);
  e.selected = selected;
  e.picks = std::move(picks);
  return e;
}

// A row that only informs: it is disabled and its picks stays unset, so it has no track to store.
Entry note(Entry::Kind kind, std::string text) {
  Entry e;
  e.kind = kind;
  e.text = std::move(text);
  e.enabled = false;
  return e;
}

// False for the stable and nightly tracks too, as get_if then gives null.
bool pinned_to(const VersionTrack& track, std::string_view tag) {
  const auto* p = track.get_if<VersionTrack::Pinned>();
  return p != nullptr && p->tag == tag;
}

std::string latest_face(std::string_view tag) {
  return i18n::fmt(i18n::t("{version} (latest release)"), {{"version", std::string(tag)}});
}

// Draws one row of the popup. A Choice can change the settings; the other kinds are plain labels,
// indented by the button padding.
void draw_entry(LauncherUi& ui, Area& list, std::string_view key, const Entry& e) {
  const theme::Palette& p = theme::palette(list.ctx());
  switch (e.kind) {
    case Entry::Kind::Choice: {
      tovik_ui::menu::Row row;
      row.selected = e.selected;
      // The unavailable nightly row is a Choice without picks. Requiring a value here is what lets
      // the click branch dereference e.picks.
      row.enabled = e.enabled && e.picks.has_value();
      row.min_height = ROW_MIN_HEIGHT;
      if (tovik_ui::menu::selectable(list, e.text, row).clicked && row.enabled) {
        // The new track has to be in the settings before configure() runs. The check is only
        // queued in ui.pending, not carried out while the popup is being drawn.
        set_track(ui.settings, key, *e.picks);
        ui.configure();
        ui.pending.emplace_back(UiAction::CheckNow{});
      }
      return;
    }
    case Entry::Kind::Spinner:
      list.row(ROW_MIN_HEIGHT, tovik_ui::Flow::LeftToRight, [&](Area& row) {
        row.set_center_vertically(true);
        row.add_space(list.style().spacing.button_padding.x);
        tovik_ui::spinner(row, 16, p.text_muted);
        tovik_ui::label(row, tovik_window::LayoutJob::single(e.text, row.style().font(tovik_window::TextStyle::Body),
                                                             p.text_muted));
      });
      return;
    case Entry::Kind::Error:
    case Entry::Kind::Empty: {
      const tovik_window::Color32 color = e.kind == Entry::Kind::Error ? p.bad : p.text_muted;
      list.row(ROW_MIN_HEIGHT, tovik_ui::Flow::LeftToRight, [&](Area& row) {
        row.set_center_vertically(true);
        row.add_space(list.style().spacing.button_padding.x);
        tovik_ui::label(row, tovik_window::LayoutJob::single(e.text, row.style().font(tovik_window::TextStyle::Body),
                                                             color),
                        true);
      });
      return;
    }
  }
}

}  // namespace

// A release counts as downloadable only when the host is known, pick_asset finds an asset for it,
// and a checksum can be had: either on the asset itself or through a SUMS_FILE asset in the same
// release. An asset with neither is treated as no download at all.
bool has_version_download(const std::optional<Platform>& host, const TovikApp& row, const Release& release) {
  if (!host) return false;
  const auto picked = zelvanor_launcher_core::platform::pick_asset(release, row.stems(), *host,
                                                                   model::os_kinds(row, host->os));
  if (!picked) return false;
  if (picked->asset->sha256) return true;
  return std::any_of(release.assets.begin(), release.assets.end(),
                     [](const zelvanor_launcher_core::release::Asset& a) { return a.name == SUMS_FILE; });
}

// The launcher's own track lives in a field of its own; other keys are looked up in the versions
// map, where a missing key means Stable.
VersionTrack track_of(const settings::Settings& settings, std::string_view key) {
  if (key == app::LAUNCHER_ID) return settings.launcher_version;
  const auto it = settings.versions.find(key);
  return it == settings.versions.end() ? VersionTrack{VersionTrack::Stable{}} : it->second;
}

// Counterpart of track_of. Stable is stored by removing the key, so the map holds only departures
// from the default, and setting Stable on an absent key does nothing.
void set_track(settings::Settings& settings, std::string_view key, const VersionTrack& track) {
  if (key == app::LAUNCHER_ID) {
    settings.launcher_version = track;
    return;
  }
  if (track.is<VersionTrack::Stable>()) {
    if (const auto it = settings.versions.find(key); it != settings.versions.end()) settings.versions.erase(it);
    return;
  }
  settings.versions.insert_or_assign(std::string(key), track);
}

// Tests just the one release that choose_version picks for Stable. If that has no usable download
// the result is none; older stable releases are not tried in its place.
std::optional<std::string> latest_tag(const std::vector<Release>& list, const std::optional<Platform>& host,
                                      const TovikApp& row) {
  const auto stable = choose_version(list, VersionTrack{VersionTrack::Stable{}});
  if (!stable || !has_version_download(host, row, *stable)) return std::nullopt;
  return stable->tag;
}

// Builds what the combo shows from the stored track and the release answer, without changing
// either. The answer has three states: no entry for the key yet (spinner), an error (its text), or
// a list (one row for each downloadable release). The two track rows are decided first, so they
// are present in all three states, though a known latest release moves the stable one into the
// list.
Choices choices(const LauncherUi& ui, std::string_view key, const TovikApp& row) {
  const VersionTrack track = track_of(ui.settings, key);
  const std::optional<Platform> host = ui.platform;
  const auto answer = ui.versions.find(key);
  // Points into ui.versions, and stays null both while the answer is awaited and after it failed.
  const std::vector<Release>* list = nullptr;
  if (answer != ui.versions.end() && answer->second.has_value()) list = &answer->second.value();
  const std::optional<std::string> latest = list ? latest_tag(*list, host, row) : std::nullopt;

  Choices out;
  // A pin shows its tag even if the list doesn't contain it; in that case no row is marked as
  // selected.
  if (const auto* pinned = track.get_if<VersionTrack::Pinned>()) {
    out.face = pinned->tag;
  } else if (track.is<VersionTrack::Nightly>()) {
    out.face = std::string(i18n::t("Nightly"));
  } else {
    out.face = latest ? latest_face(*latest) : std::string(i18n::t("Latest release"));
  }

  const bool stable = track.is<VersionTrack::Stable>();
  const bool nightly = track.is<VersionTrack::Nightly>();
  // Needed only while the latest tag is unknown. Once it is known, the loop at the end adds the
  // Stable row with the tag in its text, and a second one here would repeat it.
  if (!latest) out.entries.push_back(choice(std::string(i18n::t("Latest release")), stable, VersionTrack::Stable{}));
  const bool nightly_here =
      list && std::any_of(list->begin(), list->end(), [&](const Release& r) {
        return zelvanor_launcher_core::release::is_nightly(r) && has_version_download(host, row, r);
      });
  if (nightly_here) {
    out.entries.push_back(choice(std::string(i18n::t("Nightly")), nightly, VersionTrack::Nightly{}));
  } else {
    // Built by hand because it must have no picks. It stays marked when the nightly track is set,
    // so the popup still shows the current setting.
    Entry none;
    none.text = std::string(i18n::t("Nightly (none published yet)"));
    none.selected = nightly;
    none.enabled = false;
    out.entries.push_back(std::move(none));
  }

  // The next two returns must come before list is used: past them the answer holds a value, so
  // list is not null.
  if (answer == ui.versions.end()) {
    out.entries.push_back(note(Entry::Kind::Spinner, std::string(i18n::t("Checking…"))));
    return out;
  }
  if (!answer->second.has_value()) {
    out.entries.push_back(note(Entry::Kind::Error, answer->second.error()));
    return out;
  }
  if (list->empty()) {
    out.entries.push_back(note(Entry::Kind::Empty, std::string(i18n::t("No release published yet"))));
    return out;
  }
  for (const Release& r : *list) {
    // Releases the host can't download are left out. A nightly release that passes is listed under
    // its own tag as well, where picking it pins that build instead of following the nightly
    // track.
    if (!has_version_download(host, row, r)) continue;
    if (latest && r.tag == *latest) {
      // This row stands for Stable, yet a pin to the same tag marks it too. Pinned to 1.4 while
      // 1.4 is the latest, the face reads "1.4" and this row is selected; clicking it swaps the
      // pin for Stable, so later releases are followed.
      out.entries.push_back(choice(latest_face(r.tag), stable || pinned_to(track, r.tag), VersionTrack::Stable{}));
    } else {
      out.entries.push_back(choice(r.tag, pinned_to(track, r.tag), VersionTrack::Pinned{r.tag}));
    }
  }
  return out;
}

// Mixing in the key gives the drop-downs of different keys separate ids.
tovik_window::Id combo_id(std::string_view key) { return tovik_window::Id::of("version").with(key); }

void version_combo(LauncherUi& ui, Area& area, std::string_view key, const TovikApp& row, float width,
                   tovik_window::Id label) {
  // Worked out once, before drawing. A click inside the popup changes ui.settings, but the rows
  // being walked are this copy; the new track appears at the next call.
  const Choices shown = choices(ui, key, row);
  tovik_ui::combo::ComboBox combo;
  tovik_ui::combo::TextPiece face;
  face.text = shown.face;
  face.font = tovik_window::FontId{13, std::string(tovik_window::PROPORTIONAL)};
  combo.selected_text = {face};
  // Never wider than the dialog it sits in.
  combo.width = std::min(width, area.available_size().x);
  combo.height = LIST_MAX_HEIGHT;
  combo.wrap_mode = tovik_ui::combo::WrapMode::Truncate;
  const auto r = tovik_ui::combo::show(area, combo_id(key), combo, [&](Area& list) {
    list.set_item_spacing(LIST_SPACING);
    for (const Entry& e : shown.entries) draw_entry(ui, list, key, e);
  });
  // Ties the combo to the id of its visible label, so assistive technology can announce what the
  // drop-down is for.
  tovik_window::set_labelled_by(area.ctx(), r.response.id, r.response.rect, label);
}

}  // namespace zelvanor_launcher_ui::versions
