// The launcher's client as the shell builds it at start-up: the system's proxy and the token
// from the environment, read once.
#include <cstdlib>

#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/proxy.hpp"

namespace zelvanor_launcher_native::http {

Http::Options Http::live_options() {
  Options options;
  options.proxy = proxy::pick();
  if (const char* raw = std::getenv(std::string(TOKEN_VARIABLE).c_str())) options.token = std::string(raw);
  return options;
}

}  // namespace zelvanor_launcher_native::http
