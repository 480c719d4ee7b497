// The version drop-down: what it offers for a key's release list and what a pick does.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "versions/versions_internal.hpp"
#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::versions {
namespace {

using zelvanor_launcher_core::github::choose_version;
using zelvanor_launcher_core::github::SUMS_FILE;

// The popup's rows stand on their own: no gap between them.
constexpr float LIST_SPACING = 0;
// Release rows drawn beyond each edge of the view.
constexpr std::size_t OFF_VIEW_ROWS = 2;

Entry choice(std::string text, bool selected, VersionTrack picks) {
  Entry e;
  e.text = std::move(text);
  e.selected = selected;
  e.picks = std::move(picks);
  return e;
}

Entry note(Entry::Kind kind, std::string text) {
  Entry e;
  e.kind = kind;
  e.text = std::move(text);
  e.enabled = false;
  return e;
}

// `get_if` gives null for the Stable and Nightly tracks, so only a pin can match, and its tag must
// be equal character for character.
bool pinned_to(const VersionTrack& track, std::string_view tag) {
  const auto* p = track.get_if<VersionTrack::Pinned>();
  return p != nullptr && p->tag == tag;
}

std::string latest_face(std::string_view tag) {
  return i18n::fmt(i18n::t("{version} (latest release)"), {{"version", std::string(tag)}});
}

void draw_entry(Area& list, const Entry& e, std::optional<VersionTrack>& picked) {
  const theme::Palette& p = theme::palette(list.ctx());
  switch (e.kind) {
    case Entry::Kind::Choice: {
      tovik_ui::menu::Row row;
      row.selected = e.selected;
      // An entry without a track cannot be picked even when enabled, since a click on it would
      // have nothing to hand back.
      row.enabled = e.enabled && e.picks.has_value();
      row.min_height = ROW_MIN_HEIGHT;
      // `picked` is written on a click only, so entries drawn later in the frame do not clear an
      // earlier pick.
      if (tovik_ui::menu::selectable(list, e.text, row).clicked && row.enabled) picked = e.picks;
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

// A release counts only when an asset fits the host and a checksum can be had for it: either the
// asset carries its own sha256, or the release has a file named `SUMS_FILE`. An unknown host gives
// false for every release, which leaves the offer without rows.
bool has_version_download(const std::optional<Platform>& host, const TovikApp& row, const Release& release) {
  if (!host) return false;
  const auto picked = zelvanor_launcher_core::platform::pick_asset(release, row.stems(), *host,
                                                                   model::os_kinds(row, host->os));
  if (!picked) return false;
  if (picked->asset->sha256) return true;
  return std::any_of(release.assets.begin(), release.assets.end(),
                     [](const zelvanor_launcher_core::release::Asset& a) { return a.name == SUMS_FILE; });
}

// The launcher's track has a field of its own; other keys live in the map, where a missing key
// means Stable. `set_track` relies on the same reading.
VersionTrack track_of(const settings::Settings& settings, std::string_view key) {
  if (key == app::LAUNCHER_ID) return settings.launcher_version;
  const auto it = settings.versions.find(key);
  return it == settings.versions.end() ? VersionTrack{VersionTrack::Stable{}} : it->second;
}

void set_track(settings::Settings& settings, std::string_view key, const VersionTrack& track) {
  if (key == app::LAUNCHER_ID) {
    settings.launcher_version = track;
    return;
  }
  // Stable is stored as the absence of an entry, so choosing it removes the key instead of writing
  // a default that `track_of` would give anyway.
  if (track.is<VersionTrack::Stable>()) {
    if (const auto it = settings.versions.find(key); it != settings.versions.end()) settings.versions.erase(it);
    return;
  }
  settings.versions.insert_or_assign(std::string(key), track);
}

std::optional<std::string> latest_tag(const std::vector<Release>& list, const std::optional<Platform>& host,
                                      const TovikApp& row) {
  // Only the one release that `choose_version` gives for Stable is tested. When it has no download
  // for this host the result is none; no other release is tried in its place.
  const auto stable = choose_version(list, VersionTrack{VersionTrack::Stable{}});
  if (!stable || !has_version_download(host, row, *stable)) return std::nullopt;
  return stable->tag;
}

// The rows are indexes into `list`, in its order, not copies: with downloads in releases 0, 2 and
// 5 they are {0, 2, 5}. An `Offered` therefore has meaning only beside the list it was worked out
// from. A nightly counts only if it has a download too.
Offered offered(const std::vector<Release>& list, const std::optional<Platform>& host, const TovikApp& row) {
  Offered out;
  out.latest = latest_tag(list, host, row);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!has_version_download(host, row, list[i])) continue;
    out.rows.push_back(i);
    out.nightly = out.nightly || zelvanor_launcher_core::release::is_nightly(list[i]);
  }
  return out;
}

namespace {

// The list's rows above its releases: the fixed entries, then a note while there is no list.
std::vector<Entry> head(const UiState& ui, std::string_view key, const Offered* offer) {
  const VersionTrack track = track_of(ui.settings, key);
  const bool stable = track.is<VersionTrack::Stable>();
  const bool nightly = track.is<VersionTrack::Nightly>();
  std::vector<Entry> out;
  // This entry is needed only while the latest release is unknown. Once it is known,
  // `release_entry` makes that release's own row the Stable choice, and a second one here would be
  // a duplicate.
  if (!offer || !offer->latest) out.push_back(choice(std::string(i18n::t("Latest release")), stable, VersionTrack::Stable{}));
  if (offer && offer->nightly) {
    out.push_back(choice(std::string(i18n::t("Nightly")), nightly, VersionTrack::Nightly{}));
  } else {
    // The placeholder gets no track and is disabled, so it cannot be picked, yet it still shows as
    // selected when the settings hold Nightly.
    Entry none;
    none.text = std::string(i18n::t("Nightly (none published yet)"));
    none.selected = nightly;
    none.enabled = false;
    out.push_back(std::move(none));
  }
  // No answer, a failed answer and an empty list each get their own note. A list that has releases
  // but none for this host gets no note, as the test is on the list and not on the offer.
  const auto answer = ui.versions.find(key);
  if (answer == ui.versions.end()) {
    out.push_back(note(Entry::Kind::Spinner, std::string(i18n::t("Checking…"))));
  } else if (!answer->second.has_value()) {
    out.push_back(note(Entry::Kind::Error, answer->second.error().text()));
  } else if (answer->second.value().empty()) {
    out.push_back(note(Entry::Kind::Empty, std::string(i18n::t("No release published yet"))));
  }
  return out;
}

// The latest release's row picks Stable rather than a pin, and is selected for either. With latest
// "v2.1" and a pin to "v2.1" the row shows as selected, and clicking it changes the track to
// Stable; the row of "v2.0" would pin "v2.0".
Entry release_entry(const Release& r, const Offered& offer, const VersionTrack& track) {
  if (offer.latest && r.tag == *offer.latest) {
    return choice(latest_face(r.tag), track.is<VersionTrack::Stable>() || pinned_to(track, r.tag), VersionTrack::Stable{});
  }
  return choice(r.tag, pinned_to(track, r.tag), VersionTrack::Pinned{r.tag});
}

// A pin shows its tag without looking at the offer, so the face stays right before the list
// arrives and when the list lacks that release.
std::string face_of(const VersionTrack& track, const Offered* offer) {
  if (const auto* pinned = track.get_if<VersionTrack::Pinned>()) return pinned->tag;
  if (track.is<VersionTrack::Nightly>()) return std::string(i18n::t("Nightly"));
  return offer && offer->latest ? latest_face(*offer->latest) : std::string(i18n::t("Latest release"));
}

// Null means no answer yet or a failed one; an empty list gives a valid pointer. The pointer leads
// into `ui.versions`, so it must not outlive that entry.
const std::vector<Release>* list_of(const UiState& ui, std::string_view key) {
  const auto answer = ui.versions.find(key);
  if (answer == ui.versions.end() || !answer->second.has_value()) return nullptr;
  return &answer->second.value();
}

// What decides `offered` for a list: its releases' tags, kinds and files, the platform and the row.
std::size_t fingerprint(const std::vector<Release>& list, const std::optional<Platform>& host, const TovikApp& row) {
  // Of the row only the id goes in. The mixing depends on order, which matters because the kept
  // offer holds indexes: the same releases in another order need a new offer. Anything new that
  // `offered` comes to read must be mixed in here, or a stale offer would be kept.
  std::size_t h = std::hash<std::string_view>{}(row.id);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  // The added 1 keeps a host whose os and arch are both 0 apart from no host, which mixes in 0.
  mix(host ? static_cast<std::size_t>(host->os) * 31 + static_cast<std::size_t>(host->arch) + 1 : 0);
  for (const Release& r : list) {
    mix(std::hash<std::string_view>{}(r.tag));
    mix(r.prerelease ? 1 : 2);
    for (const auto& a : r.assets) {
      mix(std::hash<std::string_view>{}(a.name));
      mix(a.sha256 ? 3 : 4);
    }
  }
  return h;
}

// The offer is shared, so a caller that holds it can go on using it after a newer one takes its
// place in the context's store.
struct Kept {
  std::size_t fingerprint = 0;
  std::shared_ptr<const Offered> offer;
};

// `offered` for the key's list, worked out again only when the list, the platform or the row changed:
// a list of many thousand releases costs one pass a frame, not one asset choice per release.
std::shared_ptr<const Offered> kept_offer(Area& area, std::string_view key, const std::vector<Release>& list,
                                          const std::optional<Platform>& host, const TovikApp& row) {
  // Built from the drop-down's id, so each key has its own slot and two drop-downs do not
  // overwrite each other's offer.
  const tovik_window::Id id = combo_id(key).with("offered");
  const std::size_t print = fingerprint(list, host, row);
  if (const auto kept = area.ctx().temp_get<Kept>(id); kept && kept->fingerprint == print) return kept->offer;
  auto offer = std::make_shared<const Offered>(offered(list, host, row));
  // Stored under the same id, so a new offer replaces the old one and only one is kept for a key.
  area.ctx().temp_insert(id, Kept{print, offer});
  return offer;
}

// The release rows, each as high as the first: only those in view (and a few around them, so the
// keyboard can move on to the next) are drawn; the rest only take their space.
void draw_releases(const UiState& ui, Area& list, std::string_view key, const std::vector<Release>& releases,
                   const Offered& offer, std::optional<VersionTrack>& picked) {
  const std::size_t n = offer.rows.size();
  if (n == 0) return;
  const VersionTrack track = track_of(ui.settings, key);
  const float width = list.available_size().x;
  // The lower edge of what `head` has drawn. Row i then spans from top + i * height to top + (i +
  // 1) * height, which holds only while the item spacing is zero and each row has the same height.
  const float top = list.used().max.y;
  const float height = tovik_ui::menu::selectable_height(list, ROW_MIN_HEIGHT);
  const tovik_window::Rect clip = list.ui().clip_rect();
  const auto index_at = [&](float y) {
    // Clamped as a float before the cast, because converting a negative float to an unsigned type
    // is undefined. A point above the rows gives 0 and one below them gives n.
    const float i = std::floor((y - top) / height);
    return static_cast<std::size_t>(std::clamp(i, 0.0f, static_cast<float>(n)));
  };
  // With height 30, top 100 and a view from 400 to 700, the edges fall in rows 10 and 20, so
  // `first` is 8, `last` is 23 and rows 8 to 22 are drawn. The comparison before the subtraction
  // keeps the unsigned value from wrapping when the view starts in row 0 or 1.
  const std::size_t first = index_at(clip.min.y) > OFF_VIEW_ROWS ? index_at(clip.min.y) - OFF_VIEW_ROWS : 0;
  const std::size_t last = std::min(n, index_at(clip.max.y) + 1 + OFF_VIEW_ROWS);
  // One block stands in for the skipped rows, here 8 * 30 = 240, so the drawn ones land where they
  // would in a full list.
  if (first > 0) list.reserve({width, static_cast<float>(first) * height});
  for (std::size_t i = first; i < last; ++i) {
    const Release& r = releases[offer.rows[i]];
    const tovik_window::Rect slot = list.reserve({width, height});
    // Each row's id is its place in the list, wherever the view starts.
    Area one(list.ui(), slot, tovik_ui::Flow::TopDown, std::to_string(offer.rows[i]));
    one.set_item_spacing(LIST_SPACING);
    draw_entry(one, release_entry(r, offer, track), picked);
  }
  // The rows below get their space as well. With 1000 rows the example gives 240 + 450 + 29310 =
  // 30000, the full height, so the scroll range does not change with the position.
  if (last < n) list.reserve({width, static_cast<float>(n - last) * height});
}

}  // namespace

// Gives every entry in the order the popup shows them, without drawing. There is no Area here to
// keep an offer in, so `offered` runs anew on each call.
Choices choices(const UiState& ui, std::string_view key, const TovikApp& row) {
  const VersionTrack track = track_of(ui.settings, key);
  const std::vector<Release>* list = list_of(ui, key);
  const std::optional<Offered> offer = list ? std::optional<Offered>(offered(*list, ui.platform, row)) : std::nullopt;
  const Offered* o = offer ? &*offer : nullptr;
  Choices out;
  out.face = face_of(track, o);
  out.entries = head(ui, key, o);
  if (o) {
    // The offer exists only when `list` is not null, which makes the dereference valid.
    for (const std::size_t i : o->rows) out.entries.push_back(release_entry((*list)[i], *o, track));
  }
  return out;
}

// Also the base of the id the kept offer is stored under, so a change here moves both.
tovik_window::Id combo_id(std::string_view key) { return tovik_window::Id::of("version").with(key); }

std::optional<VersionTrack> version_combo(const UiState& ui, Area& area, std::string_view key, const TovikApp& row,
                                          float width, tovik_window::Id label) {
  std::optional<VersionTrack> picked;
  const std::vector<Release>* releases = list_of(ui, key);
  // Null exactly when there is no list. Holding the shared pointer in this function keeps the
  // offer alive while the popup's callback reads it.
  const std::shared_ptr<const Offered> offer =
      releases ? kept_offer(area, key, *releases, ui.platform, row) : nullptr;
  tovik_ui::combo::ComboBox combo;
  tovik_ui::combo::TextPiece face;
  face.text = face_of(track_of(ui.settings, key), offer.get());
  face.font = tovik_window::FontId{13, std::string(tovik_window::PROPORTIONAL)};
  combo.selected_text = {face};
  // Never wider than the dialog it sits in.
  combo.width = std::min(width, area.available_size().x);
  combo.height = LIST_MAX_HEIGHT;
  combo.wrap_mode = tovik_ui::combo::WrapMode::Truncate;
  const auto r = tovik_ui::combo::show(area, combo_id(key), combo, [&](Area& list) {
    list.set_item_spacing(LIST_SPACING);
    // The fixed entries go first because `draw_releases` measures its rows from the lower edge of
    // what is already in the list.
    for (const Entry& e : head(ui, key, offer.get())) draw_entry(list, e, picked);
    if (releases && offer) draw_releases(ui, list, key, *releases, *offer, picked);
  });
  tovik_window::set_labelled_by(area.ctx(), r.response.id, r.response.rect, label);
  return picked;
}

}  // namespace zelvanor_launcher_ui::versions
