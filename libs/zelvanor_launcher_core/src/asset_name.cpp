// Asset-name grammar and asset choice of module `platform`.
#include <array>

#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace zelvanor_launcher_core::platform {
namespace {

// One file ending and the package kind it stands for. parse_asset_name takes the first entry that
// fits and cuts its text off the name.
struct Suffix {
  std::string_view text;
  PackageKind kind;
  std::size_t longer_than;  // the name must be longer than this many bytes
};

// Longer suffixes that end in a shorter one come first.
constexpr std::array<Suffix, 9> SUFFIXES = {{
    {"-portable.zip", PackageKind::PortableZip, 12},
    {".tar.gz", PackageKind::TarGz, 0},
    {".msi", PackageKind::Msi, 0},
    {".dmg", PackageKind::Dmg, 0},
    {".AppImage", PackageKind::AppImage, 0},
    {".deb", PackageKind::Deb, 0},
    {".rpm", PackageKind::Rpm, 0},
    {".pkg.tar.zst", PackageKind::ArchPkg, 11},
    {".flatpak", PackageKind::Flatpak, 0},
}};

std::string_view os_label(Os os) {
  switch (os) {
    case Os::Windows: return "Windows";
    case Os::MacOs: return "macOS";
    case Os::Linux: return "Linux";
    case Os::FreeBsd: return "FreeBSD";
  }
  return "?";
}

std::string_view arch_label(Arch arch) {
  switch (arch) {
    case Arch::X64: return "x64";
    case Arch::X86: return "x86";
    case Arch::Arm64: return "ARM64";
    case Arch::RiscV64: return "RISC-V";
  }
  return "?";
}

}  // namespace

std::string_view kind_label(PackageKind kind) {
  switch (kind) {
    case PackageKind::Msi: return "Installer (.msi)";
    case PackageKind::PortableZip: return "Portable (.zip)";
    case PackageKind::Dmg: return "Disk image (.dmg)";
    case PackageKind::AppImage: return "AppImage";
    case PackageKind::Deb: return "Debian package (.deb)";
    case PackageKind::Rpm: return "RPM package (.rpm)";
    case PackageKind::ArchPkg: return "Arch package (.pkg.tar.zst)";
    case PackageKind::Flatpak: return "Flatpak bundle";
    case PackageKind::TarGz: return "Tarball (.tar.gz)";
  }
  return "AppImage";
}

// macOS is labelled without an architecture, the other systems with one: "Linux x64", but plain
// "macOS".
std::string Platform::label() const {
  if (os == Os::MacOs) return std::string(os_label(os));
  std::string out(os_label(os));
  out += ' ';
  out += arch_label(arch);
  return out;
}

// Reads what follows the last dash of platform, or the whole text when it has no dash. Two
// spellings are known for X64 and for Arm64, so "windows-x64" and "linux-x86_64" both give X64;
// "macos-universal" names no single architecture and gives none.
std::optional<Arch> AssetName::arch() const {
  const std::size_t dash = platform.rfind('-');
  const std::string_view a = dash == std::string::npos ? std::string_view(platform) : std::string_view(platform).substr(dash + 1);
  if (a == "x64" || a == "x86_64") return Arch::X64;
  if (a == "x86") return Arch::X86;
  if (a == "arm64" || a == "aarch64") return Arch::Arm64;
  if (a == "riscv64") return Arch::RiscV64;
  return std::nullopt;
}

// Works inwards from both ends, because the version in the middle may hold dashes itself.
// "orvo-1.2.3-rc.1-linux-x86_64.deb" with stem "orvo" loses ".deb", then "orvo-"; the last two
// dashes of the rest split off "linux-x86_64", which leaves the version "1.2.3-rc.1".
std::optional<AssetName> parse_asset_name(std::string_view name, const std::vector<std::string_view>& stems) {
  const Suffix* found = nullptr;
  for (const Suffix& s : SUFFIXES) {
    if (name.size() > s.longer_than && name.ends_with(s.text)) {
      found = &s;
      break;
    }
  }
  if (!found) return std::nullopt;
  const std::string_view base = name.substr(0, name.size() - found->text.size());

  for (std::string_view stem : stems) {
    // The dash after the stem stops "orvo" from claiming a name that starts with "orvolite". The
    // size test has to come first so that base[stem.size()] exists.
    if (base.size() <= stem.size() || !base.starts_with(stem) || base[stem.size()] != '-') continue;
    const std::string_view rest = base.substr(stem.size() + 1);
    const std::size_t arch_dash = rest.rfind('-');
    // A dash at position 0 must be refused here: arch_dash - 1 would wrap round to npos and the
    // next search would run over the whole text again.
    if (arch_dash == std::string_view::npos || arch_dash == 0) return std::nullopt;
    const std::size_t os_dash = rest.rfind('-', arch_dash - 1);
    if (os_dash == std::string_view::npos) return std::nullopt;
    const std::string_view version_text = rest.substr(0, os_dash);
    // version::parse accepts a leading 'v' and white space, so the digit test keeps both out of
    // asset names. A failure only moves on to the next stem: "orvo" leaves "lite-1.2.3" of
    // "orvo-lite-1.2.3-linux-x86_64", which a later stem "orvo-lite" can still read.
    if (version_text.empty() || version_text[0] < '0' || version_text[0] > '9' || !version::parse(version_text)) {
      continue;
    }
    return AssetName{std::string(stem), std::string(version_text), std::string(rest.substr(os_dash + 1)), found->kind};
  }
  return std::nullopt;
}

