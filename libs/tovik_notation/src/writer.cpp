/*
 * Turns value trees and documents into the compact notation, with no blanks between tokens. A
 * `Writer` walks the tree recursively and appends to a single string, passing the depth down so
 * that nesting past `MAX_DEPTH` fails. Helpers choose the escapes for texts and bytes and the
 * spelling of names and floats. The first failure ends the walk and is returned in place of the
 * partly written text.
 */
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>

#include "tovik_notation/notation.hpp"
#include "base/utf8.hpp"

namespace tovik_notation {

namespace utf8 = base::utf8;
using base::fail;

namespace {

// Characters a text shows as a code-point escape: controls, format and private-use characters,
// unassigned code points, separators other than the space, and combining marks (which would
// otherwise attach to the quote or escape before them).
bool needs_code_point_escape(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    case U_SPACE_SEPARATOR: return c != ' ';
    default: break;
  }
  return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0;
}

// The two-character escapes, shared by texts and byte texts.
std::optional<std::string_view> short_escape(char32_t c) {
  switch (c) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\'': return "\\'";
    case 0: return "\\0";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return std::nullopt;
  }
}

void append_escaped(std::string& out, char32_t c) {
  if (const auto e = short_escape(c)) {
    out += *e;
  } else if (needs_code_point_escape(c)) {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    utf8::append(out, c);
  }
}

Status append_quoted(std::string& out, std::string_view text) {
  // Checked up front because the loop below dereferences each decoded character without testing
  // it. On failure nothing has been appended yet.
  if (!utf8::valid(text)) return fail("a text is not valid UTF-8");
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) append_escaped(out, *utf8::next(text, pos));
  out.push_back('"');
  return {};
}

void append_bytes(std::string& out, std::string_view bytes) {
  out += "b\"";
  for (const char ch : bytes) {
    // Where `char` is signed, bytes from 0x80 up would be negative; as unsigned, 0xFF fails the
    // printable range test and is written `\xff`.
    const auto b = static_cast<unsigned char>(ch);
    if (const auto e = short_escape(b)) {
      out += *e;
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(ch);
    } else {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", b);
    }
  }
  out.push_back('"');
}

bool plain_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!start(s.front())) return false;
  for (char c : s) {
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Wider than a plain identifier: a digit may come first, and `.`, `+` and `-` are allowed, so
// `a.b` passes while `two words` and the empty name do not.
bool raw_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Words that read as values of their own; a name spelled like one is written raw.
bool keyword(std::string_view s) {
  return s == "true" || s == "false" || s == "None" || s == "Some" || s == "inf" || s == "NaN";
}

// Falls back to the `r#` form when the plain one would not do. A field name may spell a keyword
// and stay plain, so a field `true` holding the name `true` is written `true:r#true`.
Status append_identifier(std::string& out, std::string_view name, bool is_field) {
  if (plain_identifier(name) && (is_field || !keyword(name))) {
    out += name;
    return {};
  }
  if (!raw_identifier(name)) return fail(fmt::format("{} cannot be written as an identifier", quote_lossy(name)));
  out += "r#";
  out += name;
  return {};
}

void append_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  const std::string s = fmt::format("{}", d);  // the shortest text that reads back to the same value
  out += s;
  // Without a point or exponent the text would read back as an integer, so 1 becomes `1.0`;
  // `1e+100` is left as it is.
  if (s.find_first_of(".e") == std::string::npos) out += ".0";
}

