#include "store_format.hpp"

#include "tovik_notation/notation.hpp"

namespace tovik_window::store_format {
using base::Result;

// "{", one line per entry ("    key: value," with both quoted, CR LF after each), "}"; "{}" when
// empty. A text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
std::string write(const Entries& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{\r\n";
  for (const auto& [key, value] : entries) {
    out += "    ";
    out += tovik_notation::quote_lossy(key);
    out += ": ";
    out += tovik_notation::quote_lossy(value);
    out += ",\r\n";
  }
  out += "}";
  return out;
}

Result<Entries> read(std::string_view text) {
  ZL_TRY(tovik_notation::TextMap map, tovik_notation::read_text_map(text));
  return Entries(map.begin(), map.end());
}

}  // namespace tovik_window::store_format
