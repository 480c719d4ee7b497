#pragma once
// What the self-update suites share: the launcher's description and a process id no process has.
#include <cstdint>

#include "tovik_update/descriptor.hpp"

inline const tovik_update::AppDescriptor APP{"zelvanor-launcher", "Zelvanor Launcher", "", "", "0.14.0", {}, {}, "Quembrel"};
// Above the kernel's pid limit.
inline constexpr std::uint32_t GONE = 0x7ffffff0;
