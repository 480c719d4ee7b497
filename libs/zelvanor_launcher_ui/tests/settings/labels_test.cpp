/*
 * Checks the texts of two settings, the language choice and how often to check for updates, in
 * English and then in German. The tables assume that English is current at the start, so the
 * German part restores it at the end.
 */
#include <gtest/gtest.h>

#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

using namespace zelvanor_launcher_ui::settings;
namespace i18n = zelvanor_launcher_ui::i18n;
using i18n::Lang;

TEST(SettingsLabels, LanguageChoices) {
  const auto ja = Lang::from_code("ja");
  const auto zh = Lang::from_code("zh-CN");
  struct Case {
    std::string code;
    std::optional<Lang> font;
    std::string want;
  };
  // Codes match in either case, and an unknown one falls back to Auto. The bracketed native name
  // appears only when the font's language is the same one: "ja" with a Chinese font is plain
  // "Japanese".
  const Case cases[] = {
      {"auto", std::nullopt, "Auto"},
      {"xx", ja, "Auto"},
      {"DE", std::nullopt, "Deutsch"},
      {"de", ja, "Deutsch"},
      {"ru", std::nullopt, "Русский"},
      {"pt-br", std::nullopt, "Português (Brasil)"},
      {"ja", ja, "Japanese (日本語)"},
      {"ja", zh, "Japanese"},
      {"ja", std::nullopt, "Japanese"},
      {"zh-CN", zh, "Simplified Chinese (简体中文)"},
      {"zh-cn", ja, "Simplified Chinese"},
  };
  for (const auto& c : cases) EXPECT_EQ(Settings::language_label(c.code, c.font), c.want) << c.code;
}

TEST(SettingsLabels, TranslatedInTheCurrentLanguage) {
  EXPECT_EQ(label(CheckEvery::FourHours), "Automatically");
  EXPECT_EQ(label(CheckEvery::Never), "Only when I ask");
  i18n::set_current(*Lang::from_code("de"));
  EXPECT_EQ(Settings::language_label("auto", std::nullopt), "Automatisch");
  // The hour, four-hour and day intervals share one text; only Never reads differently.
  EXPECT_EQ(label(CheckEvery::Hour), "Automatisch");
  EXPECT_EQ(label(CheckEvery::Day), "Automatisch");
  EXPECT_EQ(label(CheckEvery::Never), "Nur auf Anfrage");
  i18n::set_current(Lang::english());
}
