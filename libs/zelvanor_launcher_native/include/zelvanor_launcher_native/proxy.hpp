#pragma once
// The launcher's proxy choice: the update library's, with the launcher's log target.
#include "tovik_update/proxy.hpp"

namespace zelvanor_launcher_native::proxy {

using tovik_update::proxy::Proxy;
using tovik_update::proxy::SystemProxy;
using tovik_update::proxy::windows_bypass;
using tovik_update::proxy::windows_proxy_server;

inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::proxy";

std::optional<Proxy> pick();

}  // namespace zelvanor_launcher_native::proxy
