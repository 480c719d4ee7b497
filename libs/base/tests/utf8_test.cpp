/*
 * Pins the exact results of the UTF-8 helpers on small hand-made inputs. A table runs the same
 * bytes through validation and lossy decoding, so both must agree on what is malformed; the later
 * cases cover length capping, trimming and character classes. The tests share no state.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace utf8 = base::utf8;

TEST(Utf8, ValidationAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  // The b after \xFF is a separate literal because it is a hex digit and would otherwise join the
  // escape.
  const Case cases[] = {
      {"abc", true, "abc"},
      {"\xC3\xA9", true, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\xC3", false, r},                        // truncated at the end
      {"\xE2\x82", false, r},                    // one replacement for the maximal subpart
      {"\xE2\x82x", false, r + "x"},
      {"\xC0\xAF", false, r + r},                // overlong: each byte on its own
      {"\xED\xA0\x80", false, r + r + r},        // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::valid(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8::decode_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, CapCutsOnCharacterBoundary) {
  EXPECT_EQ(utf8::cap("abc", 3), "abc");
  // The cap counts the bytes of kept text and not the mark: cap 3 gives three kept bytes plus a
  // three-byte ellipsis.
  EXPECT_EQ(utf8::cap("abcd", 3), "abc\xE2\x80\xA6");
  EXPECT_EQ(utf8::cap("a\xC3\xA9", 2), "a\xE2\x80\xA6");  // é would straddle the cap
  EXPECT_EQ(utf8::cap("\xE2\x82\xAC", 2), "\xE2\x80\xA6");
  EXPECT_EQ(utf8::cap("", 0), "");
}

TEST(Utf8, TrimAndClasses) {
  EXPECT_EQ(utf8::trim(" \t\xE3\x80\x80x y\xC2\xA0\n"), "x y");
  EXPECT_EQ(utf8::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not White_Space
  EXPECT_EQ(utf8::trim("   "), "");
  EXPECT_EQ(utf8::trim_end(" a \t\xE3\x80\x80\r"), " a");  // leading blanks stay
  EXPECT_TRUE(utf8::is_control(0x7F));
  EXPECT_TRUE(utf8::is_control(0x9F));
  EXPECT_FALSE(utf8::is_control(0xA0));
  EXPECT_TRUE(utf8::is_white_space(0x85));
  EXPECT_FALSE(utf8::is_white_space(0x200B));
}
