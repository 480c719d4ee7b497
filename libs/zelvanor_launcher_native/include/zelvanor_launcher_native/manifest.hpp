#pragma once
// The installation record "installed.json": what the launcher itself installed, per app.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zelvanor_launcher_core/platform.hpp"

namespace zelvanor_launcher_native::manifest {

// One install the launcher made.
struct Record {
  std::string version;  // the release's version label
  zelvanor_launcher_core::platform::PackageKind kind = zelvanor_launcher_core::platform::PackageKind::PortableZip;
  std::filesystem::path path;  // the installed program; for a portable install its folder is the launcher's
  std::int64_t installed_at = 0;             // Unix seconds
  std::vector<std::filesystem::path> files;  // every file the launcher placed, full paths
  bool needs_root = false;                   // always false; kept in the format

  bool operator==(const Record&) const = default;
};

}  // namespace zelvanor_launcher_native::manifest
