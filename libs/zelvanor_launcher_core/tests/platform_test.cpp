/*
 * Checks that package kinds are stored in JSON under their exact names and read back to the same
 * value, and that unknown names and wrong types give fixed error texts.
 */
#include "zelvanor_launcher_core/platform.hpp"

#include <gtest/gtest.h>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/platform_json.hpp"

namespace json = zelvanor_launcher_core::json;
namespace platform = zelvanor_launcher_core::platform;

TEST(PackageKind, StoredByCaseSensitiveName) {
  for (auto kind : platform::ALL_PACKAGE_KINDS) {
    auto back = platform::package_kind_from_json(platform::to_json(kind));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, kind);
  }
  EXPECT_EQ(json::write_compact(platform::to_json(platform::PackageKind::PortableZip)), "\"PortableZip\"");
  EXPECT_EQ(platform::parse_package_kind("Msi").value(), platform::PackageKind::Msi);
  // Lower case is refused. The text lists the accepted names, so adding a kind changes this
  // expectation too.
  EXPECT_EQ(platform::parse_package_kind("msi").error().text(),
            "unknown variant `msi`, expected one of `Msi`, `PortableZip`, `Dmg`, `AppImage`, `Deb`, `Rpm`, "
            "`ArchPkg`, `Flatpak`, `TarGz`");
  EXPECT_EQ(platform::package_kind_from_json(json::Value(3)).error().text(),
            "invalid type: integer `3`, expected variant identifier");
}
