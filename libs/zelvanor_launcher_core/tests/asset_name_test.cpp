/*
 * Checks how release file names are taken apart and how one asset is chosen for a machine. The
 * first tests feed names to parse_asset_name and read architectures and labels from the results.
 * The PickAsset tests then build a release in memory and vary the host and the order of preferred
 * kinds. Their expected values are positions in that release, so the order of names in each list
 * is part of the test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvanor_launcher_core/platform.hpp"

namespace zelvanor_launcher_core::platform {
namespace {

const std::vector<std::string_view> ORVO = {"orvo"};

TEST(AssetName, Reads) {
  struct Case {
    std::string name;
    std::optional<AssetName> want;
  };
  // The refused names pin the strict side: a plain .zip on Windows, a suffix in the wrong letter
  // case, a missing version, a leading v, four version numbers, and a stem that only begins with a
  // known one. A two-number version is accepted and kept as written.
  const Case cases[] = {
      {"orvo-1.2.0-rc.1-windows-x64.msi", AssetName{"orvo", "1.2.0-rc.1", "windows-x64", PackageKind::Msi}},
      {"orvo-1.2.0-windows-x64-portable.zip", AssetName{"orvo", "1.2.0", "windows-x64", PackageKind::PortableZip}},
      {"orvo-1.2-windows-x64.msi", AssetName{"orvo", "1.2", "windows-x64", PackageKind::Msi}},
      {"orvo-1.0.0-linux-x86_64.tar.gz", AssetName{"orvo", "1.0.0", "linux-x86_64", PackageKind::TarGz}},
      {"orvo-1.0.0-linux-x86_64.pkg.tar.zst", AssetName{"orvo", "1.0.0", "linux-x86_64", PackageKind::ArchPkg}},
      {"orvo-1.0.0-linux-x86_64.AppImage", AssetName{"orvo", "1.0.0", "linux-x86_64", PackageKind::AppImage}},
      {"orvo-1.0.0-macos-universal.dmg", AssetName{"orvo", "1.0.0", "macos-universal", PackageKind::Dmg}},
      {"orvo-1.0.0-linux-x86_64.flatpak", AssetName{"orvo", "1.0.0", "linux-x86_64", PackageKind::Flatpak}},
      {"orvo-1.2.0-windows-x64.zip", std::nullopt},
      {"orvo-1.2.0-windows-x64.MSI", std::nullopt},
      {"orvo-1.2.0-linux-x86_64.appimage", std::nullopt},
      {"orvo-x64.msi", std::nullopt},
      {"orvo-windows-x64.msi", std::nullopt},
      {"orvo-v1.2.0-windows-x64.msi", std::nullopt},
      {"orvo-1.2.0.0-windows-x64.msi", std::nullopt},
      {"orvoplus-1.0.0-windows-x64.msi", std::nullopt},
      {"orvo.msi", std::nullopt},
  };
  // The name is printed on failure, since the loop would otherwise not tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(parse_asset_name(c.name, ORVO), c.want) << c.name;
}

TEST(AssetName, TriesStemsInOrder) {
  // "orvo" matches first but its version part fails, so the longer stem is tried next.
  const std::vector<std::string_view> stems = {"orvo", "orvo-pro"};
  // Under the stem "orvo" the remainder starts with "pro", which is no version.
  const auto got = parse_asset_name("orvo-pro-1.0.0-windows-x64.msi", stems);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->stem, "orvo-pro");
  // Too few parts after the first matching stem ends the search.
  EXPECT_EQ(parse_asset_name("orvo-pro-x64.msi", {"orvo", "orvo-pro-x64"}), std::nullopt);
}

// The architecture comes from the platform text and is case-sensitive. A universal package names
// no single one, hence nullopt.
TEST(AssetName, Arch) {
  const std::pair<std::string, std::optional<Arch>> cases[] = {
      {"windows-x64", Arch::X64},    {"linux-x86_64", Arch::X64}, {"windows-x86", Arch::X86},
      {"macos-arm64", Arch::Arm64},  {"linux-aarch64", Arch::Arm64}, {"linux-riscv64", Arch::RiscV64},
      {"macos-universal", std::nullopt}, {"windows-X64", std::nullopt},
  };
  // The kind stays Msi for Linux and macOS rows too, as the expected architecture depends on the
  // platform text alone.
  for (const auto& [platform, want] : cases) EXPECT_EQ((AssetName{"orvo", "1.0.0", platform, PackageKind::Msi}.arch()), want) << platform;
}

TEST(PlatformLabel, Texts) {
  // The macOS label leaves out the architecture, unlike the other three systems here.
  EXPECT_EQ((Platform{Os::MacOs, Arch::Arm64}.label()), "macOS");
  EXPECT_EQ((Platform{Os::Windows, Arch::X86}.label()), "Windows x86");
  EXPECT_EQ((Platform{Os::Linux, Arch::Arm64}.label()), "Linux ARM64");
  EXPECT_EQ((Platform{Os::FreeBsd, Arch::RiscV64}.label()), "FreeBSD RISC-V");
}

// Sizes are 0 and digests absent, so the names are what tells these assets apart.
release::Release with_assets(std::vector<std::string> names) {
  release::Release r;
  for (auto& n : names) r.assets.push_back(release::Asset{n, 0, "https://x/" + n, std::nullopt});
  return r;
}

// The list holds an x86 MSI ahead of two x64 MSIs with the same name, and a text file that is no
// package.
TEST(PickAsset, KindOutranksPlatformAndReleaseOrderBreaksTies) {
  const auto r = with_assets({"orvo-1.0.0-windows-x64-portable.zip", "readme.txt", "orvo-1.0.0-windows-x86.msi",
                              "orvo-1.0.0-windows-x64.msi", "orvo-1.0.0-windows-x64.msi"});
  const Platform win64{Os::Windows, Arch::X64};
  auto got = pick_asset(r, ORVO, win64, {PackageKind::Msi, PackageKind::PortableZip});
  ASSERT_TRUE(got);
  // Compares addresses, because the assets at 3 and 4 are equal in content. The x86 MSI at 2 comes
  // earlier but loses to the exact architecture. The result points into r, which must stay alive.
  EXPECT_EQ(got->asset, &r.assets[3]);
  EXPECT_EQ(got->kind, PackageKind::Msi);

  got = pick_asset(r, ORVO, win64, {PackageKind::PortableZip, PackageKind::Msi});
  ASSERT_TRUE(got);
  // Same host and release with the kinds swapped: now the portable archive wins over both x64
  // installers.
  EXPECT_EQ(got->asset, &r.assets[0]);

  // Only x86 packages are acceptable on an x86 host; none at all with no preferred kinds.
  got = pick_asset(r, ORVO, {Os::Windows, Arch::X86}, {PackageKind::PortableZip, PackageKind::Msi});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->asset, &r.assets[2]);
  EXPECT_FALSE(pick_asset(r, ORVO, win64, {}));
  EXPECT_FALSE(pick_asset(r, ORVO, {Os::Windows, Arch::RiscV64}, {PackageKind::Msi}));
  // A package under another stem is not offered, even when kind and platform fit.
  EXPECT_FALSE(pick_asset(r, {"benlo"}, win64, {PackageKind::Msi}));
}

TEST(PickAsset, MacPrefersUniversal) {
  // The universal image is listed second on purpose, so release order cannot be what selects it.
  const auto r = with_assets({"orvo-1.0.0-macos-x86_64.dmg", "orvo-1.0.0-macos-universal.dmg"});
  const auto got = pick_asset(r, ORVO, {Os::MacOs, Arch::Arm64}, {PackageKind::Dmg});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->asset->name, "orvo-1.0.0-macos-universal.dmg");
}

}  // namespace
}  // namespace zelvanor_launcher_core::platform
