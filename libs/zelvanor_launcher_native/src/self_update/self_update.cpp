#include "zelvanor_launcher_native/self_update.hpp"

namespace zelvanor_launcher_native::self_update {

const std::optional<Install>& current(backend::Shared& shared) {
  return shared.launcher_install.get([] { return tovik_update::self_update::current(LAUNCHER_APP); });
}

}  // namespace zelvanor_launcher_native::self_update
