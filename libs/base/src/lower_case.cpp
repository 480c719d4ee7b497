// Full Unicode lower-casing through ICU's common library (its built-in case tables, no data
// files), on Windows as on Linux: the system's own mappings differ by system (LCMapStringEx has
// no final sigma, nor the root locale's dotted capital I), and names folded here are compared
// across systems.
#include "base/lower_case.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/ascii.hpp"

namespace base {

std::string lower_case(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return ascii::to_lower(text);
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace base
