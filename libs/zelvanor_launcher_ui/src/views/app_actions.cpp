// An app's action row: what a running job shows, the resume of a kept partial download, or the
// one primary control its state calls for, then its menu. Clicks only queue actions.
#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "versions/versions_internal.hpp"
#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

namespace platform = zelvanor_launcher_core::platform;
namespace version = zelvanor_launcher_core::version;

// The side that action_widths sets aside for each square button standing beside a bar or a main
// button.
constexpr float SQUARE = 34;

// Callers must rule out a total of 0 first, since the division has no guard here. The share is
// rounded to the nearest whole, so 997 of 1000 already reads "100%" while bytes are still to come.
std::string percent_text(std::uint64_t done, std::uint64_t total) {
  const float fraction = float(done) / float(total);
  return std::to_string(static_cast<long long>(std::lround(fraction * 100.0f))) + "%";
}

// An unknown total yields no suffix at all, so callers can append the result without a check of
// their own.
std::string percent_suffix(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return {};
  return " · " + percent_text(done, total);
}

std::string_view os_word(platform::Os os) {
  switch (os) {
    case platform::Os::Windows: return "Windows";
    case platform::Os::MacOs: return "macOS";
    case platform::Os::Linux: return "Linux";
    case platform::Os::FreeBsd: return "FreeBSD";
  }
  // Reached only by a value outside the enumerators above.
  return "";
}

}  // namespace

// Picks the longest caption meant for the bar's width, in points. With 50 MB of 200 MB done, a bar
// of 120 reads "25% of 200 MB", one of 180 reads "50 MB of 200 MB · 25%", and one of 260 puts
// "Downloading" in front. A total of 0 means the size is unknown, so only the bytes so far are
// shown and no percentage is worked out.
std::string download_caption(std::uint64_t done, std::uint64_t total, float bar) {
  if (total == 0) {
    if (bar < 200) return size_text(done);
    return std::string(i18n::t("Downloading")) + " " + size_text(done);
  }
  if (bar < 150) {
    const std::string whole = size_text(total);
    const std::string pct = percent_text(done, total);
    // The percentage takes the place of the done size in the same translated pattern that
    // progress_text uses, which keeps the caption short.
    return i18n::fmt(i18n::t("{done} of {total}"), {{"done", pct}, {"total", whole}});
  }
  if (bar < 200) return progress_text(done, total) + percent_suffix(done, total);
  return std::string(i18n::t("Downloading")) + " " + progress_text(done, total) + percent_suffix(done, total);
}

// Units step by 1024, and the unit is chosen before rounding: one byte short of a MIB reads "1024
// KB", not "1 MB". From one GIB up there is one decimal, so 1.5 times GIB reads "1.5 GB".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1024ull * 1024;
  constexpr std::uint64_t GIB = MIB * 1024;
  char buf[32];
  if (bytes < MIB) {
    // Anything under half a KB would round to zero; the floor makes even 0 bytes read "1 KB".
    const long long kb = std::max<long long>(1, std::llround(double(bytes) / 1024.0));
    std::snprintf(buf, sizeof buf, "%lld KB", kb);
  } else if (bytes < GIB) {
    std::snprintf(buf, sizeof buf, "%lld MB", std::llround(double(bytes) / double(MIB)));
  } else {
    // to_chars ignores the process locale, which a desktop dialog may have set from the
    // environment: the size keeps its point whatever the language.
    const auto end = std::to_chars(buf, buf + sizeof buf - 3, double(bytes) / double(GIB), std::chars_format::fixed, 1).ptr;
    return std::string(buf, end) + " GB";
  }
  return buf;
}

std::string progress_text(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return size_text(done);
  const std::string d = size_text(done);
  const std::string w = size_text(total);
  return i18n::fmt(i18n::t("{done} of {total}"), {{"done", d}, {"total", w}});
}

// What is left of the row beside one square button, then beside two with 4 points to spare, then
// beside two. For a width of 280 and a spacing of 8 that gives 238, 192 and 196. The lower bounds
// keep the controls legible, so in a very narrow row the sum can exceed the width given.
ActionWidths action_widths(float width, float spacing) {
  return {std::max(width - SQUARE - spacing, 120.0f), std::max(width - 2 * (spacing + SQUARE) - 4, 100.0f),
          std::max(width - 2 * (spacing + SQUARE), 90.0f)};
}

