#pragma once
// The launcher's side of its self-update: its own descriptor and its preparation. How the running
// copy is installed is worked out once per process and held in the backend's shared record
// (`current`, inside the library).
#include <optional>
#include <string>
#include <string_view>

#include "tovik_update/descriptor.hpp"
#include "tovik_update/self_update.hpp"
#include "tovik_update/update.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "zelvanor_launcher_core/protocol.hpp"

namespace zelvanor_launcher_native::self_update {

using tovik_update::self_update::Install;
using base::Status;
using zelvanor_launcher_native::paths::Paths;

inline constexpr std::string_view BUILT_IN_VERSION = zelvanor_launcher_core::build_info::VERSION;

inline const tovik_update::AppDescriptor LAUNCHER_APP{
    std::string(zelvanor_launcher_core::build_info::PROGRAM_ID),
    "Zelvanor Launcher",
    "Installs and updates the Tovik App Suite",
    std::string(zelvanor_launcher_core::addresses::LAUNCHER_REPOSITORY),
    std::string(BUILT_IN_VERSION),
    {},
    {},
    "Quembrel",
};

inline constexpr std::string_view USER_AGENT = "Zelvanor-Launcher/SelfUpdate";

// The launcher's own update: the update library's preparation for `LAUNCHER_APP` with the
// built-in version, a client with the self-update's user agent and the launcher's folders.
// `setup` and `client` are for tests (the client with the user agent when absent).
Status update(const Install& install, const zelvanor_launcher_core::release::Release& release,
              zelvanor_launcher_core::platform::Platform platform, const Paths& paths, const http::Stop& stop,
              const tovik_update::self_update::PhaseReport& progress,
              const tovik_update::self_update::Readiness& ready,
              const tovik_update::self_update::UpdateSetup& setup = {},
              std::optional<tovik_update::http::Http> client = std::nullopt);

// The text of a failed last self-update, read and removed.
std::optional<std::string> take_failure(const Paths& paths);
// "self-update.txt" names this release and is less than a day old.
bool just_updated_to(const Paths& paths, const zelvanor_launcher_core::release::Release& release);

tovik_update::paths::Paths to_update_paths(const Paths& paths);

}  // namespace zelvanor_launcher_native::self_update
