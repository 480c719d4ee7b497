#pragma once
// What the preview's backend plays: named scenarios of backend events, each at a time after the
// window opens, over the four suite apps.
#include <optional>
#include <string_view>
#include <vector>

#include "tovik_window/geometry.hpp"
#include "tovik_window/id.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_ui/preview.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace window_preview {

struct Step {
  double at = 0;  // seconds after the backend was made
  zelvanor_launcher_core::protocol::Event event;
};

struct Scenario {
  std::string_view name;
  std::string_view about;
  std::vector<Step> steps;  // in order of `at`
  // The window's size when none is asked for.
  std::optional<tovik_window::Vec2> size = std::nullopt;
  // Opened once the first tick has taken the events due at the start.
  std::optional<zelvanor_launcher_ui::app::preview::Opening> dialog = std::nullopt;
  bool can_install = true;  // false: a backend that only points at downloads
  // A popup opened over the dialog once it has settled (a drop-down's list, say).
  std::optional<tovik_window::Id> popup = std::nullopt;
  // The system the backend reports.
  zelvanor_launcher_core::platform::Os os = zelvanor_launcher_core::platform::Os::Windows;
  // Changes the starting settings (the list's view, version choices).
  void (*setup)(zelvanor_launcher_ui::settings::Settings&) = nullptr;
};

// Every scenario, in the order `--list` prints them.
std::vector<Scenario> scenarios();
std::optional<Scenario> scenario(std::string_view name);

// The backend's clock at the start of every scenario: release dates and "ago" texts stay the
// same from one run to the next.
inline constexpr std::int64_t START_TIME = 1765800000;  // 2025-12-15 12:00 UTC

}  // namespace window_preview