// Platform texts the host can use, best first; pick_asset_index relies on that order. Windows on
// ARM64 falls back to x64 and then x86, and both kinds of Mac take a universal package before any
// other. A pair without a list, such as Linux on X86, gets the empty one. The lists are static, so
// the returned reference stays valid.
const std::vector<std::string_view>& accepted_platforms(Platform host) {
  static const std::vector<std::string_view> none;
  static const std::vector<std::string_view> win_x64 = {"windows-x64", "windows-x86"};
  static const std::vector<std::string_view> win_x86 = {"windows-x86"};
  static const std::vector<std::string_view> win_arm64 = {"windows-arm64", "windows-x64", "windows-x86"};
  static const std::vector<std::string_view> mac_x64 = {"macos-universal", "macos-x86_64"};
  static const std::vector<std::string_view> mac_arm64 = {"macos-universal", "macos-aarch64", "macos-arm64",
                                                          "macos-x86_64"};
  static const std::vector<std::string_view> linux_x64 = {"linux-x86_64"};
  static const std::vector<std::string_view> linux_arm64 = {"linux-aarch64"};
  static const std::vector<std::string_view> linux_riscv = {"linux-riscv64"};
  static const std::vector<std::string_view> bsd_x64 = {"freebsd-x86_64"};
  static const std::vector<std::string_view> bsd_arm64 = {"freebsd-aarch64"};
  switch (host.os) {
    case Os::Windows:
      return host.arch == Arch::X64 ? win_x64 : host.arch == Arch::X86 ? win_x86 : host.arch == Arch::Arm64 ? win_arm64 : none;
    case Os::MacOs: return host.arch == Arch::X64 ? mac_x64 : host.arch == Arch::Arm64 ? mac_arm64 : none;
    case Os::Linux:
      return host.arch == Arch::X64 ? linux_x64 : host.arch == Arch::Arm64 ? linux_arm64 : host.arch == Arch::RiscV64 ? linux_riscv : none;
    case Os::FreeBsd: return host.arch == Arch::X64 ? bsd_x64 : host.arch == Arch::Arm64 ? bsd_arm64 : none;
  }
  return none;
}

// The kind outranks the platform, and the platform outranks the place in names. On an ARM64
// Windows host that prefers Msi to PortableZip, an x64 .msi wins over an arm64 portable zip. Among
// equal candidates the earliest name wins. The index counts in names, including the entries that
// did not parse.
std::optional<std::pair<std::size_t, PackageKind>> pick_asset_index(const std::vector<std::string_view>& names,
                                                                    const std::vector<std::string_view>& stems, Platform host,
                                                                    const std::vector<PackageKind>& preferred) {
  std::vector<std::pair<std::size_t, AssetName>> kept;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto parsed = parse_asset_name(names[i], stems)) kept.emplace_back(i, std::move(*parsed));
  }
  if (kept.empty() || preferred.empty()) return std::nullopt;
  const auto& platforms = accepted_platforms(host);
  for (PackageKind kind : preferred) {
    for (std::string_view text : platforms) {
      for (const auto& [index, parsed] : kept) {
        if (parsed.kind == kind && parsed.platform == text) return std::pair{index, kind};
      }
    }
  }
  return std::nullopt;
}

// The choice is made from a pointer into release.assets, so it holds only while the release lives
// and its asset list is left unchanged.
std::optional<AssetChoice> pick_asset(const release::Release& release, const std::vector<std::string_view>& stems,
                                      Platform host, const std::vector<PackageKind>& preferred) {
  std::vector<std::string_view> names;
  names.reserve(release.assets.size());
  for (const auto& a : release.assets) names.push_back(a.name);
  const auto pick = pick_asset_index(names, stems, host, preferred);
  if (!pick) return std::nullopt;
  return AssetChoice{&release.assets[pick->first], pick->second};
}

}  // namespace zelvanor_launcher_core::platform
