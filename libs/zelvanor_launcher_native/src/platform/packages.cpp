/*
 * Maps an optional installation scope to the flatpak option selecting it; no scope means the
 * system-wide installation.
 */
#include "zelvanor_launcher_native/packages.hpp"

namespace zelvanor_launcher_native::packages {

std::string flatpak_scope(std::optional<std::string_view> scope) {
  if (!scope || *scope == "system") return "--system";
  if (*scope == "user") return "--user";
  return "--installation=" + std::string(*scope);
}

}  // namespace zelvanor_launcher_native::packages
