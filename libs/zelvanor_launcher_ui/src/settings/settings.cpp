/*
 * Gives the texts that the settings show for a language code and for how often updates are
 * checked.
 */
#include "zelvanor_launcher_ui/settings.hpp"

#include "zelvanor_launcher_ui/i18n_translate.hpp"

namespace zelvanor_launcher_ui::settings {

using i18n::lang::Lang;
using i18n::lang::Script;

std::string Settings::language_label(std::string_view code, std::optional<Lang> font_lang) {
  const std::optional<Lang> lang = Lang::from_code(code);
  // A code that names no known language counts as the automatic choice, so no stored code leaves
  // the label empty.
  if (!lang) return std::string(i18n::translate::t("Auto"));
  // Script::Other shows the native name whatever font is installed.
  if ((*lang)->script == Script::Other) return std::string((*lang)->native);
  // The native script only where the installed font can draw it.
  if (font_lang && (*font_lang)->code == (*lang)->code) {
    return std::string((*lang)->english) + " (" + std::string((*lang)->native) + ")";
  }
  return std::string((*lang)->english);
}

std::string_view label(CheckEvery every) {
  return every == CheckEvery::Never ? i18n::translate::t("Only when I ask") : i18n::translate::t("Automatically");
}

}  // namespace zelvanor_launcher_ui::settings
