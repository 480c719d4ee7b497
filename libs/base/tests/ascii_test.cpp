#include "base/ascii.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ascii = base::ascii;

TEST(Ascii, HexBothWays) {
  const std::string bytes("\x00\x0f\xa0\xff", 4);
  EXPECT_EQ(ascii::hex(bytes), "000fa0ff");
  EXPECT_EQ(ascii::hex(bytes, ascii::HexCase::Upper), "000FA0FF");
  EXPECT_EQ(ascii::unhex("000fA0Ff"), bytes);
  EXPECT_EQ(ascii::unhex(""), std::string());
  for (const char* bad : {"0", "0g", "+1", " 1", "0x"}) EXPECT_EQ(ascii::unhex(bad), std::nullopt) << bad;
}
