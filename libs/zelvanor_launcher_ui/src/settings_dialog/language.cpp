// The language page (with the step that makes a new choice current in the same frame and the
// note for a Chinese or Japanese choice without a font) and the appearance page.
#include "settings_dialog/settings_dialog_internal.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::settings_dialog {
namespace {

constexpr std::uint64_t LANGUAGE_SALT = 0x5e771a6e0010;

bool needs_font(Lang lang) { return lang->script != i18n::Script::Other; }

}  // namespace

void language_page(Area& area, std::string& code, std::optional<Lang> cjk_lang, tovik_window::Id title_id) {
  tovik_ui::combo::ComboBox combo = tovik_ui::combo::ComboBox::with(LANGUAGE_SALT, std::nullopt);
  combo.width = area.available_size().x;
  // A long face (a long label, another language) is cut rather than pushing past the row.
  combo.wrap_mode = tovik_ui::combo::WrapMode::Truncate;
  combo.selected_text = tovik_ui::combo::styled(settings::Settings::language_label(code, cjk_lang));
  const auto shown = tovik_ui::combo::show_ui(combo, area, [&](Area& menu) {
    tovik_ui::menu::Row automatic;
    automatic.selected = code == "auto";
    if (tovik_ui::menu::selectable(menu, i18n::t("Auto"), automatic).clicked) code = "auto";
    for (const Lang lang : Lang::for_picker()) {
      tovik_ui::menu::Row entry;
      entry.selected = code == lang->code;
      if (tovik_ui::menu::selectable(menu, settings::Settings::language_label(lang->code, cjk_lang), entry).clicked) {
        code = std::string(lang->code);
      }
    }
  });
  tovik_window::set_labelled_by(area.ctx(), shown.response.id, shown.response.rect, title_id);
}

std::optional<Lang> apply_language(settings::Settings& settings, const std::string& copy, std::optional<Lang> cjk_lang,
                                   Lang system) {
  if (copy == settings.language) return std::nullopt;
  settings.language = copy;
  Lang lang = Lang::from_code(copy).value_or(system);
  if (needs_font(lang) && (!cjk_lang || (*cjk_lang)->code != lang->code)) lang = Lang::english();
  return lang;
}

bool font_missing(const settings::Settings& settings, Lang system) {
  const Lang lang = Lang::from_code(settings.language).value_or(system);
  return needs_font(lang) && !theme::cjk_font(lang.info());
}

void appearance_page(Area& area, settings::ThemeChoice& theme, bool& hide_community_apps) {
  const theme::Palette& p = theme::palette(area.ctx());
  area.row(34, tovik_ui::Flow::LeftToRight, [&](Area& row) { widgets::cells_apart(row, p, theme, widgets::theme_cells()); });
  tovik_ui::checkbox(area, hide_community_apps, i18n::t("Hide community apps"));
}

}  // namespace zelvanor_launcher_ui::settings_dialog
