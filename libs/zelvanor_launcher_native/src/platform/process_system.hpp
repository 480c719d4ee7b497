#pragma once
// What process.cpp and the system members process_posix.cpp / process_win32.cpp share.
#include <filesystem>
#include <string_view>

#include "zelvanor_launcher_native/process.hpp"

namespace zelvanor_launcher_native::process {

// The shared source and its system members log under one target.
inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::process";

}  // namespace zelvanor_launcher_native::process

namespace zelvanor_launcher_native::process::system {

// The rule explorer's "/select," argument needs (and the Linux form keeps): text it can quote, no
// quote inside; else "{} isn't a usable path".
Status check_usable(const std::filesystem::path& path);

}  // namespace zelvanor_launcher_native::process::system
