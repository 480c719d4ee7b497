// Opening and revealing on Windows: explorer.exe from the Windows folder, started detached.
#include "platform/process_system.hpp"

namespace zelvanor_launcher_native::process {

Result<ProcessCommand> opener(std::string_view target) { return explorer_opener(target); }

Status reveal(const std::filesystem::path& path) {
  ZL_TRY(auto command, explorer_reveal(path));
  return spawn_detached(std::move(command));
}

}  // namespace zelvanor_launcher_native::process
