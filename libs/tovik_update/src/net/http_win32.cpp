// On Windows, certificates are checked against the Windows certificate store.
#include "http_system.hpp"

namespace tovik_update::http::system {

bool use_system_certificate_store() { return true; }

}  // namespace tovik_update::http::system
