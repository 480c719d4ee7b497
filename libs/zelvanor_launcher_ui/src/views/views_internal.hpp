#pragma once
// What the sources of the views module share: the names the regions draw and queue with.
#include "tovik_ui/area.hpp"
#include "views/regions.hpp"

namespace zelvanor_launcher_ui::views {

using app::Dialog;
using app::SettingsChange;
using app::UiAction;
using model::TovikApp;
using tovik_ui::Area;
using tovik_ui::Flow;
using tovik_window::Color32;
using tovik_window::FontId;
using tovik_window::Rect;
using tovik_window::Vec2;
using zelvanor_launcher_core::protocol::Command;
using zelvanor_launcher_core::protocol::LatestRelease;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::status::AppStatus;

}  // namespace zelvanor_launcher_ui::views
