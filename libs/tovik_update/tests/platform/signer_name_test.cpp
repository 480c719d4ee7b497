// The signer's names from a subject's DER bytes: the one reader both systems use.
#include "tovik_update/authenticode.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace authenticode = tovik_update::authenticode;
using authenticode::Signer;

namespace {

// One DER element (definite, shortest length form).
std::string tlv(unsigned char tag, const std::string& body) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t n = body.size();
  // DER demands the shortest length form: one byte below 128, then 0x81 and one byte up to 255.
  // Longer forms would make the reader refuse these inputs for the wrong reason.
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else if (n < 0x100) {
    out += "\x81";
    out += static_cast<char>(n);
  } else {
    // Two length bytes, high one first: a 300-byte body gives 82 01 2C. This is enough for bodies
    // up to 65535 bytes.
    out += "\x82";
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  }
  return out + body;
}

const std::string CN("\x55\x04\x03", 3), O("\x55\x04\x0A", 3), OU("\x55\x04\x0B", 3), C("\x55\x04\x06", 3);
const std::string EMAIL("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01", 9);  // 1.2.840.113549.1.9.1

// A sequence of the identifier and its value. The value's tag is passed in raw, so a case can also
// give one that is no string type.
std::string attribute(const std::string& oid, unsigned char type, const std::string& text) {
  return tlv(0x30, tlv(0x06, oid) + tlv(type, text));
}
// A set may hold several attributes; callers join them before the call.
std::string rdn(const std::string& attributes) { return tlv(0x31, attributes); }
std::string name(const std::string& rdns) { return tlv(0x30, rdns); }

constexpr unsigned char UTF8 = 0x0C, PRINTABLE = 0x13, T61 = 0x14, IA5 = 0x16, UNIVERSAL = 0x1C, BMP = 0x1E;

// The subject OpenSSL writes for "/C=US/O=Dovrane LLC/OU=Release/CN=Dovrane LLC".
const std::string PUBLISHER = name(rdn(attribute(C, PRINTABLE, "US")) + rdn(attribute(O, UTF8, "Dovrane LLC")) +
                                   rdn(attribute(OU, UTF8, "Release")) + rdn(attribute(CN, UTF8, "Dovrane LLC")));

TEST(SignerName, ReadsTheFourAttributesOfEveryStringType) {
  // The expected signer lists common name, organisation, unit and country in that order, with an
  // empty entry for an attribute that is absent. A name with no attributes is valid and gives an
  // empty signer, unlike a refusal. Each string type must come out as UTF-8: the BMP bytes 00 5A
  // 03 A9 are Z and U+03A9, and the Universal bytes 00 01 F6 00 are U+1F600. The 300-letter value
  // forces the two-byte lengths.
  const struct {
    const char* what;
    std::string der;
    Signer signer;
  } cases[] = {
      {"the publisher", PUBLISHER, {"Dovrane LLC", "Dovrane LLC", "Release", "US"}},
      {"no attributes", name(""), {}},
      {"several in one set, others ignored",
       name(rdn(attribute(O, PRINTABLE, "Dovrane LLC") + attribute(CN, IA5, "Dovrane LLC")) +
            rdn(attribute(EMAIL, IA5, "release@example.org"))),
       {"Dovrane LLC", "Dovrane LLC", std::nullopt, std::nullopt}},
      {"UTF-8 beyond ASCII", name(rdn(attribute(CN, UTF8, "Zo\xc3\xab \xce\xa9"))), {"Zo\xc3\xab \xce\xa9", {}, {}, {}}},
      {"T61 as Latin-1", name(rdn(attribute(CN, T61, "Caf\xe9"))), {"Caf\xc3\xa9", {}, {}, {}}},
      {"BMP", name(rdn(attribute(CN, BMP, std::string("\x00Z\x03\xa9", 4)))), {"Z\xce\xa9", {}, {}, {}}},
      {"Universal", name(rdn(attribute(CN, UNIVERSAL, std::string("\x00\x01\xf6\x00", 4)))), {"\xf0\x9f\x98\x80", {}, {}, {}}},
      {"a long value", name(rdn(attribute(O, UTF8, std::string(300, 'a')))), {{}, std::string(300, 'a'), {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto signer = authenticode::signer_from_der_name(c.der);
    ASSERT_TRUE(signer);
    EXPECT_EQ(*signer, c.signer);
  }
}

TEST(SignerName, RefusesWhatIsNotStrictDerOrNamesNoOneClearly) {
  // The NUL is added as a counted string, because the literal "\0" would be taken as empty and
  // append nothing.
  std::string trailing = PUBLISHER + std::string(1, '\0');
  std::string indefinite = PUBLISHER;
  // The publisher's body is 75 bytes, so its whole length is the byte at index 1. The value 0x80
  // there means an indefinite length, which BER allows and DER does not.
  indefinite[1] = '\x80';
  const std::string long_form("\x30\x81\x00", 3);  // "no attributes" with its length in two bytes
  // The oversized length claims 4294967295 bytes, which would wrap a 32-bit position if it were
  // added before being compared. ED A0 80 encodes U+D800, a surrogate. D8 3D DE 00 would be a
  // valid pair in UTF-16, but BMP strings have no pairs. 00 11 00 00 is one past the last code
  // point, U+10FFFF. A second common name is refused because it leaves open which one counts.
  const struct {
    const char* what;
    std::string der;
  } cases[] = {
      {"empty", ""},
      {"cut short", PUBLISHER.substr(0, PUBLISHER.size() - 1)},
      {"bytes after the name", trailing},
      {"indefinite length", indefinite},
      {"a long length form for a short length", long_form},
      {"a length beyond the input", std::string("\x30\x84\xff\xff\xff\xff", 6)},
      {"not a sequence", tlv(0x31, "")},
      {"an empty set", name(rdn(""))},
      {"an attribute without a value", name(rdn(tlv(0x30, tlv(0x06, CN))))},
      {"a second common name", name(rdn(attribute(CN, UTF8, "Dovrane LLC")) + rdn(attribute(CN, UTF8, "Other")))},
      {"bad UTF-8", name(rdn(attribute(CN, UTF8, "Dovrane \xff")))},
      {"a surrogate in UTF-8", name(rdn(attribute(CN, UTF8, "\xed\xa0\x80")))},
      {"an odd BMP string", name(rdn(attribute(CN, BMP, std::string("\x00Z\x00", 3))))},
      {"a surrogate in BMP", name(rdn(attribute(CN, BMP, std::string("\xd8\x3d\xde\x00", 4))))},
      {"beyond Unicode", name(rdn(attribute(CN, UNIVERSAL, std::string("\x00\x11\x00\x00", 4))))},
      {"not text", name(rdn(attribute(O, 0x04, "Dovrane LLC")))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One bad part refuses the whole name; no partly filled signer comes back.
    EXPECT_EQ(authenticode::signer_from_der_name(c.der), std::nullopt);
  }
}

}  // namespace
