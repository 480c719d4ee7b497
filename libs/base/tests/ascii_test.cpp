/*
 * Checks the hex and base64 conversions in both directions, including bytes that are zero or above
 * 0x7F, and that malformed text decodes to nullopt rather than to partial bytes.
 */
#include "base/ascii.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ascii = base::ascii;

TEST(Ascii, HexBothWays) {
  // The explicit length keeps the leading zero byte, which would otherwise end the literal.
  const std::string bytes("\x00\x0f\xa0\xff", 4);
  EXPECT_EQ(ascii::hex(bytes), "000fa0ff");
  EXPECT_EQ(ascii::hex(bytes, ascii::HexCase::Upper), "000FA0FF");
  EXPECT_EQ(ascii::unhex("000fA0Ff"), bytes);
  EXPECT_EQ(ascii::unhex(""), std::string());
  for (const char* bad : {"0", "0g", "+1", " 1", "0x"}) EXPECT_EQ(ascii::unhex(bad), std::nullopt) << bad;
}

TEST(Ascii, Base64BothWaysOfTheRfcVectorsAndHighBytes) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(ascii::base64(plain), encoded) << plain;
    EXPECT_EQ(ascii::unbase64(encoded), plain) << encoded;
  }
}

// Only the one text `base64` writes for each byte string is read back.
TEST(Ascii, Base64RefusesEveryOtherForm) {
  // "Zh==" and "Zm9=" have set bits that the padding would discard; "Zg==" and "Zm8=" are the
  // accepted spellings.
  for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Z=g=", "Zm 9", "Zm9-", "Zm9_", "Zm9v\n"}) {
    EXPECT_EQ(ascii::unbase64(text), std::nullopt) << text;
  }
}
