// The wheel rewrite under reduced motion.
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app {

void LauncherUi::raw_input(Context&, tovik_window::RawInput&) {}

}  // namespace zelvanor_launcher_ui::app
