#pragma once
// The JSON form of a package kind: the variant name as a JSON text.
#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_core::platform {

using base::Result;

json::Value to_json(PackageKind kind);
Result<PackageKind> package_kind_from_json(const json::Value& value);

}  // namespace zelvanor_launcher_core::platform
