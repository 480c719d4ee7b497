/*
 * Runs the release and platform helpers on small in-memory inputs: file-name checks, checksum-line
 * parsing and the choice of a download for a machine.
 */
#include "tovik_update/platform.hpp"
#include "tovik_update/release.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik_update::release {
namespace {

TEST(UpdateLibraryRelease, UsesTheDenyList) {
  EXPECT_TRUE(valid_file_name("Zelvanor Launcher 0.15.0.msi"));
  EXPECT_FALSE(valid_file_name("a:b.msi"));
  const std::string hex(64, 'a');
  // The name is all that follows the 64 digits and two spaces, its own spaces included.
  const auto pairs = parse_sha256sums(hex + "  Zelvanor Launcher 0.15.0.msi\n");
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].name, "Zelvanor Launcher 0.15.0.msi");
}

TEST(UpdateLibraryPlatform, SameAssetChoice) {
  zelvanor_launcher_core::release::Release r;
  r.assets.push_back({"zelvanor-launcher-0.15.0-windows-x86.msi", 0, "u", std::nullopt});
  r.assets.push_back({"zelvanor-launcher-0.15.0-windows-x64-portable.zip", 0, "u", std::nullopt});
  // An x64 machine gets the x86 installer here, although an x64 portable zip is also on offer.
  const auto pick = platform::pick_asset(r, {"zelvanor-launcher"}, {platform::Os::Windows, platform::Arch::X64},
                                         {platform::PackageKind::Msi, platform::PackageKind::PortableZip});
  ASSERT_TRUE(pick);
  // The pick points into `r.assets`, so growing that vector could leave it dangling.
  EXPECT_EQ(pick->asset, &r.assets[0]);
  EXPECT_EQ((platform::Platform{platform::Os::Windows, platform::Arch::Arm64}.label()), "Windows ARM64");
}

}  // namespace
}  // namespace tovik_update::release
