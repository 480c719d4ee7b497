#pragma once
// What the preview asks of its own process, per system (process_posix.cpp, process_win32.cpp).

namespace window_preview {

// Keeps the GL driver mapped until the process ends, where the leak check would otherwise find
// the driver's own allocations lost (Mesa's DRI driver, unloaded at exit before the check runs).
void keep_gl_driver_loaded();

// The CPU time the process has used, in seconds.
double process_cpu_seconds();

}  // namespace window_preview
