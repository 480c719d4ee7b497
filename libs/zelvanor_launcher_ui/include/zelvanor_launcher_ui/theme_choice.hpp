#pragma once
// The palette choice of the settings record, kept by variant name. The palettes themselves live
// with the theme module.
#include <cstdint>

namespace zelvanor_launcher_ui::theme {

enum class ThemeChoice : std::uint8_t { System, Dark, Light };

}  // namespace zelvanor_launcher_ui::theme
