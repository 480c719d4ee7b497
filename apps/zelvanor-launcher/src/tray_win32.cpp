// The tray on the Windows taskbar: a Shell_NotifyIcon icon.
#include "tray_system.hpp"

namespace zelvanor_launcher::tray::detail {

zelvanor_launcher_core::Result<std::unique_ptr<SystemIcon>> create_system_icon(
    const IconSpec&, Handlers&, std::array<std::int32_t, ITEM_COUNT>&) {
  return zelvanor_launcher_core::fail("the notification area is not available yet");
}

}  // namespace zelvanor_launcher::tray::detail
