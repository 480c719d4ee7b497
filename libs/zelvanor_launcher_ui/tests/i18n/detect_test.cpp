/*
 * Checks how the language for the user interface is detected. The locale variable is tried first,
 * then the system's list of preferred languages, and English is the last resort. The tests go from
 * the pure decision function, through the POSIX environment variables that feed the list, to the
 * result that is worked out once and kept for the process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "i18n/detect_system.hpp"
#include "testsupport/testsupport.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"

namespace i18n = zelvanor_launcher_ui::i18n;
namespace detect = i18n::detect;

TEST(Detect, VariableFirstThenSystemListThenEnglish) {
  struct Case {
    std::optional<std::string> variable;
    std::vector<std::string> system;
    std::string want;
  };
  // The variable is split at ":" and the first piece that maps to a language wins: in "xx:de_DE",
  // xx maps to nothing, de_DE gives de, and ja-JP is not used. The system list is walked in the
  // same way, so zh-TW is passed over for ja-JP, while nb-NO and sv-SE both fail and leave
  // English.
  const Case cases[] = {
      {"xx:de_DE", {"ja-JP"}, "de"},
      {":fr", {"ja-JP"}, "fr"},                // an empty first piece is just tried
      {"xx", {"ja-JP"}, "ja"},                 // no piece maps: the system's list
      {"zh_TW", {"pl-PL"}, "pl"},
      {" de", {}, "en"},                       // pieces are not trimmed
      {std::nullopt, {"zh-TW", "ja-JP"}, "ja"},
      {std::nullopt, {"pt-PT"}, "pt-BR"},
      {std::nullopt, {}, "en"},
      {std::nullopt, {"nb-NO", "sv-SE"}, "en"},
      {"", {"cs-CZ"}, "cs"},
  };
  for (const auto& c : cases) {
    // The view points into c.variable, which outlives the call. An empty string is passed on as a
    // value, distinct from an unset variable.
    const std::optional<std::string_view> v = c.variable ? std::optional<std::string_view>(*c.variable) : std::nullopt;
    EXPECT_EQ(detect::detect_from(v, c.system)->code, c.want) << c.variable.value_or("<unset>");
  }
}

TEST(Detect, PosixListFollowsTheCLibrary) {
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang, language;
    std::vector<std::string> want;
  };
  // The first non-empty value of LC_ALL, LC_MESSAGES and LANG sets the locale, or C if there is
  // none. LANGUAGE then replaces it with its non-empty pieces, unless the locale is exactly C or
  // POSIX; C.UTF-8 doesn't count as such.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "de_DE.UTF-8", std::nullopt, {"de_DE.UTF-8"}},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", "fr:ru::pl", {"fr", "ru", "pl"}},
      {std::nullopt, "cs_CZ", "de_DE", std::nullopt, {"cs_CZ"}},
      {"hu_HU", "cs_CZ", "de_DE", std::nullopt, {"hu_HU"}},
      {"", "", "de_DE", std::nullopt, {"de_DE"}},        // empty values do not count
      {"C", std::nullopt, "de_DE", "fr", {"C"}},          // in the C locale LANGUAGE is not used
      {std::nullopt, std::nullopt, "POSIX", "fr", {"POSIX"}},
      {std::nullopt, std::nullopt, std::nullopt, "fr", {"C"}},
      {std::nullopt, std::nullopt, "C.UTF-8", "ja", {"ja"}},
      {std::nullopt, std::nullopt, "de_DE", "", {"de_DE"}},
  };
  for (const auto& c : cases) {
    testsupport::Env env;
    // All four variables are passed in every row, nullopt standing for an absent one, so settings
    // of the machine that runs the tests don't decide the result.
    env.set("LC_ALL", c.lc_all).set("LC_MESSAGES", c.lc_messages).set("LANG", c.lang).set("LANGUAGE", c.language);
    EXPECT_EQ(detect::system::preferred_languages(), c.want) << c.lang.value_or("") << " " << c.language.value_or("");
  }
}

TEST(Detect, LocaleVariableBeatsTheSystem) {
  testsupport::Env env;
  // Makes Japanese the system's answer, so that a result of ja below means the locale variable was
  // not used.
  env.set("LC_ALL", std::nullopt).set("LC_MESSAGES", std::nullopt).set("LANG", "ja_JP.UTF-8").set("LANGUAGE", std::nullopt);
  env.set(std::string(detect::LOCALE_VARIABLE), "xx:de_DE");
  EXPECT_EQ(detect::detect_system_lang()->code, "de");
  env.set(std::string(detect::LOCALE_VARIABLE), "xx:\xFF");  // not valid Unicode: as if unset
  EXPECT_FALSE(detect::system::locale_variable());
  EXPECT_EQ(detect::detect_system_lang()->code, "ja");
  env.set(std::string(detect::LOCALE_VARIABLE), std::nullopt);
  // detect_system_lang reads the environment anew on each call, unlike system_lang, which keeps
  // its first answer.
  EXPECT_EQ(detect::detect_system_lang()->code, "ja");
}

TEST(Detect, SystemLanguageIsWorkedOutOnce) {
  // A fresh process (no test calls system_lang in this one), so that this test sees the first detection.
  const std::string out = testsupport::in_child([] {
    ::setenv(detect::LOCALE_VARIABLE.data(), "fr_FR", 1);
    i18n::detect_system_lang_in_background();
    std::vector<std::thread> callers;
    std::atomic<int> french{0};
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] {
        if (i18n::system_lang()->code == "fr") ++french;
      });
    }
    // The joins come before the variable changes: by then system_lang has returned in every
    // caller, so the detection is over and can't pick up the new value.
    for (auto& c : callers) c.join();
    ::setenv(detect::LOCALE_VARIABLE.data(), "de", 1);  // later changes have no effect
    return std::to_string(french.load()) + " " + std::string(i18n::system_lang()->code);
  });
  EXPECT_EQ(out, "4 fr");
}
