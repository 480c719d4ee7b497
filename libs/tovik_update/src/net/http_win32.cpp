// On Windows, certificates are checked against the Windows certificate store.
#include "http_os.hpp"

namespace tovik_update::os {

bool use_system_certificate_store() { return true; }

}  // namespace tovik_update::os
