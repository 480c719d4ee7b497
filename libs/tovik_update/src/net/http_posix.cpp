// On Linux, OpenSSL reads the system's certificate bundle itself.
#include "http_os.hpp"

namespace tovik_update::os {

bool use_system_certificate_store() { return false; }

}  // namespace tovik_update::os
