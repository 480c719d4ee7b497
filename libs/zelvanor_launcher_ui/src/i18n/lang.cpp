/*
 * Holds the table of supported languages with their plural rules, and the ways to arrive at one of
 * them. from_code wants an exact code, while lang_from_tag accepts the looser tags that systems
 * report, reduces them and then asks from_code. for_picker orders the same table for display,
 * using a key in which accents are folded away. No result from a lookup means that the language
 * isn't supported, and the choice of a fallback is left to the caller.
 */
#include <algorithm>
#include <string>

#include "embedded_catalogs.hpp"
#include "base/ascii.hpp"
#include "base/lower_case.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"

namespace zelvanor_launcher_ui::i18n::lang {

namespace ascii = base::ascii;
namespace utf8 = base::utf8;
namespace embedded = zelvanor_launcher_ui::i18n::embedded;

// The plural functions return a zero-based form index, which must stay below the form count given
// beside the function in LANGUAGES.
std::size_t plural_none(std::uint64_t) { return 0; }
std::size_t plural_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }
// Zero takes the singular form here, unlike in plural_one_other.
std::size_t plural_zero_one(std::uint64_t n) { return n <= 1 ? 0 : 1; }
// Looks at the whole number, not its last digit: 3 gives 1, but 0, 5 and 22 give 2.
std::size_t plural_czech(std::uint64_t n) {
  if (n == 1) return 0;
  return n >= 2 && n <= 4 ? 1 : 2;
}
// Only 1 itself is singular, so 21 gives 2. Endings 2 to 4 give 1 except in the teens: 22 gives 1
// and 12 gives 2.
std::size_t plural_polish(std::uint64_t n) {
  if (n == 1) return 0;
  const std::uint64_t d = n % 10, h = n % 100;
  return d >= 2 && d <= 4 && (h < 12 || h > 14) ? 1 : 2;
}
std::size_t plural_east_slavic(std::uint64_t n) {
  const std::uint64_t d = n % 10, h = n % 100;
  // The teens must be ruled out before the last digit is looked at: 21 gives 0 and 22 gives 1, but
  // 11 and 112 give 2.
  if (h >= 11 && h <= 14) return 2;
  if (d == 1) return 0;
  return d >= 2 && d <= 4 ? 1 : 2;
}

// A new language needs the array size raised as well as a row. LangInfo::catalog uses an element's
// position as its cache index. Being constinit, the table is ready before any dynamic initialiser
// runs.
constinit const std::array<LangInfo, 11> LANGUAGES = {{
    {"en", "English", "English", "", 2, plural_one_other, Script::Other},
    {"ru", "Русский", "Russian", embedded::ru, 3, plural_east_slavic, Script::Other},
    {"zh-CN", "简体中文", "Simplified Chinese", embedded::zh_CN, 1, plural_none, Script::Chinese},
    {"de", "Deutsch", "German", embedded::de, 2, plural_one_other, Script::Other},
    {"fr", "Français", "French", embedded::fr, 2, plural_zero_one, Script::Other},
    {"pt-BR", "Português (Brasil)", "Portuguese (Brazil)", embedded::pt_BR, 2, plural_one_other, Script::Other},
    {"es", "Español", "Spanish", embedded::es, 2, plural_one_other, Script::Other},
    {"cs", "Čeština", "Czech", embedded::cs, 3, plural_czech, Script::Other},
    {"pl", "Polski", "Polish", embedded::pl, 3, plural_polish, Script::Other},
    {"hu", "Magyar", "Hungarian", embedded::hu, 2, plural_one_other, Script::Other},
    {"ja", "日本語", "Japanese", embedded::ja, 1, plural_none, Script::Japanese},
}};

// Ignores ASCII case but compares the complete code: "PT-br" is found, "pt" alone is not.
std::optional<Lang> Lang::from_code(std::string_view code) {
  for (const LangInfo& info : LANGUAGES) {
    if (ascii::iequals(info.code, code)) return Lang(info);
  }
  return std::nullopt;
}