class Writer {
 public:
  Status value(const Value& v, std::size_t depth) {
    using Kind = Value::Kind;
    switch (v.kind) {
      case Kind::Unit: out += "()"; return {};
      case Kind::Bool: out += v.boolean ? "true" : "false"; return {};
      case Kind::Char: {
        // Surrogates and numbers above 0x10FFFF are not scalar values and have no valid UTF-8
        // form, so they are refused before the opening quote is written.
        if (v.character > 0x10FFFF || (v.character >= 0xD800 && v.character <= 0xDFFF)) {
          return fail("a character is not a Unicode scalar value");
        }
        out.push_back('\'');
        append_escaped(out, v.character);
        out.push_back('\'');
        return {};
      }
      case Kind::Integer:
        // A zero flagged as negative is written `0`, without the sign.
        if (v.integer.negative && v.integer.magnitude != 0) out.push_back('-');
        out += fmt::format("{}", v.integer.magnitude);
        return {};
      case Kind::Float: append_float(out, v.number); return {};
      case Kind::String: return append_quoted(out, v.text);
      case Kind::Bytes: append_bytes(out, v.text); return {};
      case Kind::Name: return append_identifier(out, v.text, false);
      case Kind::Option:
        if (!v.inner()) {
          out += "None";
          return {};
        }
        // An option with a value counts as a nesting level just as a list does; `None` adds none.
        ZL_CHECK(enter(depth + 1));
        out += "Some(";
        ZL_CHECK(value(*v.inner(), depth + 1));
        out.push_back(')');
        return {};
      case Kind::List:
        return joined(depth, "[", "]", v.items.size(), [&](std::size_t i) { return value(v.items[i], depth + 1); });
      case Kind::Map:
        return joined(depth, "{", "}", v.entries.size(), [&](std::size_t i) -> Status {
          ZL_CHECK(value(v.entries[i].key, depth + 1));
          out.push_back(':');
          return value(v.entries[i].value, depth + 1);
        });
      case Kind::Tuple:
        if (v.name) ZL_CHECK(append_identifier(out, *v.name, false));
        return joined(depth, "(", ")", v.items.size(), [&](std::size_t i) { return value(v.items[i], depth + 1); });
      case Kind::Struct:
        if (v.name) ZL_CHECK(append_identifier(out, *v.name, false));
        return joined(depth, "(", ")", v.fields.size(), [&](std::size_t i) -> Status {
          ZL_CHECK(append_identifier(out, v.fields[i].name, true));
          out.push_back(':');
          return value(v.fields[i].value, depth + 1);
        });
    }
    return fail("unknown value kind");
  }

  std::string out;

 private:
  // One nesting level: `open`, the elements separated by ",", `close`.
  template <class F>
  Status joined(std::size_t depth, std::string_view open, std::string_view close, std::size_t count, F&& element) {
    // Checked before the elements are visited, which bounds the recursion. The outermost compound
    // arrives with depth 0 and enters level 1, so `MAX_DEPTH` nested lists pass and one more
    // fails, even if the innermost is empty.
    ZL_CHECK(enter(depth + 1));
    out += open;
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out.push_back(',');
      ZL_CHECK(element(i));
    }
    out += close;
    return {};
  }

  static Status enter(std::size_t depth) {
    if (depth > MAX_DEPTH) return fail(fmt::format("nesting deeper than {} levels", MAX_DEPTH));
    return {};
  }
};

}  // namespace

Result<std::string> write(const Value& value) {
  Writer w;
  ZL_CHECK(w.value(value, 0));
  // A member of a local object is not moved implicitly on return, so without `std::move` the whole
  // text would be copied.
  return std::move(w.out);
}

Result<std::string> write(const Document& document) {
  std::string head;
  const Extensions& e = document.extensions;
  // With no extension set, `head` stays empty and the document is written as its bare value.
  // Otherwise the names come in the fixed order below, whatever order they were read in.
  if (e.any()) {
    std::vector<std::string_view> names;
    if (e.implicit_some) names.push_back("implicit_some");
    if (e.unwrap_newtypes) names.push_back("unwrap_newtypes");
    if (e.unwrap_variant_newtypes) names.push_back("unwrap_variant_newtypes");
    if (e.explicit_struct_names) names.push_back("explicit_struct_names");
    head = fmt::format("#![enable({})]", fmt::join(names, ","));
  }
  ZL_TRY(std::string body, write(document.value));
  return head + body;
}

Result<std::string> quote(std::string_view text) {
  std::string out;
  ZL_CHECK(append_quoted(out, text));
  return out;
}

// Bytes that are not valid UTF-8 are replaced first, so this can quote anything, which the error
// message for an unwritable name relies on.
std::string quote_lossy(std::string_view text) {
  std::string out;
  (void)append_quoted(out, utf8::decode_lossy(text));  // cannot fail on decoded text
  return out;
}

}  // namespace tovik_notation
