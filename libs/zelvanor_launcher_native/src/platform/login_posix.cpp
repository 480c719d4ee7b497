// The start-at-login item of this system: the XDG autostart entry.
#include "zelvanor_launcher_native/login.hpp"

namespace zelvanor_launcher_native::login {

bool is_enabled() { return autostart_enabled(); }
Status set_enabled(bool on) { return set_autostart(on); }

}  // namespace zelvanor_launcher_native::login
