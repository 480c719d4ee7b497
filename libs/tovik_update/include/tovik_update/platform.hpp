#pragma once
// The update library's asset-name reader and asset choice: the launcher's implementation, same
// tables and order, for the self-update.
#include "zelvanor_launcher_core/platform.hpp"

namespace tovik_update::platform {

using zelvanor_launcher_core::platform::accepted_platforms;
using zelvanor_launcher_core::platform::Arch;
using zelvanor_launcher_core::platform::AssetChoice;
using zelvanor_launcher_core::platform::AssetName;
using zelvanor_launcher_core::platform::Os;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_core::platform::parse_asset_name;
using zelvanor_launcher_core::platform::pick_asset;
using zelvanor_launcher_core::platform::pick_asset_index;
using zelvanor_launcher_core::platform::Platform;

}  // namespace tovik_update::platform
