/*
 * Checks the translation catalog in two steps: text handed to Catalog::parse is compared with the
 * maps and templates it builds, then the embedded catalogs are checked through the language table.
 * A line has three tab-separated fields: context, source and translation. The context decides
 * where an entry lands: empty for plain texts, a marker for plurals, messages or ids, or another
 * word for a named context. Rejected or repeated lines show up as log warnings, which the tests
 * read back through a log capture.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>

#include "base/log.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"

namespace i18n = zelvanor_launcher_ui::i18n;
using i18n::catalog::Catalog;
using i18n::catalog::Template;

namespace {

namespace log = base::log;

// Filters the capture by level and log target, so that unrelated output can't disturb a
// comparison. Callers compare the whole vector, which makes the order of the warnings part of what
// is tested.
std::vector<std::string> warnings(const log::Capture& c) {
  return c.messages(log::Level::Warn, "zelvanor_launcher_ui::i18n::catalog");
}

}  // namespace

TEST(Catalog, ParsesEachContextKind) {
  // The capture is created before parse, since the warnings to be read back are logged while
  // parsing runs.
  log::Capture capture;
  const Catalog c = Catalog::parse(
      "# header\r\n"
      "\r\n"
      "\tSettings\tEinstellungen  \t\r\n"  // trailing blanks and tabs go first
      "month\tMar\tMärz\r\n"
      "column\tInstalled\tLokal\r\n"
      "@plural\t{n} day ago|{n} days ago\tvor {n} Tag|vor {n} Tagen\r\n"
      "@plural\t{n} x|{n} xs\ta||c\r\n"
      "@plural\tone|other\tsingle\r\n"
      "@msg\tDownload cancelled\tDownload abgebrochen\r\n"
      "@msg\t{name} updated to {version}\t{name} auf {version} aktualisiert\r\n"
      "@id\tview.grid\tRaster\r\n"
      "@ID\tSettings\tcontext word, not a marker\r\n"
      "\tLine\\nbreak\tZeilen\\numbruch\u3000");  // no final line break; U+3000 is white space
  // No warning also means that a plural entry with an empty middle form, or with one form for a
  // two-part key, counts as well formed.
  EXPECT_TRUE(warnings(capture).empty());
  EXPECT_EQ(c.plain("Settings"), "Einstellungen");
  EXPECT_EQ(c.plain("Line\nbreak"), "Zeilen\numbruch");
  EXPECT_EQ(c.contexts.at("month").at("Mar"), "März");
  EXPECT_EQ(c.contexts.at("column").at("Installed"), "Lokal");
  // Markers are matched with their case: "@ID" is stored as an ordinary context, while "@id" fills
  // the ids map.
  EXPECT_EQ(c.contexts.at("@ID").at("Settings"), "context word, not a marker");
  // Splitting at "|" keeps empty pieces: "a||c" gives three forms with an empty one in the middle,
  // so the later form keeps its index 2 for the plural rule.
  EXPECT_EQ(c.plurals.at("{n} x|{n} xs"), (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(c.plurals.at("one|other"), (std::vector<std::string>{"single"}));
  // Both @msg lines are stored under their exact source text, but only the one with placeholders
  // also becomes a template, hence two messages and one template.
  EXPECT_EQ(c.messages.size(), 2u);
  ASSERT_EQ(c.templates.size(), 1u);
  // Literals surround the names, so there is one more literal than names. A pattern that starts
  // and ends with a placeholder has an empty literal at each end: "", name, " updated to ",
  // version, "".
  EXPECT_EQ(c.templates[0].literals, (std::vector<std::string>{"", " updated to ", ""}));
  EXPECT_EQ(c.templates[0].names, (std::vector<std::string>{"name", "version"}));
  EXPECT_EQ(c.ids.at("view.grid"), "Raster");
  // An entry with a context stays out of the plain map, so a lookup without the context can't
  // return the month name by accident.
  EXPECT_FALSE(c.plain("Mar"));
}

// Line numbers start at 1 and include comment lines, so they agree with an editor. A bad line
// costs at most its own entry and parsing goes on.
TEST(Catalog, WarnsWithLineNumbersAndKeepsTheRest) {
  log::Capture capture;
  const Catalog c = Catalog::parse(
      "# 1\n"
      "\tNo translation\t\n"                   // 2: the trailing TAB is trimmed away
      "\ta\tb\tc\n"                            // 3
      "  # not a comment\n"                    // 4
      "@plural\tx|y\t1|2|3|4\n"                // 5
      "@msg\t{a}{b} touching\tT\n"             // 6
      "@msg\tunclosed {name\tU\n"              // 7
      "\tSame\tfirst\n"                        // 8
      "\tSame\tsecond\n"                       // 9
      "@msg\t{}\tempty name\n"                 // 10
      "ctx\t\"q\\\\\"\tone\n"                  // 11
      "ctx\t\"q\\\\\"\ttwo\n");                // 12
  EXPECT_EQ(warnings(capture), (std::vector<std::string>{
                                   "i18n catalog: line 2: expected 3 tab-separated fields, got 2",
                                   "i18n catalog: line 3: expected 3 tab-separated fields, got 4",
                                   "i18n catalog: line 4: expected 3 tab-separated fields, got 1",
                                   "i18n catalog: line 5: @plural expects 1 to 3 forms separated by '|', got 4",
                                   "i18n catalog: line 6: @msg template can't be matched: \"{a}{b} touching\"",
                                   "i18n catalog: line 7: @msg template can't be matched: \"unclosed {name\"",
                                   "i18n catalog: line 9: duplicate key \"\" \"Same\"",
                                   "i18n catalog: line 12: duplicate key \"ctx\" \"\\\"q\\\\\\\"\"",
                               }));
  // A plural entry with too many forms is dropped whole, not cut down to three.
  EXPECT_FALSE(c.plurals.contains("x|y"));
  EXPECT_EQ(c.messages.at("{a}{b} touching"), "T");  // still found as an exact message
  EXPECT_EQ(c.messages.at("unclosed {name"), "U");
  // For a repeated key the later line replaces the earlier one, besides the warning.
  EXPECT_EQ(c.plain("Same"), "second");
  EXPECT_EQ(c.contexts.at("ctx").at("\"q\\\""), "two");
  ASSERT_EQ(c.templates.size(), 1u);
  EXPECT_EQ(c.templates[0].names, (std::vector<std::string>{""}));
  EXPECT_EQ(c.templates[0].literals, (std::vector<std::string>{"", ""}));
}

TEST(Catalog, Unescape) {
  // Unescaping is one pass from left to right: in \\n the first two characters become a single
  // backslash and the n stays a letter, so no line break appears. An unknown escape and a lone
  // backslash at the end are kept as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"a\\nb", "a\nb"}, {"\\t", "\t"}, {"\\\\n", "\\n"}, {"\\q", "\\q"}, {"end\\", "end\\"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(i18n::catalog::unescape(in), out) << in;
}

// Weight is the length of a template's literal text, with placeholders not counted. Matching
// relies on this order, so that a more specific pattern is tried before a looser one. Among equal
// weights the catalog's own order holds, and a repeated pattern stays in the list behind its first
// copy.
TEST(Catalog, TemplatesHeaviestFirstStableWithinAWeight) {
  log::Capture capture;
  const Catalog c = Catalog::parse(
      "@msg\t{a} bb {b}\tfirst of weight 4\n"
      "@msg\t{x} was removed\tlight\n"
      "@msg\t{a} cc {b}\tsecond of weight 4\n"
      "@msg\t{name} updated to {version} (this release publishes no checksum, so only its size was checked)\theavy\n"
      "@msg\t{a} bb {b}\tduplicate template\n");
  std::vector<std::string> order;
  for (const Template& t : c.templates) order.push_back(t.translation);
  EXPECT_EQ(order, (std::vector<std::string>{"heavy", "light", "first of weight 4", "second of weight 4",
                                             "duplicate template"}));
  // " updated to " has 12 characters and the bracketed tail with its leading space has 67, which
  // makes 79.
  EXPECT_EQ(c.templates[0].weight(), 79u);
}

TEST(Catalog, EachLanguageIsParsedOncePerProcess) {
  const i18n::LangInfo& german = i18n::LANGUAGES[3];
  const Catalog* seen[4] = {};
  std::vector<std::thread> threads;
  // Capturing slot by reference refers to the array element itself, not to the loop variable, so
  // the thread may still write to it after the iteration ends. Each thread has its own element,
  // and the joins come before the array is read.
  for (auto& slot : seen) threads.emplace_back([&] { slot = &german.catalog(); });
  for (auto& t : threads) t.join();
  for (const Catalog* c : seen) EXPECT_EQ(c, seen[0]);
  EXPECT_EQ(seen[0]->plain("Settings"), "Einstellungen");
  const Catalog& english = i18n::LANGUAGES[0].catalog();
  // English is the source language, so its catalog has nothing to look up and texts pass through
  // unchanged.
  EXPECT_TRUE(english.plain_map.empty() && english.templates.empty() && english.contexts.empty());
}

// The toasts pass the backend's outcome texts through `message`: each kind of text must find its
// own entry among the embedded templates, and a text that none covers stays as it is.
TEST(Catalog, EmbeddedMessagesPickTheirOwnTemplate) {
  const i18n::Lang german(i18n::LANGUAGES[3]);
  const i18n::Lang czech(*i18n::Lang::from_code("cs"));
  // The "access denied" row shows that captured text is copied into the translation as it came,
  // without being translated itself.
  const std::tuple<i18n::Lang, std::string, std::string> cases[] = {
      {german, "Orvo updated to 1.3.0", "Orvo auf 1.3.0 aktualisiert"},
      {german, "Orvo installed: 1.3.0", "Orvo installiert: 1.3.0"},
      {german, "Benlo was removed", "Benlo wurde entfernt"},
      {german, "Install cancelled. The download is kept for the next try.",
       "Installation abgebrochen. Der Download bleibt für den nächsten Versuch erhalten."},
      {german, "Couldn't change the login item: access denied",
       "Der Anmeldestart konnte nicht geändert werden: access denied"},
      {czech, "Wefta updated to 2.0.0-beta.1", "Wefta: aktualizováno na verzi 2.0.0-beta.1"},
      {czech, "Download cancelled", "Stahování zrušeno"},
      {german, "Orvo isn't installed", "Orvo isn't installed"},  // no entry: shown as it came
  };
  for (const auto& [lang, text, expected] : cases) EXPECT_EQ(i18n::message(lang, text), expected) << text;
}
