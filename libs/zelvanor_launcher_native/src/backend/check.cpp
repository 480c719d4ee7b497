#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_core/log.hpp"

namespace zelvanor_launcher_native::backend {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::backend";

// Filled in by the update check.
void NativeBackend::check(bool force) { zelvanor_launcher_core::log::debug(LOG_TARGET, "check (force {}) not built yet", force); }

}  // namespace zelvanor_launcher_native::backend
