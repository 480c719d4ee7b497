#include <dlfcn.h>
#include <link.h>

#include <ctime>
#include <string_view>

#include "process.hpp"

namespace window_preview {

// Mesa's DRI driver keeps its allocations in its own globals, and the GL library unloads it at
// exit before the leak check runs: its memory then looks lost. Kept mapped, it is reachable.
void keep_gl_driver_loaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace window_preview
