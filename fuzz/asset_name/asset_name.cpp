// Asset names and the asset choice. First line: stems separated by spaces; every further line
// is one asset name of a release.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_core/platform.hpp"

using namespace zelvanor_launcher_core;
using platform::Arch;
using platform::Os;
using platform::PackageKind;

namespace {

// Splits at each single space and keeps empty words: "a  b" gives "a", "" and "b", and an empty
// line gives one empty stem. The views point into the fuzzer's input, so nothing is copied.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= line.size()) {
    // Without a further space find gives npos, which min turns into the line's length. For "ab c"
    // the ends are 2 and 4; start then becomes 5, past the size of 4, and the loop stops.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [first, rest] = zl_fuzz::split(zl_fuzz::text(data, size));
  const std::vector<std::string_view> stems = words(first);
  release::Release r;
  // A few names are enough to exercise the choice; each pick reads every name again.
  while (!rest.empty() && r.assets.size() < 24) {
    auto [name, more] = zl_fuzz::split(rest);
    r.assets.push_back(release::Asset{std::string(name), 0, {}, std::nullopt});
    if (auto parsed = platform::parse_asset_name(name, stems)) {
      // Ties the three parsed parts back to the name, in order and joined by dashes. What follows
      // the platform is left open here.
      ZL_FUZZ_CHECK(name.starts_with(parsed->stem + "-" + parsed->version + "-" + parsed->platform));
      ZL_FUZZ_CHECK(!parsed->version.empty() && parsed->version[0] >= '0' && parsed->version[0] <= '9');
      ZL_FUZZ_CHECK(std::find(stems.begin(), stems.end(), parsed->stem) != stems.end());
      (void)parsed->arch();
    }
    rest = more;
  }
  const std::vector<std::vector<PackageKind>> orders = {
      {PackageKind::Msi, PackageKind::PortableZip},
      {PackageKind::PortableZip, PackageKind::TarGz, PackageKind::AppImage, PackageKind::Dmg},
      {PackageKind::Deb, PackageKind::Rpm, PackageKind::ArchPkg, PackageKind::Flatpak}};
  for (Os os : {Os::Windows, Os::MacOs, Os::Linux, Os::FreeBsd}) {
    for (Arch arch : {Arch::X64, Arch::X86, Arch::Arm64, Arch::RiscV64}) {
      const platform::Platform host{os, arch};
      (void)host.label();
      // A host that accepts no platform must get no asset, whatever the release holds, so one
      // order of kinds is enough.
      if (platform::accepted_platforms(host).empty()) {
        ZL_FUZZ_CHECK(!platform::pick_asset(r, stems, host, orders[0]));
        continue;
      }
      for (const auto& kinds : orders) {
        const auto pick = platform::pick_asset(r, stems, host, kinds);
        // No pick is a valid answer, as the names may hold nothing that fits this host and these
        // kinds.
        if (!pick) continue;
        // Reads the picked name afresh with the same stems, so the choice and the parser must
        // agree on the kind, and the platform must be one the host accepts.
        const auto parsed = platform::parse_asset_name(pick->asset->name, stems);
        ZL_FUZZ_CHECK(parsed && parsed->kind == pick->kind);
        const auto& accepted = platform::accepted_platforms(host);
        ZL_FUZZ_CHECK(std::find(accepted.begin(), accepted.end(), parsed->platform) != accepted.end());
      }
    }
  }
  return 0;
}
