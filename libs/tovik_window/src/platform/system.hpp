#pragma once
// The framework's system calls: where the per-user store lives, and the system's light or dark
// setting.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tovik_window/style.hpp"

struct SDL_Window;

namespace tovik_window::platform {

std::optional<std::filesystem::path> storage_dir(std::string_view app_id);
std::optional<Theme> system_theme();
// Names the program's windows for the desktop (the X11 class and Wayland app id; the taskbar
// grouping id on Windows). Called before the window system starts.
void set_application_id(std::string_view app_id);
// Settles what the graphics driver reads from the environment as it loads; before threads start.
void prepare_graphics_driver();
// Keeps the memory a frame frees for the next frame rather than handing it back to the system
// (which the next frame would take again a page fault at a time).
void keep_frame_memory();
// The system answers a double-click on a window's drag area itself (the program does not).
bool system_handles_caption_double_click();
// From `watch_presses` on, `press_time` is the window system's own time stamp of the primary
// press that SDL is handling (its hit test runs inside that handling), on a clock that only goes
// forward; nullopt where the system stamps none. A double-click is then timed as the hand made it,
// not as a busy program came to read it. Both only on the thread that pumps SDL's events.
void watch_presses();
std::optional<std::chrono::milliseconds> press_time();
// The primary press being handled in `window` has already been let go (a busy program came to it
// late); known from `watch_presses` on, false where the system does not tell.
bool press_already_released(SDL_Window* window);
// A frameless window, maximized, fills its monitor's work area: no more (a sizing frame would hang
// over the screen's edges, and SDL's own bounds cover the taskbar) and no less. Where the window
// manager sizes it, nothing to do.
void fit_maximized_to_work_area(SDL_Window* window);
// The display's pixels a point a window opens with, once the window system has started: the fonts
// bake for it while the window opens (a wrong guess costs one more bake).
float opening_scale();
// The display's pixels a point of `window` where the system says it; nullopt where the ratio of
// its drawable to its size is the answer.
std::optional<float> pixels_per_point(SDL_Window* window);
// SDL_SetTextInputRect takes the window's pixels here (its points elsewhere): Windows' SDL hands
// the rectangle to the input method as it is, and the input method counts in pixels.
bool text_input_rect_in_pixels();

}  // namespace tovik_window::platform
