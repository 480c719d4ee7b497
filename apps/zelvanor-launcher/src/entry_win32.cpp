#include <system_error>

#include <fmt/format.h>

#include "entry_os.hpp"

namespace zelvanor_launcher::entry {

// The user's own temporary folder (under the profile), so the name is this user's already.
zelvanor_launcher_core::Result<std::filesystem::path> temporary_root() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return zelvanor_launcher_core::fail(fmt::format("no temporary folder ({})", ec.message()));
  return base / "zelvanor-launcher";
}

}  // namespace zelvanor_launcher::entry
