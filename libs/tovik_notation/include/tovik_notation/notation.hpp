#pragma once
// The settings notation: parenthesised records with named fields, optional type names, tuples,
// lists, maps, optional values, texts, characters and numbers, with comments and the extension
// attributes that may open a text. The window's settings record and the window framework's
// key-value store ("app.ron") are written in it.
//
// `read` turns a whole text into a value tree (strict: the text is valid UTF-8, holds exactly one
// value, and nests at most `MAX_DEPTH` levels); `write` gives the compact one-line form of a tree.
// Typed readers (the settings record) walk the tree, so every value they skip was still read in
// full and is well-formed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tovik_notation {

using base::Result;
using base::Status;

// Nesting deeper than this fails both reading and writing (a stack bound for hostile files).
inline constexpr std::size_t MAX_DEPTH = 128;

// A whole number: sign and magnitude, so that every unsigned and every signed 64-bit value fits.
struct Integer {
  bool negative = false;       // never set for zero
  std::uint64_t magnitude = 0;

  static Integer from(std::int64_t v);
  static Integer from_unsigned(std::uint64_t v) { return {false, v}; }
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  bool operator==(const Integer&) const = default;
};

struct Entry;
struct Field;

struct Value {
  enum class Kind : std::uint8_t {
    Unit,     // ()
    Bool,     // true, false
    Char,     // 'a'
    Integer,  // 12, -3, 0x1f, 1_000u32
    Float,    // 1.5, -2e3, inf, NaN
    String,   // "text", r#"raw"#
    Bytes,    // b"bytes"
    Option,   // None, Some(value)
    List,     // [a, b]
    Map,      // {key: value}
    Tuple,    // (a, b), Name(a, b), Name()
    Struct,   // (field: value), Name(field: value)
    Name,     // a bare identifier: a unit variant or unit struct such as Grid
  };

  Kind kind = Kind::Unit;
  bool boolean = false;
  char32_t character = 0;
  Integer integer;
  double number = 0;
  std::string text;                                   // String and Bytes contents; a Name's identifier
  std::optional<std::string> name;                    // Tuple and Struct: the name before "(", if any
  std::vector<Value> items;                           // List and Tuple elements; Option: none or one
  std::vector<Entry> entries;                         // Map, in text order, repeated keys kept
  std::vector<Field> fields;                          // Struct, in text order, repeated names kept

  static Value unit();
  static Value of_bool(bool b);
  static Value of_char(char32_t c);
  static Value of_integer(Integer i);
  static Value of_float(double d);
  static Value of_string(std::string s);
  static Value of_bytes(std::string b);
  static Value none();
  static Value some(Value inner);
  static Value list(std::vector<Value> items);
  static Value map(std::vector<Entry> entries);
  static Value tuple(std::optional<std::string> name, std::vector<Value> items);
  static Value record(std::optional<std::string> name, std::vector<Field> fields);
  static Value identifier(std::string name);

  // Option: the value inside Some, or null for None.
  const Value* inner() const;

  // Structural equality; NaN equals NaN so that a tree always equals its own reading.
  bool operator==(const Value& other) const;
};

struct Entry {
  Value key;
  Value value;
  bool operator==(const Entry&) const = default;
};

struct Field {
  std::string name;
  Value value;
  bool operator==(const Field&) const = default;
};

// Words for error texts: "a bool", "a text", "`Grid`", "a struct named `Settings`", ...
std::string describe(const Value& value);

// The extension attributes of a text (#![enable(...)] before the value).
struct Extensions {
  bool implicit_some = false;           // an optional value may be written without Some(...)
  bool unwrap_newtypes = false;         // a one-field struct may be written as its field's value
  bool unwrap_variant_newtypes = false; // a variant holding one struct may drop one pair of parentheses
  bool explicit_struct_names = false;   // every struct must carry its type name

  bool any() const { return implicit_some || unwrap_newtypes || unwrap_variant_newtypes || explicit_struct_names; }
  bool operator==(const Extensions&) const = default;
};

struct Document {
  Extensions extensions;
  Value value;
  bool operator==(const Document&) const = default;
};

// Reads one whole text. Error texts say what and where ("line 1 column 7: expected `:`").
Result<Document> read(std::string_view text);

// The compact form: no blanks or line breaks outside texts, a single "," between elements, no
// trailing comma, maps in the order held. Fails on a text that is not valid UTF-8, a name that
// cannot be written as an identifier, or nesting deeper than `MAX_DEPTH`.
Result<std::string> write(const Value& value);
// The same, after the document's extension attributes (none are written when none are on).
Result<std::string> write(const Document& document);

// The notation's quoted form of a text: "..." with the escapes the writer uses. Fails on invalid
// UTF-8.
Result<std::string> quote(std::string_view text);
// For messages about outside text: invalid UTF-8 is shown as U+FFFD first, so this never fails.
std::string quote_lossy(std::string_view text);

// A map from texts to texts, as the window framework's store keeps in "app.ron": a repeated key
// takes its last value.
using TextMap = std::map<std::string, std::string, std::less<>>;
Result<TextMap> read_text_map(std::string_view text);
Result<std::string> write_text_map(const TextMap& map);

}  // namespace tovik_notation
