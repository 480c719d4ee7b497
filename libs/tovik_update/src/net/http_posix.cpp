// On Linux, OpenSSL reads the system's certificate bundle itself.
#include "http_system.hpp"

namespace tovik_update::http::system {

bool use_system_certificate_store() { return false; }
bool schannel() { return false; }
bool revocation_unknown(void*) { return false; }

}  // namespace tovik_update::http::system
