#pragma once
// A section that opens and closes when its header is clicked; the context's temporary memory
// keeps whether it is open under its id.
#include <functional>

#include "tovik_ui/area.hpp"
#include "tovik_window/text.hpp"

namespace tovik_ui {

// True when the body was drawn.
bool collapsing(Area& area, Id id, tovik_window::LayoutJob header, bool default_open,
                const std::function<void(Area&)>& body);

}  // namespace tovik_ui
