#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_core/log.hpp"

namespace zelvanor_launcher_native::backend {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::backend";

// Filled in with the start-up replay and the detection run.
void NativeBackend::detect_all() { zelvanor_launcher_core::log::debug(LOG_TARGET, "detection not built yet"); }

}  // namespace zelvanor_launcher_native::backend
