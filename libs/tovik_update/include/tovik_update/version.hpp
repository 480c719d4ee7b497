#pragma once
// The update library reads versions with the launcher model's reader; one implementation.
#include "zelvanor_launcher_core/version.hpp"

namespace tovik_update::version {

using zelvanor_launcher_core::version::Version;
using zelvanor_launcher_core::version::compare;
using zelvanor_launcher_core::version::is_local_build;
using zelvanor_launcher_core::version::is_newer;
using zelvanor_launcher_core::version::parse;

}  // namespace tovik_update::version
