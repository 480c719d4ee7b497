/*
 * Supplies the colon that separates PATH folders on POSIX systems.
 */
#include "launch_system.hpp"

namespace zelvanor_launcher_native::install::system {

const char PATH_LIST_SEPARATOR = ':';

}  // namespace zelvanor_launcher_native::install::system
