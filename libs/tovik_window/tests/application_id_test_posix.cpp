// The application id on Linux: the window class SDL reads from the environment.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tovik_window/window.hpp"

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "<unset>" : value;
}

TEST(ApplicationId, SetsTheWindowClassOnceAndKeepsAValueTheEnvironmentHas) {
  ::unsetenv("SDL_VIDEO_X11_WMCLASS");
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", "from.the.desktop", 1);
  tovik_window::set_application_id("io.example.first");
  // A later call, as opening a window makes, changes nothing.
  tovik_window::set_application_id("io.example.second");
  EXPECT_EQ(variable("SDL_VIDEO_X11_WMCLASS"), "io.example.first");
  EXPECT_EQ(variable("SDL_VIDEO_WAYLAND_WMCLASS"), "from.the.desktop");
  ::unsetenv("SDL_VIDEO_X11_WMCLASS");
  ::unsetenv("SDL_VIDEO_WAYLAND_WMCLASS");
}

}  // namespace
