// Checks the embedded catalogs: they parse without a warning, give each plural text as many forms
// as the language has, keep every placeholder, and are UTF-8 with CRLF line ends. Then fails on
// every text that the sources of libs/ and apps/ look up (t, tr, tr_ctx, trn, msg with literal
// texts) and a catalog lacks. Texts looked up through a variable are not seen in the sources:
// those of the catalog rows and capabilities are taken from the code, the window's from
// window_texts.tsv beside this file, which lists every English text of the window and dialogs.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "testsupport/testsupport.hpp"
#include "tovik_notation/notation.hpp"
#include "tovik_window/context.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zl_paths.hpp"

namespace fs = std::filesystem;
namespace i18n = zelvanor_launcher_ui::i18n;
using i18n::catalog::Catalog;

namespace {

namespace log = base::log;

std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.emplace(text.substr(open + 1, close - open - 1));
  }
  return out;
}

// ---- the lookups written in the sources ----

struct Lookup {
  std::string function;
  std::vector<std::optional<std::string>> args;  // a literal text, or none for any other expression
  std::string where;
};

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads a string literal at `i` ("..." or R"d(...)d", with a u8 prefix already passed); false if
// there is none.
bool read_literal(std::string_view src, std::size_t& i, std::string& out) {
  if (src.compare(i, 2, "R\"") == 0) {
    const std::size_t open = src.find('(', i + 2);
    if (open == std::string_view::npos) return false;
    const std::string close = ")" + std::string(src.substr(i + 2, open - i - 2)) + "\"";
    const std::size_t end = src.find(close, open + 1);
    if (end == std::string_view::npos) return false;
    out.append(src.substr(open + 1, end - open - 1));
    i = end + close.size();
    return true;
  }
  if (i >= src.size() || src[i] != '"') return false;
  for (++i; i < src.size() && src[i] != '"'; ++i) {
    if (src[i] != '\\' || i + 1 >= src.size()) {
      out.push_back(src[i]);
      continue;
    }
    const char e = src[++i];
    out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
  }
  ++i;
  return true;
}

void skip_blank(std::string_view src, std::size_t& i) {
  while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i]))) ++i;
}

// The arguments of a call whose "(" is at `i`; literal-only arguments are decoded.
std::vector<std::optional<std::string>> arguments(std::string_view src, std::size_t i) {
  std::vector<std::optional<std::string>> args;
  ++i;
  while (i < src.size()) {
    skip_blank(src, i);
    std::string text;
    bool literal = false;
    while (true) {  // adjacent literals join
      if (src.compare(i, 2, "u8") == 0 && i + 2 < src.size() && (src[i + 2] == '"' || src[i + 2] == 'R')) i += 2;
      if (!read_literal(src, i, text)) break;
      literal = true;
      skip_blank(src, i);
    }
    int depth = 0;
    bool other = false;
    for (; i < src.size(); ++i) {
      const char c = src[i];
      if (depth == 0 && (c == ',' || c == ')')) break;
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') --depth;
      if (c == '"') {
        std::string ignored;
        read_literal(src, i, ignored);
        --i;
      }
      if (!std::isspace(static_cast<unsigned char>(c))) other = true;
    }
    args.push_back(literal && !other ? std::optional<std::string>(text) : std::nullopt);
    if (i >= src.size() || src[i] == ')') break;
    ++i;
  }
  return args;
}

std::vector<Lookup> lookups_in(const fs::path& file, std::string_view src) {
  static const std::set<std::string_view> FUNCTIONS = {"t", "tr", "tr_ctx", "trn", "msg"};
  std::vector<Lookup> out;
  std::size_t line = 1;
  for (std::size_t i = 0; i < src.size();) {
    const char c = src[i];
    if (c == '\n') ++line;
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    if (src.compare(i, 2, "/*") == 0) {
      const std::size_t end = src.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? src.size() : end + 2;
      line += static_cast<std::size_t>(std::count(src.begin() + static_cast<long>(i), src.begin() + static_cast<long>(stop), '\n'));
      i = stop;
      continue;
    }
    if (c == '"' || src.compare(i, 2, "R\"") == 0) {
      const std::size_t start = i;
      std::string ignored;
      if (!read_literal(src, i, ignored)) i = start + 1;
      line += static_cast<std::size_t>(std::count(src.begin() + static_cast<long>(start), src.begin() + static_cast<long>(i), '\n'));
      continue;
    }
    if (!ident_char(c) || (i > 0 && ident_char(src[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < src.size() && ident_char(src[end])) ++end;
    const std::string_view name = src.substr(i, end - i);
    const bool member = i > 0 && (src[i - 1] == '.' || src[i - 1] == '>');
    std::size_t open = end;
    skip_blank(src, open);
    if (!member && FUNCTIONS.contains(name) && open < src.size() && src[open] == '(') {
      out.push_back({std::string(name), arguments(src, open), file.string() + ":" + std::to_string(line)});
    }
    i = end;
  }
  return out;
}

std::vector<Lookup> source_lookups() {
  std::vector<Lookup> all;
  for (const char* top : {"libs", "apps"}) {
    const fs::path root = fs::path(ZL_SOURCE_DIR) / top;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && it->path().filename() == "tests") {
        it.disable_recursion_pending();  // tests look up missing texts on purpose
        continue;
      }
      const std::string ext = it->path().extension().string();
      if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".cc")) continue;
      const std::string src = testsupport::read_file(it->path());
      for (auto& l : lookups_in(fs::relative(it->path(), ZL_SOURCE_DIR), src)) all.push_back(std::move(l));
    }
  }
  return all;
}

