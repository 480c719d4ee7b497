// The running-in-the-background page (tray, desktops, login item) and the community links.
#include <algorithm>

#include "settings_dialog/settings_dialog_internal.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::settings_dialog {
namespace {

namespace addresses = zelvanor_launcher_core::addresses;

// What one community button needs: its caption, its look and the address that is both shown as the
// tooltip and opened on a click.
struct LinkButton {
  std::string text;
  widgets::ButtonKind kind;
  std::string url;
};

}  // namespace

// Joins the web origin and the repository of the launcher's own row with one slash, so neither
// part may bring a slash at the joint.
std::string repository_url() {
  return std::string(addresses::GITHUB_WEB_ORIGIN) + "/" + std::string(launcher_row().repo);
}

// Asks the same three questions as background_page does for its checkboxes. A checkbox added there
// needs its condition here too, or its panel could stay hidden or come up empty.
bool background_shown(Host& host) { return host.has_tray() || host.has_desktops() || host.login_item().has_value(); }

void background_page(Actions& out, settings::Settings& draft, Area& area, Host& host) {
  if (host.has_tray()) {
    tovik_ui::checkbox(area, draft.close_to_tray, i18n::t("Keep running in the tray when the window is closed"));
  }
  if (host.has_desktops()) {
    tovik_ui::checkbox(area, draft.show_on_current_desktop, i18n::t("Show the window on the current desktop"),
                       i18n::t("When on, opening the launcher from the menu bar brings its window to the desktop "
                               "you're on. When off, macOS switches you to the desktop the window was on."));
  }
  // The host owns this state and it is no part of the draft, so it is read anew on each draw and a
  // change is sent to the host at once. After a failed change the next draw shows what the host
  // reports, and a toast tells why.
  if (const std::optional<bool> state = host.login_item()) {
    bool on = *state;
    if (tovik_ui::checkbox(area, on, i18n::t("Start Zelvanor Launcher when I log in")).changed) {
      if (const auto set = host.set_login_item(on); !set) {
        out.emplace_back(app::UiAction::Toast{
            i18n::fmt(i18n::t("Couldn't change the login item: {e}"), {{"e", set.error().text()}}), true});
      }
    }
  }
}

void community_page(Area& area, const std::string& community_url) {
  const theme::Palette& p = theme::palette(area.ctx());
  tovik_ui::label(area,
                  tovik_window::LayoutJob::single(std::string(i18n::t("Questions, ideas and news from the Zelvanor team")),
                                                  area.style().font(tovik_window::TextStyle::Body), p.text_muted),
                  true);
  area.add_space(6);
  const std::vector<LinkButton> buttons = {
      {std::string(i18n::t("Join the Discord")), widgets::ButtonKind::Primary, community_url},
      {std::string(i18n::t("Website")), widgets::ButtonKind::Secondary, std::string(addresses::MAKER_WEBSITE)},
      {std::string(i18n::t("GitHub")), widgets::ButtonKind::Secondary, repository_url()},
  };
  // A row that wraps: a button that does not fit after the ones before it starts the next line.
  Context& ctx = area.ctx();
  const float gap = area.style().spacing.item_spacing.x;
  const float width = area.available_size().x;
  std::size_t next = 0;
  while (next < buttons.size()) {
    // The line takes its first button without a width check, so the loop moves on even when that
    // button alone is too wide.
    std::size_t end = next + 1;
    // The 32 stands for the room around the caption and has to agree with what widgets::button
    // draws, or lines break in the wrong place.
    float used = widgets::button_label(ctx, buttons[next].text)->size.x + 32;
    while (end < buttons.size()) {
      const float w = widgets::button_label(ctx, buttons[end].text)->size.x + 32;
      // With a width of 300, a gap of 8 and buttons of 120, 90 and 100, the second brings the line
      // to 218 and stays; the third would make it 326 and starts the next line.
      if (used + gap + w > width) break;
      used += gap + w;
      ++end;
    }
    area.row(34, tovik_ui::Flow::LeftToRight, [&](Area& line) {
      for (std::size_t i = next; i < end; ++i) {
        const auto clicked = widgets::button(line, buttons[i].text, buttons[i].kind);
        tovik_ui::tooltip(ctx, clicked, buttons[i].url);
        if (clicked.clicked) widgets::open_external_link(ctx, buttons[i].url);
      }
    });
    next = end;
  }
}

}  // namespace zelvanor_launcher_ui::settings_dialog
