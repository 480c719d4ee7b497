#pragma once
// Translation catalogs: the text format, its parser and the parsed form.
//
// A catalog is UTF-8 text, one entry a line: context, TAB, English source, TAB, translation.
// Lines that are empty once trailing white space is gone, and lines starting with "#", are
// skipped. The context says where an entry goes: empty for a plain text, "@id" for a command id,
// "@plural" for "one|other" pairs, "@msg" for backend messages (those with "{...}" also become
// templates), any other word for a text of that context.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelvanor_launcher_ui::i18n::catalog {

// Lets maps keyed by std::string be searched with a string_view, without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextKeyed = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextMap = TextKeyed<std::string>;

// A message pattern: literals around placeholders, literals.size() == names.size() + 1.
struct Template {
  std::vector<std::string> literals;
  std::vector<std::string> names;
  std::string translation;

  // The byte length of all literals; heavier templates are tried first.
  std::size_t weight() const;
  // Splits a source at its {name} placeholders; none when a "{" has no "}" after it or two
  // placeholders touch.
  static std::optional<Template> build(std::string_view source, std::string translation);
  bool operator==(const Template&) const = default;
};

struct Catalog {
  TextMap plain_map;                             // source -> translation
  TextMap ids;                                   // command id -> translation
  TextKeyed<std::vector<std::string>> plurals;   // "one|other" -> 1 to 3 forms
  TextMap messages;                              // exact backend message -> translation
  std::vector<Template> templates;               // heaviest first, catalog order within a weight
  TextKeyed<TextMap> contexts;                   // context word -> source -> translation

  // Never fails: bad lines are logged as warnings (target zelvanor_launcher_ui::i18n::catalog)
  // and skipped, a repeated key takes the later line.
  static Catalog parse(std::string_view text);

  std::optional<std::string_view> plain(std::string_view source) const;
};

// Backslash n, t and backslash become a line feed, a TAB and one backslash; any other backslash
// stays with what follows it.
std::string unescape(std::string_view field);

}  // namespace zelvanor_launcher_ui::i18n::catalog