// The catalog key of a lookup with literal texts ("context" and source; "@plural" and
// "one|other"; "@msg" and the message), or none when the texts are not literals.
std::optional<std::pair<std::string, std::string>> key_of(const Lookup& l) {
  auto lit = [&](std::size_t k) { return k < l.args.size() ? l.args[k] : std::nullopt; };
  if (l.function == "t" && l.args.size() == 1 && lit(0)) return std::pair{std::string(), *lit(0)};
  if (l.function == "tr" && l.args.size() == 2 && lit(1)) return std::pair{std::string(), *lit(1)};
  if (l.function == "tr_ctx" && l.args.size() == 3 && lit(1) && lit(2)) return std::pair{*lit(1), *lit(2)};
  if (l.function == "trn" && l.args.size() == 4 && lit(2) && lit(3)) return std::pair{"@plural", *lit(2) + "|" + *lit(3)};
  if (l.function == "msg" && l.args.size() == 1 && lit(0)) return std::pair{"@msg", *lit(0)};
  return std::nullopt;
}

bool has(const Catalog& c, i18n::Lang lang, const std::pair<std::string, std::string>& key) {
  const auto& [context, source] = key;
  if (context.empty()) return c.plain(source).has_value();
  if (context == "@plural") return c.plurals.contains(source);
  if (context == "@msg") return c.messages.contains(source) || i18n::message(lang, source) != source;
  const auto ctx = c.contexts.find(context);
  return (ctx != c.contexts.end() && ctx->second.contains(source)) || c.plain(source).has_value();
}

using Key = std::pair<std::string, std::string>;  // context (or "@plural", "@msg") and source

// The key in its own kind: a context text must be in that context, not only among the plain texts.
bool has_exactly(const Catalog& c, const Key& key) {
  const auto& [context, source] = key;
  if (context.empty()) return c.plain(source).has_value();
  if (context == "@plural") return c.plurals.contains(source);
  if (context == "@msg") return c.messages.contains(source);
  const auto ctx = c.contexts.find(context);
  return ctx != c.contexts.end() && ctx->second.contains(source);
}

// Each key that some catalog lacks, with the codes of the languages that lack it.
template <class Has>
std::map<Key, std::vector<std::string>> missing_from_catalogs(const std::vector<Key>& keys, Has has_key) {
  std::map<Key, std::vector<std::string>> missing;
  for (const Key& key : keys) {
    for (const i18n::LangInfo& info : i18n::LANGUAGES) {
      if (info.code == "en") continue;
      const i18n::Lang lang(info);
      if (!has_key(lang->catalog(), lang, key)) missing[key].emplace_back(info.code);
    }
  }
  return missing;
}

std::string describe(const Key& key, const std::vector<std::string>& langs, std::string_view where) {
  std::string list;
  for (const auto& code : langs) list += (list.empty() ? "" : ",") + code;
  return (key.first.empty() ? "" : key.first + " ") + tovik_notation::quote_lossy(key.second) +
         (where.empty() ? "" : " (" + std::string(where) + ")") + " missing in " + list;
}

std::vector<Key> looked_up_keys(const std::vector<Lookup>& lookups, std::map<Key, std::string>* first_use = nullptr) {
  std::vector<Key> keys;
  for (const Lookup& l : lookups) {
    const auto key = key_of(l);
    if (!key) continue;
    if (first_use && !first_use->try_emplace(*key, l.where).second) continue;
    keys.push_back(*key);
  }
  return keys;
}

