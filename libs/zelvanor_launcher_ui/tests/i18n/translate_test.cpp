/*
 * Checks the functions that turn source texts into shown texts, using the embedded catalogs.
 * Lookups by text, by context and by count fall back step by step to the English source, so a
 * missing entry never leaves a blank. Finished messages are matched against exact entries first
 * and then against templates. Some functions take the language as an argument, while t and msg use
 * the process-wide current language, which the tests set through a guard object.
 */
#include <gtest/gtest.h>

#include <string>

#include "zelvanor_launcher_ui/i18n.hpp"

namespace i18n = zelvanor_launcher_ui::i18n;
using i18n::Lang;

namespace {

// The code must be one that from_code knows: the optional is dereferenced without a check.
Lang lang_of(std::string_view code) { return *Lang::from_code(code); }

// Makes a language current for one test and English again after it.
class Current {
 public:
  explicit Current(std::string_view code) { i18n::set_current(lang_of(code)); }
  // Goes back to English, not to the language that was current before, so these guards can't be
  // nested to restore an outer one.
  ~Current() { i18n::set_current(Lang::english()); }
};

}  // namespace

TEST(Translate, PlainAndContextLookups) {
  const std::string_view source = "A text no catalog has";
  EXPECT_EQ(i18n::tr(Lang::english(), source).data(), source.data());  // the argument itself
  EXPECT_EQ(i18n::tr(lang_of("de"), "Settings"), "Einstellungen");
  // A miss returns a view of the argument itself, so the caller has to keep the source text alive
  // as long as the result is used.
  EXPECT_EQ(i18n::tr(lang_of("de"), source).data(), source.data());
  EXPECT_EQ(i18n::tr_ctx(lang_of("de"), "column", "Installed"), "Lokal");
  EXPECT_EQ(i18n::tr_ctx(lang_of("de"), "filter", "Installed"), "Installiert");
  EXPECT_EQ(i18n::tr_ctx(lang_of("de"), "month", "Mar"), "März");
  // An unknown context, or a known one without this text, falls back to the plain entry, and only
  // then to the source text.
  EXPECT_EQ(i18n::tr_ctx(lang_of("de"), "no-such-context", "Settings"), "Einstellungen");
  EXPECT_EQ(i18n::tr_ctx(lang_of("de"), "month", "Settings"), "Einstellungen");
  EXPECT_EQ(i18n::tr_ctx(lang_of("de"), "column", source), source);
  EXPECT_EQ(i18n::tr(lang_of("de"), "Mar"), "Mar");  // only in a context
}

TEST(Translate, CurrentLanguage) {
  EXPECT_EQ(i18n::current(), Lang::english());
  EXPECT_EQ(i18n::t("Settings"), "Settings");
  {
    Current german("de");
    EXPECT_EQ(i18n::current()->code, "de");
    EXPECT_EQ(i18n::t("Settings"), "Einstellungen");
    // A change made inside the scope is undone too, because the guard sets English whatever is
    // current when it ends.
    i18n::set_current(lang_of("ja"));
    EXPECT_EQ(i18n::t("Settings"), "設定");
  }
  EXPECT_EQ(i18n::t("Settings"), "Settings");
}