// Decides what the main button is, without drawing it. Where installing is impossible, the choice
// ends at a download link or an inactive text. Otherwise a pinned version that differs from the
// installed one goes before the status, and only then does the status choose. Inactive texts are
// returned untranslated, because actions_in passes them through i18n::t; Retry labels are
// translated here.
PrimaryAction primary_control(const UiState& s, const model::AppEntry& entry, AppStatus status) {
  const TovikApp& app = *entry.app;
  const auto* found = entry.latest ? entry.latest->get_if<LatestRelease::Found>() : nullptr;
  if (!s.capabilities.can_install) {
    if (status == AppStatus::Checking) return PrimaryAction::Inactive{"Checking…"};
    if (status == AppStatus::ComingSoon) return PrimaryAction::Inactive{"Coming soon"};
    if (found != nullptr) {
      // A release alone is not enough: it needs an asset that matches this platform and the app's
      // file stems, or the button falls through to "Not available".
      const auto asset = platform::pick_asset(found->release, app.stems(), s.platform, model::os_kinds(app, s.platform.os));
      if (asset) return PrimaryAction::Download{asset->asset->url};
    }
    return PrimaryAction::Inactive{"Not available"};
  }

  const auto track = s.settings.versions.find(app.id);
  if (track != s.settings.versions.end()) {
    if (const auto* pinned = track->second.get_if<VersionTrack::Pinned>()) {
      const std::optional<version::Version> wanted = version::parse(pinned->tag);
      const std::optional<version::Version> have = entry.installed ? entry.installed->version : std::nullopt;
      // A tag that reads as no version still matches an installation whose version text is the
      // tag (with or without its "v"), or the pin would be offered again after installing it.
      std::string_view bare = pinned->tag;
      if (!bare.empty() && (bare.front() == 'v' || bare.front() == 'V')) bare.remove_prefix(1);
      bool same = wanted == have || (!wanted && have && (have->text() == pinned->tag || have->text() == bare));
      // A tag with the app's name in front ("orvo-v1.3.0") reads as no version either: the
      // release known under that tag tells its version.
      if (!same && !wanted && have) {
        // Both the tag and the version must agree; a release that merely has the installed version
        // under another tag does not satisfy the pin.
        const auto tagged = [&](const Release& r) { return r.tag == pinned->tag && r.version == have; };
        same = found != nullptr && tagged(found->release);
        // The latest release is tried first, and the app's version list only if that did not
        // settle it. The list may be absent or hold no value, so both are checked before it is
        // read.
        if (const auto list = s.versions.find(app.id); !same && list != s.versions.end() && list->second.has_value()) {
          same = std::any_of(list->second.value().begin(), list->second.value().end(), tagged);
        }
      }
      if (!same) {
        // The button can be pressed only if the latest known release carries the pinned tag, the
        // status is Available or counts as installed, and going back to that version is not
        // refused. In other cases the pin is still named, on a disabled button.
        const bool listed = found != nullptr && found->release.tag == pinned->tag;
        const bool ready = status == AppStatus::Available || model::counts_as_installed(status);
        const bool refused = versions::going_back_refused(s, entry, pinned->tag);
        return PrimaryAction::InstallVersion{pinned->tag, listed && ready && !refused};
      }
    }
  }

  // Empty when no release was found; it is used only in the labels for an update.
  const std::string latest = found != nullptr ? found->release.version_label() : std::string();
  switch (status) {
    case AppStatus::Checking: return PrimaryAction::Inactive{"Checking…"};
    case AppStatus::Available:
      // With the download kept, the same install is offered as a retry. The alternatives are
      // shorter wordings that actions_in hands to fitted along with the button's width.
      if (entry.download_kept) return PrimaryAction::Retry{std::string(i18n::t("Retry install")), {std::string(i18n::t("Install"))}};
      return PrimaryAction::Install{};
    case AppStatus::UpToDate:
    case AppStatus::Installed: return PrimaryAction::Open{};
    case AppStatus::UpdateAvailable:
      if (entry.download_kept) {
        return PrimaryAction::Retry{i18n::fmt(i18n::t("Retry update to {version}"), {{"version", latest}}),
                                    {std::string(i18n::t("Retry update")), std::string(i18n::t("Update"))}};
      }
      return PrimaryAction::Update{latest};
    case AppStatus::NotAvailableHere:
      // A failed release check is told apart from a release that doesn't suit this machine, which
      // shares the same status.
      if (entry.latest && entry.latest->is<LatestRelease::Failed>()) return PrimaryAction::Inactive{"Offline"};
      return PrimaryAction::Inactive{"Not available"};
    case AppStatus::ComingSoon: return PrimaryAction::Inactive{"Coming soon"};
  }
  return PrimaryAction::Inactive{"Not available"};
}

