// The start-at-login item of this system: the Run key.
#include "zelvanor_launcher_native/login.hpp"

namespace zelvanor_launcher_native::login {

bool is_enabled() { return run_key_enabled(); }
Status set_enabled(bool on) { return set_run_key(on); }

}  // namespace zelvanor_launcher_native::login
