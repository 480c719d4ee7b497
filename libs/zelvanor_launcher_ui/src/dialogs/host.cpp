// The dialog host: draws the open dialog over the window and decides when it closes.
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace zelvanor_launcher_ui::app {

// The dialogs are not drawn yet; an open one stays in `dialog` until they are.
void LauncherUi::dialogs(Context&, Host&) {}

}  // namespace zelvanor_launcher_ui::app
