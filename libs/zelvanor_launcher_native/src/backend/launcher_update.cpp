#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_core/log.hpp"

namespace zelvanor_launcher_native::backend {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::backend";

// Filled in with the launcher-update worker.
void NativeBackend::update_launcher() { zelvanor_launcher_core::log::debug(LOG_TARGET, "launcher update not built yet"); }

}  // namespace zelvanor_launcher_native::backend
