/*
 * Maps package kinds to the names used in JSON and back. Reading compares the text with name() for
 * the entries of ALL_PACKAGE_KINDS, so both directions share one set of names, and a kind absent
 * from that list could be written but not read. Matching is exact, letter case included.
 */
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/platform_json.hpp"

#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelvanor_launcher_core::platform {

using base::Result;
using base::fail;
namespace utf8 = base::utf8;

std::string_view name(PackageKind kind) {
  switch (kind) {
    case PackageKind::Msi: return "Msi";
    case PackageKind::PortableZip: return "PortableZip";
    case PackageKind::Dmg: return "Dmg";
    case PackageKind::AppImage: return "AppImage";
    case PackageKind::Deb: return "Deb";
    case PackageKind::Rpm: return "Rpm";
    case PackageKind::ArchPkg: return "ArchPkg";
    case PackageKind::Flatpak: return "Flatpak";
    case PackageKind::TarGz: return "TarGz";
  }
  // Reached only by a value outside the listed kinds.
  return "Msi";
}

Result<PackageKind> parse_package_kind(std::string_view text) {
  for (PackageKind k : ALL_PACKAGE_KINDS) {
    if (name(k) == text) return k;
  }
  std::string expected;
  for (PackageKind k : ALL_PACKAGE_KINDS) {
    if (!expected.empty()) expected += ", ";
    expected += fmt::format("`{}`", name(k));
  }
  // The echoed name is cut so that a long stored value cannot flood a message.
  return fail(fmt::format("unknown variant `{}`, expected one of {}", utf8::cap(utf8::decode_lossy(text), 64), expected));
}

json::Value to_json(PackageKind kind) { return json::Value(std::string(name(kind))); }

Result<PackageKind> package_kind_from_json(const json::Value& value) {
  // The type is tested first because get_ref throws on a mismatch; describe puts the value found
  // into the message.
  if (!value.is_string()) return fail(fmt::format("invalid type: {}, expected variant identifier", json::describe(value)));
  return parse_package_kind(value.get_ref<const std::string&>());
}

}  // namespace zelvanor_launcher_core::platform
