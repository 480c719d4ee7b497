// What the list area holds: "No apps match", or the installed group, the "Not installed"
// heading and the rest; or the table.
#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {

void list_content(const UiState& s, Actions& out, tovik_ui::Area& list, const std::vector<std::string>& ids,
                  const theme::Palette& p, std::int64_t now) {
  list.set_item_spacing(0);
  if (ids.empty()) {
    list.add_space(40);
    const std::string_view text = i18n::t("No apps match");
    const float width = widgets::caps(list.ctx(), text, 11, theme::MONO, 1.65f, p.text_muted)->size.x;
    list.scope(Flow::LeftToRight, [&](Area& row) {
      row.add_space(std::max(0.0f, (row.available_size().x - width) / 2));
      widgets::hud(row, text, p.text_muted);
    });
  } else {
    std::vector<const model::AppEntry*> rows;
    for (const std::string& id : ids) {
      for (const model::AppEntry& e : s.entries) {
        if (e.app->id == id) rows.push_back(&e);
      }
    }
    if (s.settings.view == settings::ViewMode::Table) {
      table(s, out, list, ids, p, now);
    } else {
      // The installed group is the leading run of installed apps; the rest follows the heading.
      std::size_t installed = 0;
      while (installed < rows.size() && (rows[installed]->detected || !s.capabilities.can_install) &&
             model::counts_as_installed(s.status_of(*rows[installed]))) {
        ++installed;
      }
      std::vector<std::string> first;
      std::vector<std::string> rest;
      for (std::size_t i = 0; i < rows.size(); ++i) (i < installed ? first : rest).emplace_back(rows[i]->app->id);
      grid_block(s, out, list, first);
      if (installed > 0 && installed < rows.size()) {
        list.add_space(28);
        widgets::hud(list, i18n::t("Not installed"), p.text_faint);
        list.add_space(12);
      }
      grid_block(s, out, list, rest);
      list.add_space(24);
    }
  }
  list.add_space(16);
}

}  // namespace zelvanor_launcher_ui::views