// The window's list: "context<TAB>source" lines; "#" starts a comment.
std::vector<Key> window_texts() {
  const std::string text = testsupport::read_file(fs::path(ZL_SOURCE_DIR) /
                                                  "libs/zelvanor_launcher_ui/tests/i18n/window_texts.tsv");
  std::vector<Key> keys;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) {
      ADD_FAILURE() << "window_texts.tsv: not context<TAB>source: " << tovik_notation::quote_lossy(line);
      continue;
    }
    keys.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return keys;
}

}  // namespace

TEST(CatalogLint, EmbeddedCatalogsAreClean) {
  for (const i18n::LangInfo& info : i18n::LANGUAGES) {
    SCOPED_TRACE(std::string(info.code));
    if (info.code == "en") {
      EXPECT_TRUE(info.catalog_text.empty());
      continue;
    }
    const std::string_view text = info.catalog_text;
    EXPECT_TRUE(base::utf8::valid(text));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.ends_with("\r\n"));
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
      ASSERT_TRUE(lf > 0 && text[lf - 1] == '\r') << "a line feed without CR at byte " << lf;
    }

    log::Capture capture;
    const Catalog c = Catalog::parse(text);
    EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{});

    for (const auto& [key, forms] : c.plurals) {
      EXPECT_EQ(forms.size(), info.plural_forms) << key;
      const std::string other = key.substr(key.find('|') + 1);
      for (const auto& form : forms) EXPECT_EQ(placeholders(form), placeholders(other)) << key << " -> " << form;
    }
    auto same_placeholders = [](const auto& map) {
      for (const auto& [source, translation] : map) EXPECT_EQ(placeholders(translation), placeholders(source)) << source;
    };
    same_placeholders(c.plain_map);
    same_placeholders(c.messages);
    for (const auto& [context, map] : c.contexts) same_placeholders(map);
  }
}

TEST(CatalogLint, EveryLookedUpTextIsInEveryCatalog) {
  std::map<Key, std::string> first_use;
  const std::vector<Key> keys = looked_up_keys(source_lookups(), &first_use);
  // The lookups of this component are seen, so the scan works.
  EXPECT_TRUE(first_use.contains({"", "Only when I ask"}));
  const auto missing = missing_from_catalogs(keys, has);
  for (const auto& [key, langs] : missing) ADD_FAILURE() << describe(key, langs, first_use[key]);
  std::cout << "catalog lint: " << keys.size() << " looked-up texts, " << missing.size() << " missing\n";
}

TEST(CatalogLint, TextsLookedUpThroughAVariableAreInEveryCatalog) {
  std::vector<Key> keys = window_texts();
  EXPECT_GT(keys.size(), 150u);  // the file was found and read
  // The reveal item shows the capability's label, the cards and rows each app's category with its
  // id as the context.
  using zelvanor_launcher_core::platform::Os;
  for (const Os os : {Os::Windows, Os::MacOs, Os::Linux, Os::FreeBsd}) {
    keys.emplace_back("", zelvanor_launcher_core::protocol::Capabilities::reveal_label_for(os));
  }
  for (const auto& app : zelvanor_launcher_core::catalog::TovikApp::all()) keys.emplace_back(app.id, app.category);
  const auto missing =
      missing_from_catalogs(keys, [](const Catalog& c, i18n::Lang, const Key& key) { return has_exactly(c, key); });
  for (const auto& [key, langs] : missing) ADD_FAILURE() << describe(key, langs, "");
}