// The kind arrives as the number of a widgets::ButtonKind and is cast back here, so callers must
// pass a value cast from that enum.
tovik_window::Response primary_button(Area& row, std::string_view text, std::uint8_t kind, float min_width,
                                                  bool enabled) {
  tovik_window::Response out;
  row.scope([&](Area& scope) {
    // Set on an inner scope rather than on the row, which the menu is drawn into afterwards.
    if (!enabled) scope.set_enabled(false);
    out = widgets::button(scope, text, widgets::ButtonKind(kind), min_width);
  });
  // Callers act on clicked without looking at enabled again, so a disabled button must never
  // report a click.
  if (!enabled) out.clicked = false;
  return out;
}

// Draws one progress bar for the running job and the controls its phase allows: pause and cancel
// while downloading or reconnecting, cancel alone while waiting, none in the other phases. Phases
// with two buttons use the narrower w.bar, the rest w.primary.
void job_actions(Actions& out, Area& row, const model::AppEntry& entry, const JobPhase& job, const ActionWidths& w) {
  const TovikApp& app = *entry.app;
  const theme::Palette& p = theme::palette(row.ctx());
  const Color32 fill = job.is<JobPhase::Reconnecting>() ? p.warn : Color32::rgb(app.color.r, app.color.g, app.color.b);
  const std::string id(app.id);
  auto pause_and_cancel = [&] {
    if (widgets::glyph_button(row, widgets::Glyph::Pause, i18n::t("Pause download")).clicked) {
      out.emplace_back(UiAction::Send{Command::Pause{id}});
    }
    if (widgets::glyph_button(row, widgets::Glyph::Cross, i18n::t("Cancel download")).clicked) {
      out.emplace_back(UiAction::Send{Command::Cancel{id}});
    }
  };
  if (const auto* d = job.get_if<JobPhase::Downloading>()) {
    // Stays empty while the total is unknown, which also avoids dividing by zero.
    std::optional<float> fraction;
    if (d->total > 0) fraction = float(d->done) / float(d->total);
    widgets::progress(row, fraction, download_caption(d->done, d->total, w.bar), fill, w.bar);
    pause_and_cancel();
  } else if (const auto* r = job.get_if<JobPhase::Reconnecting>()) {
    std::optional<float> fraction;
    if (r->total > 0) fraction = float(r->done) / float(r->total);
    std::string caption(i18n::t("Reconnecting…"));
    if (w.bar >= 200) caption += " " + progress_text(r->done, r->total);
    widgets::progress(row, fraction, caption, fill, w.bar);
    pause_and_cancel();
  } else if (job.is<JobPhase::Verifying>()) {
    widgets::progress(row, std::nullopt, i18n::t("Verifying checksum…"), fill, w.primary);
  } else if (job.is<JobPhase::Waiting>()) {
    widgets::progress(row, std::nullopt, i18n::t("Waiting for another app…"), fill, w.primary);
    if (widgets::glyph_button(row, widgets::Glyph::Cross, i18n::t("Cancel")).clicked) {
      out.emplace_back(UiAction::Send{Command::Cancel{id}});
    }
  } else if (job.is<JobPhase::Installing>()) {
    widgets::progress(row, std::nullopt, i18n::t("Installing…"), fill, w.primary);
  } else {
    // Every phase not tested above ends here, so a newly added one would read "Removing…" until it
    // gets its own branch.
    widgets::progress(row, std::nullopt, i18n::t("Removing…"), fill, w.primary);
  }
}

