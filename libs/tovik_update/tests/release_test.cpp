/*
 * Checks that a file name with spaces is accepted and one with a colon refused, and that a
 * checksum line keeps the spaces inside its name.
 */
#include "tovik_update/release.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik_update::release {
namespace {

TEST(UpdateLibraryRelease, UsesTheDenyList) {
  EXPECT_TRUE(valid_file_name("Zelvanor Launcher 0.15.0.msi"));
  EXPECT_FALSE(valid_file_name("a:b.msi"));
  const std::string hex(64, 'a');
  const auto pairs = parse_sha256sums(hex + "  Zelvanor Launcher 0.15.0.msi\n");
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].name, "Zelvanor Launcher 0.15.0.msi");
}

}  // namespace
}  // namespace tovik_update::release
