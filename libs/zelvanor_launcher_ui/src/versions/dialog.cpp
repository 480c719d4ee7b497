// The version dialog of one app: the drop-down, the two fixed notes, "Close" and the button that
// installs the chosen version once the backend reports it as the app's release.
#include <algorithm>

#include "dialogs/dialogs_internal.hpp"
#include "tovik_ui/text.hpp"
#include "versions/versions_internal.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::versions {
namespace {

using zelvanor_launcher_core::protocol::LatestRelease;

constexpr float CLOSE_MIN_WIDTH = 100;
constexpr float INSTALL_MIN_WIDTH = 220;

// Null covers both cases without a release: no answer yet, and an answer that is not Found.
const Release* found_release(const model::AppEntry& entry) {
  if (!entry.latest) return nullptr;
  const auto* found = entry.latest->get_if<LatestRelease::Found>();
  return found == nullptr ? nullptr : &found->release;
}

tovik_window::Response text_line(Area& area, std::string_view text, tovik_window::TextStyle style,
                                 tovik_window::Color32 color, bool wrap) {
  return tovik_ui::label(area, tovik_window::LayoutJob::single(std::string(text), area.style().font(style), color),
                         wrap);
}

}  // namespace

// A tag noted in `refused_back` for this app settles it at once. Otherwise the installed version
// must be known and the copy unable to go back; failing that, nothing is refused.
bool going_back_refused(const UiState& ui, const model::AppEntry& entry, std::string_view tag) {
  if (const auto refused = ui.refused_back.find(entry.app->id); refused != ui.refused_back.end() && refused->second == tag) {
    return true;
  }
  if (!entry.installed || !entry.installed->version || model::can_go_back(*entry.installed, ui.platform.os)) return false;
  // The version is looked for in the tag, then in the found release, then in the received list,
  // and each step runs only while the earlier ones gave nothing. This lets a tag that does not
  // parse still be compared through a release that carries a version.
  std::optional<zelvanor_launcher_core::version::Version> wanted = zelvanor_launcher_core::version::parse(tag);
  const auto tagged = [&](const Release& r) { return r.tag == tag && r.version; };
  if (const Release* known = found_release(entry); !wanted && known != nullptr && tagged(*known)) wanted = known->version;
  if (const auto list = ui.versions.find(entry.app->id); !wanted && list != ui.versions.end() && list->second.has_value()) {
    const auto& releases = list->second.value();
    if (const auto it = std::find_if(releases.begin(), releases.end(), tagged); it != releases.end()) wanted = it->version;
  }
  // True only when the installed version is the newer one: 2.1 installed and 2.0 wanted is
  // refused, the reverse is not. A version that stays unknown refuses nothing.
  return wanted && zelvanor_launcher_core::version::is_newer(*entry.installed->version, *wanted);
}

std::string going_back_refusal(const TovikApp& app, std::optional<i18n::lang::Lang> lang) {
  return i18n::fmt(i18n::tr(lang.value_or(i18n::current()),
                            "Going back to an older version of {name} isn't available for this kind of install yet."),
                   {{"name", std::string(app.name)}});
}

// Takes 80 off the content width before the limits apply, so 600 becomes 520 if that lies within
// them.
float body_width(float content_width) { return std::clamp(content_width - 80, MIN_BODY_WIDTH, MAX_BODY_WIDTH); }

// None while a job runs for the app, when the backend cannot install, or when there is no release
// to name. A button that is only waiting is returned disabled, so its text can still be shown.
std::optional<InstallButton> install_button(const UiState& ui, std::string_view app) {
  const model::AppEntry* entry = dialogs::find_entry(ui, app);
  if (entry == nullptr || !ui.capabilities.can_install || entry->job) return std::nullopt;
  const Release* known = found_release(*entry);
  const VersionTrack track = track_of(ui.settings, app);

  std::string tag;
  if (const auto* pinned = track.get_if<VersionTrack::Pinned>()) {
    tag = pinned->tag;
  } else if (track.is<VersionTrack::Nightly>()) {
    // The found release may still be one that is not a nightly, for instance right after the track
    // changed. It is not offered as a nightly: the button says a check is running, or is left out
    // when none is.
    if (known != nullptr && zelvanor_launcher_core::release::is_nightly(*known)) {
      tag = known->tag;
    } else if (ui.checking) {
      return InstallButton{std::string(i18n::t("Checking…")), false};
    } else {
      return std::nullopt;
    }
  } else {
    // A prerelease is not offered on the Stable track, even if it is what the backend last found.
    if (known == nullptr || known->prerelease) return std::nullopt;
    tag = known->tag;
  }

  if (entry->installed && entry->installed->version) {
    const auto chosen = zelvanor_launcher_core::version::parse(tag);
    // Versions are compared, not tags. A tag that does not parse skips this test and goes on to
    // the install text.
    if (chosen && *chosen == *entry->installed->version) return InstallButton{std::string(i18n::t("Installed")), false};
  }
  // The tag must be that of the found release. With "v2.0" pinned while the backend still reports
  // "v2.1", the button reads "Install version v2.0" but stays disabled until the report catches
  // up.
  const bool ready = known != nullptr && known->tag == tag && entry->has_download(ui.platform) &&
                     !going_back_refused(ui, *entry, tag);
  return InstallButton{i18n::fmt(i18n::t("Install version {version}"), {{"version", tag}}), ready};
}

