/*
 * Chooses the launcher's proxy from the process environment and the system's internet settings.
 */
#include "zelvanor_launcher_native/proxy.hpp"

namespace zelvanor_launcher_native::proxy {

std::optional<Proxy> pick() {
  namespace p = tovik_update::proxy;
  return p::pick(p::process_environment(), p::internet_settings(), LOG_TARGET);
}

}  // namespace zelvanor_launcher_native::proxy
