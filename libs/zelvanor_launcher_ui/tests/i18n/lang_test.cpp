/*
 * Checks the language table's lookups and rules. Lang::from_code takes exact codes, while
 * lang_from_tag accepts the looser locale names that systems report and reduces them to a
 * supported language or none. The plural rules map a count to the index of a catalog form, and the
 * picker list has a fixed order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvanor_launcher_ui/i18n.hpp"

namespace lang = zelvanor_launcher_ui::i18n::lang;
using lang::Lang;

namespace {

// "none" for no language, else the code.
std::string code_of(const std::optional<Lang>& l) { return l ? std::string((*l)->code) : "none"; }

}  // namespace

TEST(Lang, FromCodeIgnoresAsciiCaseOnly) {
  // The whole code has to match. Nothing is trimmed or shortened, so "zh" and "de-DE" fail here
  // although lang_from_tag accepts both.
  const std::pair<std::string, std::string> cases[] = {
      {"de", "de"},       {"DE", "de"},   {"ZH-cn", "zh-CN"}, {"PT-br", "pt-BR"}, {"en", "en"},
      {"auto", "none"},   {"", "none"},   {"zh", "none"},     {"pt", "none"},     {" de", "none"},
      {"de ", "none"},    {"de-DE", "none"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(code_of(Lang::from_code(code)), want) << code;
}

TEST(Lang, TagMatching) {
  // Text from "@" or "." on is cut off, the rest is split at "-" or "_", and empty subtags are
  // skipped, so "-de-" still gives de. For Chinese the script outranks the region: zh-Hans-HK is
  // accepted and zh-Hant-CN is not.
  const std::pair<std::string, std::string> cases[] = {
      {"de_DE", "de"},          {"de-DE", "de"},          {"de_DE@euro", "de"},       {"de-at", "de"},
      {"de-DE-1996", "de"},     {"en_US.UTF-8", "en"},    {"C", "en"},                {"POSIX", "en"},
      {"C.UTF-8", "en"},        {"pt-BR", "pt-BR"},       {"pt_PT", "pt-BR"},         {"pt", "pt-BR"},
      {"zh", "zh-CN"},          {"zh_CN", "zh-CN"},       {"zh-Hans-CN", "zh-CN"},    {"zh-Hans-HK", "zh-CN"},
      {"zh-SG", "zh-CN"},       {"zh_TW", "none"},        {"zh-Hant-CN", "none"},     {"zh-HK", "none"},
      {"zh-MO", "none"},        {"ja-JP", "ja"},          {"fr-CA", "fr"},            {"es-419", "es"},
      {"cs_CZ.UTF-8", "cs"},    {"nb-NO", "none"},        {"sr_RS@latin", "none"},    {"-de-", "de"},
      {"", "none"},             {"-", "none"},            {"@de", "none"},            {"x-de", "none"},
  };
  for (const auto& [tag, want] : cases) EXPECT_EQ(code_of(lang::lang_from_tag(tag)), want) << tag;

  // The part before "@" or "." may be 64 bytes, not 65; only the first 8 subtags count.
  const std::string part64 = "de-" + std::string(61, 'x');
  EXPECT_EQ(code_of(lang::lang_from_tag(part64 + ".UTF-8")), "de");
  EXPECT_EQ(code_of(lang::lang_from_tag(part64 + "x")), "none");
  EXPECT_EQ(code_of(lang::lang_from_tag("zh-a-b-c-d-e-f-cn")), "zh-CN");  // cn is the 8th subtag, then the 9th
  // With cn beyond the limit only unknown subtags are left after zh, and that gives none, although
  // a bare "zh" maps to zh-CN.
  EXPECT_EQ(code_of(lang::lang_from_tag("zh-a-b-c-d-e-f-g-cn")), "none");
}

TEST(Lang, PluralRules) {
  struct Case {
    lang::PluralRule rule;
    const char* name;
    std::vector<std::pair<std::uint64_t, std::size_t>> forms;
  };
  // East Slavic and Polish look at the last digits, with 11 to 14 as exceptions: 22 gives form 1,
  // but 12 and 112 give form 2. They differ at 21, which is form 0 in East Slavic and form 2 in
  // Polish, where only 1 itself is singular. Czech looks at the whole number, so 22 is form 2.
  const Case cases[] = {
      {lang::plural_east_slavic, "east_slavic",
       {{1, 0}, {2, 1}, {5, 2}, {21, 0}, {22, 1}, {25, 2}, {111, 2}, {0, 2}, {11, 2}, {12, 2}, {114, 2}, {101, 0},
        {1001, 0}}},
      {lang::plural_polish, "polish",
       {{1, 0}, {2, 1}, {5, 2}, {21, 2}, {22, 1}, {25, 2}, {111, 2}, {0, 2}, {12, 2}, {112, 2}, {104, 1}, {1001, 2}}},
      {lang::plural_czech, "czech", {{1, 0}, {2, 1}, {5, 2}, {21, 2}, {22, 2}, {25, 2}, {111, 2}, {0, 2}, {4, 1}}},
      {lang::plural_zero_one, "zero_one", {{0, 0}, {1, 0}, {2, 1}}},
      {lang::plural_one_other, "one_other", {{0, 1}, {1, 0}, {2, 1}}},
      {lang::plural_none, "none", {{0, 0}, {1, 0}, {UINT64_MAX, 0}}},
  };
  for (const auto& c : cases) {
    for (const auto& [n, form] : c.forms) EXPECT_EQ(c.rule(n), form) << c.name << " " << n;
  }
}

TEST(Lang, PickerOrder) {
  // English comes first, out of alphabetical order. Čeština stands before Deutsch, which sorting
  // by bytes would not give, as its first letter is outside ASCII.
  std::vector<std::string> natives;
  for (const Lang l : Lang::for_picker()) natives.emplace_back(l->native);
  EXPECT_EQ(natives, (std::vector<std::string>{"English", "Čeština", "Deutsch", "Español", "Français", "Magyar",
                                               "Polski", "Português (Brasil)", "Русский", "日本語", "简体中文"}));
}
