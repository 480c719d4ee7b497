// The signer's names from the DER bytes of a certificate's subject, one reader for both systems
// (Windows has the bytes from WinVerifyTrust's certificate, Linux from OpenSSL's), so that a
// subject names the same signer everywhere. The bytes are outside input: every length is checked
// against what is left, the nesting is fixed (name, set, attribute), and anything but strict DER
// is refused.
//
//   Name ::= SEQUENCE OF SET OF SEQUENCE { type OBJECT IDENTIFIER, value ANY }
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "tovik_update/authenticode.hpp"

namespace tovik_update::authenticode {

namespace {

constexpr std::uint8_t SEQUENCE = 0x30;
constexpr std::uint8_t SET = 0x31;
constexpr std::uint8_t OID = 0x06;

// One DER element: its tag and its contents.
struct Element {
  std::uint8_t tag = 0;
  std::string_view body;
};

// Takes the next element off the front of `in`. Low tag numbers and definite, minimal lengths
// only (DER); lengths beyond 2^32 - 1 can't fit and are refused too.
bool next(std::string_view& in, Element& out) {
  if (in.size() < 2) return false;
  const auto tag = static_cast<std::uint8_t>(in[0]);
  if ((tag & 0x1F) == 0x1F) return false;
  const auto first = static_cast<std::uint8_t>(in[1]);
  std::size_t at = 2;
  std::uint64_t length = first;
  if (first >= 0x80) {
    const std::size_t bytes = first & 0x7F;
    if (bytes == 0 || bytes > 4 || in.size() < at + bytes) return false;  // indefinite or too long
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<std::uint8_t>(in[at + i]);
    at += bytes;
    if (length < 0x80 || (length >> (8 * (bytes - 1))) == 0) return false;  // not the shortest form
  }
  if (length > in.size() - at) return false;
  out.tag = tag;
  out.body = in.substr(at, static_cast<std::size_t>(length));
  in.remove_prefix(at + static_cast<std::size_t>(length));
  return true;
}

void append_checked(std::string& out, std::uint32_t cp, bool& ok) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ok = false;
    return;
  }
  base::utf8::append(out, static_cast<char32_t>(cp));
}

// A directory string as UTF-8, the way OpenSSL's ASN1_STRING_to_UTF8 reads each type: UTF8String
// as it is (valid UTF-8 only), the one-byte types as Latin-1, BMPString as UCS-2 and
// UniversalString as UCS-4, both big-endian. Any other type is no text.
bool text_of(const Element& value, std::string& out) {
  out.clear();
  const std::string_view b = value.body;
  switch (value.tag) {
    case 0x0C:  // UTF8String
      if (!base::utf8::valid(b)) return false;
      out = std::string(b);
      return true;
    case 0x12:  // NumericString
    case 0x13:  // PrintableString
    case 0x14:  // TeletexString
    case 0x16:  // IA5String
    case 0x1A:  // VisibleString
      for (unsigned char c : b) base::utf8::append(out, c);
      return true;
    case 0x1E: {  // BMPString
      if (b.size() % 2 != 0) return false;
      bool ok = true;
      for (std::size_t i = 0; ok && i < b.size(); i += 2) {
        append_checked(out, (std::uint32_t(std::uint8_t(b[i])) << 8) | std::uint8_t(b[i + 1]), ok);
      }
      return ok;
    }
    case 0x1C: {  // UniversalString
      if (b.size() % 4 != 0) return false;
      bool ok = true;
      for (std::size_t i = 0; ok && i < b.size(); i += 4) {
        std::uint32_t cp = 0;
        for (std::size_t k = 0; k < 4; ++k) cp = (cp << 8) | std::uint8_t(b[i + k]);
        append_checked(out, cp, ok);
      }
      return ok;
    }
    default: return false;
  }
}

// The attribute types read, as the contents of their OIDs: 2.5.4.3, 2.5.4.10, 2.5.4.11, 2.5.4.6.
std::optional<std::string>* field_of(Signer& s, std::string_view oid) {
  if (oid == std::string_view("\x55\x04\x03", 3)) return &s.common_name;
  if (oid == std::string_view("\x55\x04\x0A", 3)) return &s.organization;
  if (oid == std::string_view("\x55\x04\x0B", 3)) return &s.unit;
  if (oid == std::string_view("\x55\x04\x06", 3)) return &s.country;
  return nullptr;
}

}  // namespace

std::optional<Signer> signer_from_der_name(std::string_view der) {
  Element name;
  if (!next(der, name) || name.tag != SEQUENCE || !der.empty()) return std::nullopt;
  Signer s;
  std::string_view sets = name.body;
  while (!sets.empty()) {
    Element set;
    if (!next(sets, set) || set.tag != SET || set.body.empty()) return std::nullopt;
    std::string_view attributes = set.body;
    while (!attributes.empty()) {
      Element attribute, type, value;
      if (!next(attributes, attribute) || attribute.tag != SEQUENCE) return std::nullopt;
      std::string_view parts = attribute.body;
      if (!next(parts, type) || type.tag != OID || type.body.empty() || !next(parts, value) || !parts.empty()) {
        return std::nullopt;
      }
      std::optional<std::string>* field = field_of(s, type.body);
      if (field == nullptr) continue;
      // A second entry of the same type makes the subject ambiguous: it names no signer.
      std::string text;
      if (field->has_value() || !text_of(value, text)) return std::nullopt;
      *field = std::move(text);
    }
  }
  return s;
}

}  // namespace tovik_update::authenticode