TEST(Translate, PluralForms) {
  const char* one = "{n} day ago";
  const char* other = "{n} days ago";
  struct Case {
    const char* code;
    std::uint64_t n;
    std::string want;
  };
  // The language's rule picks the form and {n} is then filled in. Russian 21 takes form 0 and 111
  // takes form 2, French treats 0 as singular, and Japanese has one form for all counts.
  const Case cases[] = {
      {"ru", 1, "1 день назад"},     {"ru", 2, "2 дня назад"},     {"ru", 5, "5 дней назад"},
      {"ru", 21, "21 день назад"},   {"ru", 22, "22 дня назад"},   {"ru", 25, "25 дней назад"},
      {"ru", 111, "111 дней назад"}, {"pl", 1, "1 dzień temu"},     {"pl", 22, "22 dni temu"},
      {"cs", 1, "před 1 dnem"},      {"cs", 5, "před 5 dny"},       {"de", 1, "vor 1 Tag"},
      {"de", 1000, "vor 1000 Tagen"}, {"fr", 0, "il y a 0 jour"},   {"ja", 1, "1 日前"},
      {"ja", 7, "7 日前"},            {"en", 0, "0 days ago"},       {"en", 1, "1 day ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::trn(lang_of(c.code), c.n, one, other), c.want) << c.code << " " << c.n;
  // A pair the catalog lacks follows the English rule in every language; other placeholders stay.
  EXPECT_EQ(i18n::trn(lang_of("ru"), 1, "{n} file in {dir}", "{n} files in {dir}"), "1 file in {dir}");
  // 21 tells the two rules apart: the Russian rule would pick the first form, the English one
  // gives "files".
  EXPECT_EQ(i18n::trn(lang_of("ru"), 21, "{n} file in {dir}", "{n} files in {dir}"), "21 files in {dir}");
}

TEST(Translate, FillingPlaceholders) {
  struct Case {
    std::string text;
    std::vector<i18n::Arg> args;
    std::string want;
  };
  // A placeholder begins at the last "{" before a "}", so an earlier brace stays as text: in
  // "{na{v}}" only {v} is replaced, which leaves "{na1}". A name without a value keeps its braces.
  const Case cases[] = {
      {"Update to {v}", {{"v", "1.2"}}, "Update to 1.2"},
      {"Update to {v}", {}, "Update to {v}"},
      {"{a} and {b}", {{"b", "B"}}, "{a} and B"},
      {"{{v}}", {{"v", "1"}}, "{1}"},
      {"open { never closed {v}", {{"v", "1"}}, "open { never closed 1"},
      {"tail {", {}, "tail {"},
      {"{v}{v}", {{"v", "x"}, {"v", "y"}}, "xx"},     // the first pair of a name wins
      {"{v}", {{"v", "{w}"}, {"w", "no"}}, "{w}"},    // values are not scanned again
      {"{}", {{"", "empty"}}, "empty"},
      {"{na{v}}", {{"v", "1"}}, "{na1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::fmt(c.text, c.args), c.want) << c.text;
}

// The order of the templates matters for the long text below: the short pattern matches it too,
// and would take everything from "2.1.0" to the closing bracket as the version.
TEST(Translate, MessagesByExactTextThenHeaviestTemplate) {
  const Lang de = lang_of("de");
  EXPECT_EQ(i18n::message(de, "Download cancelled"), "Download abgebrochen");
  EXPECT_EQ(i18n::message(de, "{name} updated to {version}"), "{name} auf {version} aktualisiert");  // exact
  EXPECT_EQ(i18n::message(de, "Tovik Writer updated to 2.1.0"), "Tovik Writer auf 2.1.0 aktualisiert");
  // The longer pattern wins over the shorter one that also matches.
  EXPECT_EQ(i18n::message(de, "Tovik Writer updated to 2.1.0 (this release publishes no checksum, so only its size "
                              "was checked)"),
            "Tovik Writer auf 2.1.0 aktualisiert (diese Version veröffentlicht keine Prüfsumme, daher wurde nur die "
            "Größe geprüft)");
  // A placeholder never matches an empty text; a capture ends at the first occurrence of what follows.
  EXPECT_EQ(i18n::message(de, " updated to 2.1.0"), " updated to 2.1.0");
  EXPECT_EQ(i18n::message(de, "Writer updated to "), "Writer updated to ");
  // {name} stops at the first " updated to " and captures "A". {version} has nothing after it, so
  // it takes the whole rest, "B updated to C".
  EXPECT_EQ(i18n::message(de, "A updated to B updated to C"), "A auf B updated to C aktualisiert");
  EXPECT_EQ(i18n::message(de, "Something else entirely"), "Something else entirely");
  EXPECT_EQ(i18n::message(Lang::english(), "Tovik Writer updated to 2.1.0"), "Tovik Writer updated to 2.1.0");
}

TEST(Translate, MemoisedMessageFollowsTheCurrentLanguage) {
  const std::string text = "Download cancelled";
  // Asks in English first, so that a remembered result exists when the language changes. A memo
  // keyed by the text alone would return this English text in the next check.
  EXPECT_EQ(i18n::msg(text), text);
  Current german("de");
  EXPECT_EQ(i18n::msg(text), "Download abgebrochen");
  // The repeated call, with the same text and language, has to give the same result as the first.
  EXPECT_EQ(i18n::msg(text), "Download abgebrochen");
  EXPECT_EQ(i18n::msg("Tovik Calc updated to 3"), "Tovik Calc auf 3 aktualisiert");
  // Switches between two languages that both have a translation, so a German result that was still
  // remembered would show up here.
  i18n::set_current(lang_of("pl"));
  EXPECT_EQ(i18n::msg(text), "Pobieranie anulowane");
}