// Only a pin that would go back gets a note. A button disabled because a check has yet to report
// the pinned release gets none, as that passes by itself.
std::optional<std::string> install_note(const UiState& ui, std::string_view app) {
  const auto button = install_button(ui, app);
  const VersionTrack track = track_of(ui.settings, app);
  const auto* pinned = track.get_if<VersionTrack::Pinned>();
  const model::AppEntry* entry = dialogs::find_entry(ui, app);
  if (!button || button->enabled || pinned == nullptr || entry == nullptr) return std::nullopt;
  if (!going_back_refused(ui, *entry, pinned->tag)) return std::nullopt;
  return going_back_refusal(*entry->app);
}

bool version_dialog(const UiState& ui, Actions& out, Area& area, std::string_view app) {
  const TovikApp* row = TovikApp::by_id(app);
  if (row == nullptr || dialogs::find_entry(ui, app) == nullptr) return true;
  const theme::Palette& p = theme::palette(area.ctx());
  area.set_width(body_width(dialogs::content_width(area.ctx())));

  text_line(area, std::string(row->name) + " \u00b7 " + std::string(i18n::t("Choose version")),
            tovik_window::TextStyle::Heading, p.text_strong, true);
  area.add_space(8);
  const tovik_window::Response label = text_line(area, i18n::t("Version"), tovik_window::TextStyle::Body, p.text, false);
  // The order of the three actions matters: the track is changed first, then the options are sent,
  // then the check is queued, so that the check follows the new choice.
  if (const auto picked = version_combo(ui, area, app, *row, DIALOG_COMBO_WIDTH, label.id)) {
    out.emplace_back(app::UiAction::Change{app::SettingsChange::Track{std::string(app), *picked}});
    out.emplace_back(app::UiAction::Configure{});
    out.emplace_back(app::UiAction::CheckNow{});
  }
  area.add_space(10);
  text_line(area, i18n::t("Your files may not open in older versions."), tovik_window::TextStyle::Body, p.text_muted,
            true);
  text_line(area, i18n::t("Enable automatic installs in Settings to follow new nightly builds."),
            tovik_window::TextStyle::Body, p.text_muted, true);
  area.add_space(12);

  // Read from `ui`, which this function cannot change, so a pick made above does not show in the
  // button until its actions have been handled.
  const std::optional<InstallButton> button = install_button(ui, app);
  bool close = false;
  bool install = false;
  area.row(area.style().spacing.interact_size.y, tovik_ui::Flow::LeftToRight, [&](Area& r) {
    close = widgets::button(r, i18n::t("Close"), widgets::ButtonKind::Secondary, CLOSE_MIN_WIDTH).clicked;
    if (!button) return;
    r.scope([&](Area& region) {
      if (!button->enabled) region.set_enabled(false);
      // The click counts only together with `enabled`, so a disabled button cannot start an
      // install whatever the widget reports.
      install = widgets::button(region, button->text, widgets::ButtonKind::Primary, INSTALL_MIN_WIDTH).clicked &&
                button->enabled;
    });
  });
  if (const auto note = install_note(ui, app)) {
    area.add_space(8);
    text_line(area, *note, tovik_window::TextStyle::Body, p.text_muted, true);
  }
  if (install) {
    // Installing keeps the choice; the install dialog it may open for the app holds it on.
    app::UiAction next = ui.install_action(app);
    // The kind is tested before `next` is moved into the list, and `KeepTrack` goes in ahead of it
    // so the choice is held before the install action is handled.
    if (!next.is<app::UiAction::Open>()) out.emplace_back(app::UiAction::KeepTrack{std::string(app)});
    out.push_back(std::move(next));
    return true;
  }
  return close;
}

}  // namespace zelvanor_launcher_ui::versions

// The alternative of `Dialog` draws through this module.
bool zelvanor_launcher_ui::app::dialog::Versions::body(const DialogBody& b) {
  // `app` is this dialog's own member, the id of the app it was opened for; the result tells
  // whether to close.
  return versions::version_dialog(b.state, b.out, b.area, app);
}