// A running job comes first and takes the whole row, without the menu. Next comes a partial
// download, and only without either does primary_control choose the button. Both of those paths
// end with the menu.
void actions_in(const UiState& s, Actions& out, Area& row, const model::AppEntry& entry, AppStatus status, float width, bool shown) {
  const ActionWidths w = action_widths(width, row.item_spacing());
  const std::string id(entry.app->id);
  if (entry.job) {
    job_actions(out, row, entry, *entry.job, w);
    return;
  }
  // Resuming queues an install action, so a partial is passed over where installing is impossible.
  if (entry.partial && s.capabilities.can_install) {
    const std::uint64_t done = entry.partial->on_disk;
    const std::uint64_t total = entry.partial->expected;
    std::string label;
    // The label shrinks with the button: at a quarter done, a width of 240 reads "Resume download
    // · 25%", 180 reads "Resume · 25%" and 140 just "Resume". The tooltip gives the sizes in each
    // case.
    if (w.resume < 150) {
      label = i18n::t("Resume");
    } else if (w.resume < 220) {
      label = std::string(i18n::t("Resume")) + percent_suffix(done, total);
    } else {
      label = std::string(i18n::t("Resume download")) + percent_suffix(done, total);
    }
    const tovik_window::Response resume = widgets::button(row, label, widgets::ButtonKind::Primary, w.resume);
    const std::string d = size_text(done);
    const std::string t = size_text(total);
    tovik_ui::tooltip(row.ctx(), resume,
                      total == 0 ? i18n::fmt(i18n::t("{done} downloaded"), {{"done", d}})
                                 : i18n::fmt(i18n::t("{done} of {total} downloaded"), {{"done", d}, {"total", t}}));
    if (resume.clicked) out.push_back(s.install_action(id));
    if (widgets::glyph_button(row, widgets::Glyph::Cross, i18n::t("Discard download")).clicked) {
      // Discarding sends the same Cancel command that stops a running job.
      out.emplace_back(UiAction::Send{Command::Cancel{id}});
    }
    menu(s, out, row, entry, status, shown);
    return;
  }

  const PrimaryAction action = primary_control(s, entry, status);
  using Kind = widgets::ButtonKind;
  if (action.is<PrimaryAction::Install>()) {
    if (primary_button(row, i18n::t("Install"), std::uint8_t(Kind::Primary), w.primary, true).clicked) out.push_back(s.install_action(id));
  } else if (const auto* retry = action.get_if<PrimaryAction::Retry>()) {
    // These views point into the strings held by action, which must outlive them; it stays in
    // place until the function ends.
    const std::vector<std::string_view> alts(retry->alternatives.begin(), retry->alternatives.end());
    const std::string text(fitted(row.ctx(), retry->label, alts, w.primary));
    const auto r = primary_button(row, text, std::uint8_t(Kind::Primary), w.primary, true);
    tovik_ui::tooltip(row.ctx(), r, i18n::t("The download is still here. It's checked again, then installed."));
    if (r.clicked) out.push_back(s.install_action(id));
  } else if (const auto* update = action.get_if<PrimaryAction::Update>()) {
    const std::string label = i18n::fmt(i18n::t("Update to {v}"), {{"v", update->version}});
    const std::string text(fitted(row.ctx(), label, {i18n::t("Update")}, w.primary));
    if (primary_button(row, text, std::uint8_t(Kind::Primary), w.primary, true).clicked) out.push_back(s.install_action(id));
  } else if (const auto* pin = action.get_if<PrimaryAction::InstallVersion>()) {
    const std::string text = i18n::fmt(i18n::t("Install version {version}"), {{"version", pin->tag}});
    const auto r = primary_button(row, text, std::uint8_t(Kind::Primary), w.primary, pin->enabled);
    // The action says only that the button is disabled, not why, so the refusal is asked for
    // again. Other reasons for disabling get no tooltip.
    if (!pin->enabled && versions::going_back_refused(s, entry, pin->tag)) {
      // A disabled button senses no pointer: the reason shows while the pointer rests on it all the
      // same, unless a dialog or a popup lies over the card.
      tovik_window::Response over = r;
      over.hovered = !s.dialog && ImGui::IsWindowHovered() &&
                     ImGui::IsMouseHoveringRect(ImVec2(r.rect.min.x, r.rect.min.y), ImVec2(r.rect.max.x, r.rect.max.y));
      tovik_ui::tooltip(row.ctx(), over, versions::going_back_refusal(*entry.app));
    }
    if (r.clicked) out.push_back(s.install_action(id));
  } else if (action.is<PrimaryAction::Open>()) {
    if (primary_button(row, i18n::t("Open"), std::uint8_t(Kind::Secondary), w.primary, true).clicked) out.emplace_back(UiAction::Launch{id});
  } else if (const auto* download = action.get_if<PrimaryAction::Download>()) {
    const std::string text = i18n::fmt(i18n::t("Download for {os}"), {{"os", os_word(s.platform.os)}});
    if (primary_button(row, text, std::uint8_t(Kind::Primary), w.primary, true).clicked) {
      // Opened directly from here; unlike the other buttons, this one queues no action.
      widgets::open_external_link(row.ctx(), download->url);
    }
  } else if (const auto* inactive = action.get_if<PrimaryAction::Inactive>()) {
    primary_button(row, i18n::t(inactive->text), std::uint8_t(Kind::Secondary), w.primary, false);
  }
  menu(s, out, row, entry, status, shown);
}

}  // namespace zelvanor_launcher_ui::views
