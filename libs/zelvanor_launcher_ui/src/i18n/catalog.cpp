/*
 * Turns tab-separated catalog text into lookup tables for translations. Each line gives a context,
 * a source and a translation, and the context decides which map receives the pair. Message sources
 * with placeholders are also compiled into templates, ordered so that the more specific ones come
 * first. A malformed line is logged and skipped, and the rest of the catalog still loads. At the
 * end, LangInfo::catalog parses a language's text on first use and hands out the same parsed
 * catalog from then on.
 */
#include <algorithm>
#include <mutex>

#include "tovik_notation/notation.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_ui/i18n_catalog.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"

namespace zelvanor_launcher_ui::i18n::catalog {

namespace log = base::log;
namespace utf8 = base::utf8;
constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::i18n::catalog";

namespace {

constexpr std::size_t MAX_PLURAL_FORMS = 3;

// Keeps empty pieces and returns at least one: "a||b" gives "a", "" and "b", and empty text gives
// one empty piece. The views point into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t p = s.find(sep);
    out.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return out;
    s.remove_prefix(p + 1);
  }
}

// Inserts or replaces; a replaced key is reported with the line that replaced it.
template <class Map, class V>
void put(Map& map, std::string key, V value, std::size_t line, std::string_view context) {
  // try_emplace leaves its arguments unmoved when the key exists, so value is still intact for the
  // assignment below. The later line wins.
  auto [it, fresh] = map.try_emplace(std::move(key), std::move(value));
  if (fresh) return;
  log::warn(LOG_TARGET, "i18n catalog: line {}: duplicate key {} {}", line, tovik_notation::quote_lossy(context),
            tovik_notation::quote_lossy(it->first));
  it->second = std::move(value);
}

}  // namespace

// Knows \n, \t and \\. An unknown escape keeps its backslash, as does a lone one at the end, so no
// input is rejected or loses characters.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\' || i + 1 == field.size()) {
      out.push_back(c);
      continue;
    }
    const char e = field[++i];
    if (e == 'n') {
      out.push_back('\n');
    } else if (e == 't') {
      out.push_back('\t');
    } else if (e == '\\') {
      out.push_back('\\');
    } else {
      out.push_back('\\');
      out.push_back(e);
    }
  }
  return out;
}

// Amount of fixed text in the pattern, used by parse as the measure of how specific a template is.
std::size_t Template::weight() const {
  std::size_t w = 0;
  for (const auto& l : literals) w += l.size();
  return w;
}

// Cuts the source at its placeholders, leaving one literal more than there are names: "Hi {a},
// {b}!" gives "Hi ", ", " and "!" with names a and b. An opening brace that is never closed gives
// none.
std::optional<Template> Template::build(std::string_view source, std::string translation) {
  Template t;
  std::string_view rest = source;
  while (true) {
    const std::size_t open = rest.find('{');
    if (open == std::string_view::npos) {
      t.literals.emplace_back(rest);
      break;
    }
    const std::size_t close = rest.find('}', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    t.literals.emplace_back(rest.substr(0, open));
    t.names.emplace_back(rest.substr(open + 1, close - open - 1));
    rest.remove_prefix(close + 1);
  }
  // Touching placeholders could split their captures anywhere.
  for (std::size_t i = 1; i + 1 < t.literals.size(); ++i) {
    if (t.literals[i].empty()) return std::nullopt;
  }
  t.translation = std::move(translation);
  return t;
}

Catalog Catalog::parse(std::string_view text) {
  Catalog c;
  std::size_t line_no = 0;
  for (std::string_view line : split(text, '\n')) {
    ++line_no;
    line = utf8::trim_end(line);
    if (line.empty() || line.front() == '#') continue;
    const auto fields = split(line, '\t');
    if (fields.size() != 3) {
      log::warn(LOG_TARGET, "i18n catalog: line {}: expected 3 tab-separated fields, got {}", line_no, fields.size());
      continue;
    }
    // Unescaping has to follow the split on tabs; done earlier, an escaped tab inside a field
    // would count as a separator.
    std::string context = unescape(fields[0]);
    std::string source = unescape(fields[1]);
    std::string translation = unescape(fields[2]);
    if (context.empty()) {
      put(c.plain_map, std::move(source), std::move(translation), line_no, context);
    } else if (context == "@id") {
      put(c.ids, std::move(source), std::move(translation), line_no, context);
    } else if (context == "@plural") {
      std::vector<std::string> forms;
      for (std::string_view f : split(translation, '|')) forms.emplace_back(f);
      // Only the upper bound needs a test, since split returns at least one piece.
      if (forms.size() > MAX_PLURAL_FORMS) {
        log::warn(LOG_TARGET, "i18n catalog: line {}: @plural expects 1 to 3 forms separated by '|', got {}", line_no,
                  forms.size());
        continue;
      }
      put(c.plurals, std::move(source), std::move(forms), line_no, context);
    } else if (context == "@msg") {
      // The template takes copies, because the same pair also goes into messages below. That
      // happens even when no template could be built, so the source can still be found by its
      // exact text.
      if (source.find('{') != std::string::npos) {
        if (auto tmpl = Template::build(source, translation)) {
          c.templates.push_back(std::move(*tmpl));
        } else {
          log::warn(LOG_TARGET, "i18n catalog: line {}: @msg template can't be matched: {}", line_no,
                    tovik_notation::quote_lossy(source));
        }
      }
      put(c.messages, std::move(source), std::move(translation), line_no, context);
    } else {
      auto& inner = c.contexts[context];
      put(inner, std::move(source), std::move(translation), line_no, context);
    }
  }
  // "File {name} saved" weighs 11 and comes before "{name} saved" with 6, which could otherwise
  // capture the same message first. Equal weights stay in catalog order.
  std::stable_sort(c.templates.begin(), c.templates.end(),
                   [](const Template& a, const Template& b) { return a.weight() > b.weight(); });
  return c;
}

// The view points into the map, so it is good only while this catalog exists and the entry is
// unchanged.
std::optional<std::string_view> Catalog::plain(std::string_view source) const {
  const auto it = plain_map.find(source);
  if (it == plain_map.end()) return std::nullopt;
  return it->second;
}

}  // namespace zelvanor_launcher_ui::i18n::catalog

namespace zelvanor_launcher_ui::i18n::lang {

const catalog::Catalog& LangInfo::catalog() const {
  // One cell per language, parsed by the first caller while the others wait.
  struct Cell {
    std::once_flag once;
    catalog::Catalog parsed;
  };
  // Never destroyed: threads still translating while the process exits keep valid catalogs.
  static Cell* const cells = new Cell[std::tuple_size_v<decltype(LANGUAGES)>];
  // The cell is found by this object's position in LANGUAGES, so call it on an element of that
  // array; a copied LangInfo would give a meaningless index.
  Cell& cell = cells[static_cast<std::size_t>(this - LANGUAGES.data())];
  // If parsing throws, the flag stays unset and the next caller tries again.
  std::call_once(cell.once, [&] { cell.parsed = catalog::Catalog::parse(catalog_text); });
  return cell.parsed;
}

}  // namespace zelvanor_launcher_ui::i18n::lang