// A character the baked fonts lack shows as a box, so every translation must draw in every family
// the window uses. A Chinese or Japanese character must lie in the glyph ranges the system face is
// baked with (the face itself is the system's: its search is cached per process, so not run here).
TEST(CatalogLint, EveryTranslatedCharacterIsInTheFonts) {
  static constexpr const char* FAMILIES[] = {"proportional", "medium", "semibold", "display", "mono", "mono-bold"};
  tovik_window::Context ctx;
  zelvanor_launcher_ui::theme::install_fonts(ctx, std::nullopt);
  for (const i18n::LangInfo& info : i18n::LANGUAGES) {
    if (info.code == "en") continue;
    SCOPED_TRACE(std::string(info.code));
    const i18n::Lang lang(info);
    const bool cjk = info.script != i18n::Script::Other;
    ImFontAtlas atlas;
    const ImWchar* cjk_ranges = info.script == i18n::Script::Japanese ? atlas.GetGlyphRangesJapanese()
                                                                      : atlas.GetGlyphRangesChineseSimplifiedCommon();
    auto in_cjk_ranges = [&](char32_t cp) {
      for (const ImWchar* r = cjk_ranges; r[0] != 0; r += 2) {
        if (cp >= r[0] && cp <= r[1]) return true;
      }
      return false;
    };
    std::vector<ImFont*> fonts;
    for (const char* family : FAMILIES) fonts.push_back(ctx.imgui_font({14, family}).first);

    const Catalog& c = lang->catalog();
    std::vector<std::string_view> texts;
    for (const auto& [k, v] : c.plain_map) texts.push_back(v);
    for (const auto& [k, v] : c.messages) texts.push_back(v);
    for (const auto& [ctx_word, map] : c.contexts) {
      for (const auto& [k, v] : map) texts.push_back(v);
    }
    for (const auto& [k, forms] : c.plurals) texts.insert(texts.end(), forms.begin(), forms.end());
    std::set<char32_t> lacking;
    for (const std::string_view text : texts) {
      for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = base::utf8::next_lossy(text, pos);
        if (cp < 0x20 || cp > 0xFFFF) continue;  // line breaks; ImGui 1.86 draws no plane beyond the first
        for (std::size_t f = 0; f < fonts.size(); ++f) {
          if (fonts[f]->FindGlyphNoFallback(static_cast<ImWchar>(cp)) != nullptr) continue;
          if (cjk && in_cjk_ranges(cp)) continue;
          if (lacking.insert(cp).second) {
            std::string ch;
            base::utf8::append(ch, cp);
            ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(cp) << std::dec << " "
                          << ch << " (in " << tovik_notation::quote_lossy(text) << ") is not in " << FAMILIES[f];
          }
        }
      }
    }
  }
}

TEST(CatalogLint, ReportsATextThatNoCatalogHolds) {
  const std::vector<Key> keys = looked_up_keys(lookups_in("x.cpp", R"cpp(
    auto a = t("Settings");
    auto b = t("A text no catalog holds");
    auto c = tr_ctx(lang, "orvo", "Documents");
    auto d = tr_ctx(lang, "no-such-context", "Settings");  // falls back to the plain text
    auto e = msg("Download cancelled");
    auto f = msg("Orvo updated to 1.2.3");  // a template covers it
    auto g = trn(lang, n, "{n} thing", "{n} things");
  )cpp"));
  const auto missing = missing_from_catalogs(keys, has);
  std::vector<Key> reported;
  for (const auto& [key, langs] : missing) {
    EXPECT_EQ(langs.size(), i18n::LANGUAGES.size() - 1) << key.second;
    reported.push_back(key);
  }
  EXPECT_EQ(reported, (std::vector<Key>{{"", "A text no catalog holds"}, {"@plural", "{n} thing|{n} things"}}));
  // In the window's list a context text must be in its own context.
  EXPECT_FALSE(has_exactly(i18n::LANGUAGES[1].catalog(), {"no-such-context", "Settings"}));
  EXPECT_TRUE(has_exactly(i18n::LANGUAGES[1].catalog(), {"column", "Version"}));
}

TEST(CatalogLint, SeesLookupsAsTheyAreWritten) {
  const std::string src = R"cpp(
    auto a = t("Plain");  // t("in a comment")
    auto b = i18n::tr(lang, "Two " "parts");
    auto c = tr_ctx(lang, "column", "Installed");
    auto d = trn(lang, n, "{n} app", "{n} apps");
    auto e = msg(text);
    auto f = obj.t("member");
    auto g = sort("not a lookup");
    auto h = t(R"(raw "quoted")");
    auto i = t(flag ? "a" : "b");
    /* t("block") */ auto j = msg("Download cancelled");
  )cpp";
  std::vector<std::string> keys;
  for (const Lookup& l : lookups_in("x.cpp", src)) {
    const auto key = key_of(l);
    keys.push_back(l.function + ":" + (key ? key->first + "|" + key->second : "?") + "@" + l.where);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "t:|Plain@x.cpp:2",
                      "tr:|Two parts@x.cpp:3",
                      "tr_ctx:column|Installed@x.cpp:4",
                      "trn:@plural|{n} app|{n} apps@x.cpp:5",
                      "msg:?@x.cpp:6",
                      "t:|raw \"quoted\"@x.cpp:9",
                      "t:?@x.cpp:10",
                      "msg:@msg|Download cancelled@x.cpp:11",
                  }));
}
