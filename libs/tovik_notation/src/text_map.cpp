/*
 * Converts between a map of texts and its notation: reading parses the text and accepts only a map
 * whose keys and values are strings, while writing builds string values and leaves escaping to the
 * writer.
 */
#include <fmt/format.h>

#include "tovik_notation/notation.hpp"

namespace tovik_notation {

using base::fail;

Result<TextMap> read_text_map(std::string_view text) {
  ZL_TRY(const Document doc, read(text));
  if (doc.value.kind != Value::Kind::Map) {
    return fail(fmt::format("expected a map of texts, found {}", describe(doc.value)));
  }
  TextMap out;
  for (const auto& [key, value] : doc.value.entries) {
    if (key.kind != Value::Kind::String || value.kind != Value::Kind::String) {
      return fail(fmt::format("expected a text for each key and value, found {} and {}", describe(key), describe(value)));
    }
    // A repeated key overwrites the earlier one, so `{"k":"1","k":"2"}` yields "2".
    out.insert_or_assign(key.text, value.text);
  }
  return out;
}

Result<std::string> write_text_map(const TextMap& map) {
  std::vector<tovik_notation::Entry> entries;
  entries.reserve(map.size());
  for (const auto& [key, value] : map) entries.push_back({Value::of_string(key), Value::of_string(value)});
  return write(Value::map(std::move(entries)));
}

}  // namespace tovik_notation