namespace {

// The plain letter a lower-case accented Latin letter sorts as; the rest stay themselves.
char32_t fold(char32_t c) {
  struct Range {
    char32_t from, to;
    char letter;
  };
  static constexpr Range TABLE[] = {
      {0xE0, 0xE5, 'a'},     {0x101, 0x101, 'a'},   {0x103, 0x103, 'a'},   {0x105, 0x105, 'a'},
      {0xE7, 0xE7, 'c'},     {0x107, 0x107, 'c'},   {0x10D, 0x10D, 'c'},   {0xE8, 0xEB, 'e'},
      {0x113, 0x113, 'e'},   {0x119, 0x119, 'e'},   {0x11B, 0x11B, 'e'},   {0x1EBF, 0x1EBF, 'e'},
      {0x1EC7, 0x1EC7, 'e'}, {0xEC, 0xEF, 'i'},     {0x12B, 0x12B, 'i'},   {0xF1, 0xF1, 'n'},
      {0x144, 0x144, 'n'},   {0x148, 0x148, 'n'},   {0xF2, 0xF6, 'o'},     {0xF8, 0xF8, 'o'},
      {0x151, 0x151, 'o'},   {0xF9, 0xFC, 'u'},     {0x16B, 0x16B, 'u'},   {0x16F, 0x16F, 'u'},
      {0x171, 0x171, 'u'},   {0xFD, 0xFD, 'y'},     {0xFF, 0xFF, 'y'},     {0x15B, 0x15B, 's'},
      {0x161, 0x161, 's'},   {0x17A, 0x17A, 'z'},   {0x17C, 0x17C, 'z'},   {0x17E, 0x17E, 'z'},
  };
  // Bounds are inclusive: U+00E9 falls within E8 to EB and becomes 'e'. The table has lower-case
  // letters only, so sort_key lowers the text first.
  for (const Range& r : TABLE) {
    if (c >= r.from && c <= r.to) return static_cast<char32_t>(r.letter);
  }
  return c;
}

// "Čeština" becomes "cestina" and sorts before "deutsch"; unfolded, its first letter would compare
// greater than 'z' and put it after the Latin names.
std::string sort_key(std::string_view native) {
  const std::string lower = base::lower_case(native);  // full Unicode mapping
  std::string key;
  std::size_t pos = 0;
  while (const auto c = utf8::next(lower, pos)) utf8::append(key, fold(*c));
  return key;
}

}  // namespace

// English leads the list and the rest follow by folded native name. Keys compare byte by byte,
// which for UTF-8 is code point order, so Cyrillic names come after Latin ones and Chinese and
// Japanese names last.
std::vector<Lang> Lang::for_picker() {
  struct Keyed {
    std::string key;
    Lang lang;
  };
  std::vector<Keyed> rest;
  for (const LangInfo& info : LANGUAGES) {
    if (info.code != "en") rest.push_back({sort_key(info.native), Lang(info)});
  }
  std::stable_sort(rest.begin(), rest.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<Lang> out{Lang::english()};
  for (const Keyed& k : rest) out.push_back(k.lang);
  return out;
}

// Accepts POSIX locale names and hyphenated language tags alike. None means that no catalog suits
// the tag, which lets detect_from move on to its next candidate.
std::optional<Lang> lang_from_tag(std::string_view tag) {
  constexpr std::size_t MAX_PART = 64;
  constexpr std::size_t MAX_SUBTAGS = 8;
  // Drops the encoding and modifier: "de_DE.UTF-8@euro" leaves "de_DE", which is then lowered to
  // "de-de".
  const std::size_t cut = tag.find_first_of("@.");
  const std::string_view part = tag.substr(0, cut);
  if (part.size() > MAX_PART) return std::nullopt;
  std::string lowered = ascii::to_lower(part);
  std::replace(lowered.begin(), lowered.end(), '_', '-');

  std::vector<std::string_view> subtags;
  std::string_view rest = lowered;
  // Empty pieces from doubled or leading separators are skipped, and subtags beyond the eighth are
  // ignored.
  while (!rest.empty() && subtags.size() < MAX_SUBTAGS) {
    const std::size_t dash = rest.find('-');
    const std::string_view piece = rest.substr(0, dash);
    if (!piece.empty()) subtags.push_back(piece);
    rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
  }
  if (subtags.empty()) return std::nullopt;

  const std::string_view primary = subtags.front();
  auto has = [&](std::string_view s) { return std::find(subtags.begin(), subtags.end(), s) != subtags.end(); };
  if (primary == "c" || primary == "posix") return Lang::english();
  // Portuguese of any region gets the Brazilian catalog. The general search below would miss it,
  // since the table has no bare "pt".
  if (primary == "pt") return Lang::from_code("pt-BR");
  if (primary == "zh") {
    // An explicit traditional script outranks the region, so "zh-Hant-CN" gives none. Bare "zh"
    // counts as simplified.
    if (has("hant")) return std::nullopt;
    if (has("hans") || subtags.size() == 1 || has("cn") || has("sg")) return Lang::from_code("zh-CN");
    return std::nullopt;  // Taiwan, Hong Kong, Macau: traditional script, which no catalog has
  }
  // Candidates longest first: de-de-1996, de-de, de.
  for (std::size_t k = subtags.size(); k >= 1; --k) {
    std::string candidate(subtags.front());
    for (std::size_t i = 1; i < k; ++i) {
      candidate += '-';
      candidate += subtags[i];
    }
    // from_code matches complete codes, so "es-mx" fails with two subtags and succeeds as "es"
    // with one.
    if (auto found = Lang::from_code(candidate)) return found;
  }
  return std::nullopt;
}

}  // namespace zelvanor_launcher_ui::i18n::lang
