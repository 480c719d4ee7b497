#pragma once
// The launcher's side of its self-update: its own descriptor, and how the running copy is
// installed, worked out once per process and held in the backend's shared record.
#include <optional>
#include <string>
#include <string_view>

#include "tovik_update/descriptor.hpp"
#include "tovik_update/self_update.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_native/backend.hpp"

namespace zelvanor_launcher_native::self_update {

using tovik_update::self_update::Install;

inline constexpr std::string_view BUILT_IN_VERSION = "0.14.0";

inline const tovik_update::AppDescriptor LAUNCHER_APP{
    std::string(zelvanor_launcher_core::protocol::LAUNCHER_ID),
    "Zelvanor Launcher",
    "Installs and updates the Tovik App Suite",
    "quenz/zelvanor-launcher",
    std::string(BUILT_IN_VERSION),
    {},
    {},
    "Quembrel",
};

// The running launcher's install: `tovik_update::self_update::current` for `LAUNCHER_APP`, computed
// by the first reader and the same for every later one.
const std::optional<Install>& current(backend::Shared& shared);

}  // namespace zelvanor_launcher_native::self_update
