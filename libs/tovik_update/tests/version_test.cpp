/*
 * Checks that parsing trims spaces and the v, turns ~ into - and leaves -2 out of the text.
 */
#include "tovik_update/version.hpp"

#include <gtest/gtest.h>

TEST(TovikVersion, ReadsWithTheSharedReader) {
  const auto v = tovik_update::version::parse(" v1.4.0~rc1-2 ");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text(), "1.4.0-rc1");
  EXPECT_TRUE(tovik_update::version::is_local_build(*v));
  EXPECT_FALSE(tovik_update::version::is_local_build(*tovik_update::version::parse("1.4.0-rc.1")));
}
