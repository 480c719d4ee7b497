#pragma once
// How the settings pages lay out a setting: its name on the left and its control on the right of
// one line when both fit, else stacked; and the short notes under some rows.
#include <functional>
#include <string_view>

#include "tovik_ui/area.hpp"

namespace zelvanor_launcher_ui::settings_dialog {

// Draws the control into the area it is given; `label_id` names the row's label, which labels
// the control for assistive technology.
using RowContent = std::function<void(tovik_ui::Area& area, tovik_window::Id label_id)>;

void row(tovik_ui::Area& area, std::string_view label, float control_width, const RowContent& content);
// 12 points, muted, wrapping.
tovik_window::Response note(tovik_ui::Area& area, std::string_view text);

}  // namespace zelvanor_launcher_ui::settings_dialog
