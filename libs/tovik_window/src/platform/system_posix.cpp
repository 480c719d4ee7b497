#include <SDL.h>
#include <SDL_syswm.h>
#include <malloc.h>
#include <pwd.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/log.hpp"
#include "platform/system.hpp"

namespace tovik_window::platform {

namespace {

// X11 stamps every press with the server's time in milliseconds, 32 bits that wrap after 49
// days: kept here as a count that only goes forward.
struct Presses {
  SDL_EventFilter next = nullptr;
  void* next_data = nullptr;
  std::optional<std::uint32_t> last_stamp;
  std::int64_t total = 0;
  bool watching = false;
};
Presses presses;

// SDL hands the raw X event to the filter before it handles it (and runs the hit test), and the
// filter keeps the raw events out of the queue, as before it was set.
int filter_presses(void*, SDL_Event* e) {
  if (e->type == SDL_SYSWMEVENT) {
    const SDL_SysWMmsg* msg = e->syswm.msg;
    if (msg != nullptr && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == ButtonPress &&
        msg->msg.x11.event.xbutton.button == Button1) {
      const auto stamp = static_cast<std::uint32_t>(msg->msg.x11.event.xbutton.time);
      presses.total = presses.last_stamp ? presses.total + std::uint32_t(stamp - *presses.last_stamp) : stamp;
      presses.last_stamp = stamp;
    }
    return 0;
  }
  return presses.next == nullptr ? 1 : presses.next(presses.next_data, e);
}

}  // namespace

std::optional<std::filesystem::path> storage_dir(std::string_view app_id) {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::filesystem::path(data) / std::string(app_id);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::filesystem::path(home) / ".local" / "share" / std::string(app_id);
  }
  return std::nullopt;
}

// The Linux desktops publish the setting through their settings portal, which this build does not
// ask; none reported means dark.
std::optional<Theme> system_theme() { return std::nullopt; }

namespace {

// Below this much room Mesa's shader cache is switched off: its index alone is 1.3 MB, and Mesa
// 22 (Debian 12's) makes it with ftruncate and fills it through a shared mapping, so a write into
// a page the full file system cannot back ends the process with SIGBUS.
constexpr std::uint64_t SHADER_CACHE_ROOM = 16u << 20;

// Read as Mesa reads its switches.
bool set_to_true(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  for (const char* yes : {"1", "true", "yes", "y"}) {
    if (strcasecmp(v, yes) == 0) return true;
  }
  return false;
}

// Where Mesa keeps its shader cache: the variables' folder, else the cache home's, else the
// account's home's (from the password database, as Mesa reads it).
std::optional<std::filesystem::path> mesa_cache_dir() {
  for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"}) {
    if (const char* dir = std::getenv(name); dir != nullptr && *dir != '\0') return std::filesystem::path(dir);
  }
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0') {
    return std::filesystem::path(cache);
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir) / ".cache";
}

// The room left to this account on the file system that holds `path` (or would, once made).
std::optional<std::uint64_t> room_at(std::filesystem::path path) {
  std::error_code ec;
  path = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  for (;;) {
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) == 0) return std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize);
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

}  // namespace

void prepare_graphics_driver() {
  // Mesa reads the older name only when the newer one is unset.
  const char* const name =
      std::getenv("MESA_SHADER_CACHE_DISABLE") != nullptr ? "MESA_SHADER_CACHE_DISABLE" : "MESA_GLSL_CACHE_DISABLE";
  if (set_to_true(name)) return;
  // Mesa keeps no cache for a program running as another user.
  if (geteuid() != getuid()) return;
  const auto dir = mesa_cache_dir();
  if (!dir) return;
  const auto room = room_at(*dir / "mesa_shader_cache");
  if (!room || *room >= SHADER_CACHE_ROOM) return;
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  base::log::warn("tovik_window::window",
                  "{} KiB left where the graphics driver caches its shaders ({}): the cache is off for this run, "
                  "and the window's first frame takes longer",
                  *room / 1024, dir->string());
}

// Each frame the graphics driver (llvmpipe, the vertex uploads) takes about 4 MiB at the top of
// the heap and frees it again. glibc hands the top back to the system once it passes its trim
// threshold, which it sets by itself from the first large block freed (4 MiB here): depending on
// where the heap's holes happened to lie, a run gave the top back every frame and faulted it in
// again page by page in the next (about 20 brk calls and 700 page faults a frame, 16 ms frames in
// place of 6, in one run of five). Fixed thresholds: blocks up to 4 MiB come from the heap, as
// glibc's own choice had them, and up to 32 MiB of a freed top stays for the next frame.
void keep_frame_memory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

// SDL reads the class of its X11 and Wayland windows from these variables; a value the
// environment already sets wins, and then nothing changes it (setenv without overwrite).
void set_application_id(std::string_view app_id) {
  std::string id(app_id);
  setenv("SDL_VIDEO_X11_WMCLASS", id.c_str(), 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", id.c_str(), 0);
}

// The X11 and Wayland window managers move a window for a hit-test drag and never see its
// second press as a double-click, so the framework tells them apart itself.
bool system_handles_caption_double_click() { return false; }

void watch_presses() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string_view(driver) != "x11") return;
  SDL_EventFilter current = nullptr;
  void* current_data = nullptr;
  if (SDL_GetEventFilter(&current, &current_data) == SDL_TRUE && current == filter_presses) return;
  presses.next = current;
  presses.next_data = current_data;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_SetEventFilter(filter_presses, nullptr);
  presses.watching = true;
}

std::optional<std::chrono::milliseconds> press_time() {
  if (!presses.last_stamp) return std::nullopt;
  return std::chrono::milliseconds(presses.total);
}

// Asks the X server for the buttons held now, a round trip on presses only (SDL's own answer is
// a copy it renews on its raw input events, which can be older than the press).
bool press_already_released(SDL_Window* window) {
  if (!presses.watching) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y, &mask) == False) {
    return false;
  }
  return (mask & Button1Mask) == 0;
}

// The window manager maximizes a frameless window into its work area.
void fit_maximized_to_work_area(SDL_Window*) {}

// X11 scales nothing (SDL 2.26 reads no Xft.dpi); a scaled Wayland output shows in the drawable.
float opening_scale() { return 1; }
std::optional<float> pixels_per_point(SDL_Window*) { return std::nullopt; }
bool text_input_rect_in_pixels() { return false; }

}  // namespace tovik_window::platform
