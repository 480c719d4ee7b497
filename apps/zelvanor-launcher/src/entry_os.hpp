#pragma once
// The entry's system calls (entry_posix.cpp, entry_win32.cpp).
#include <filesystem>
#include <string_view>

#include "zelvanor_launcher_core/result.hpp"

namespace zelvanor_launcher::entry {

inline constexpr std::string_view BACKEND_TARGET = "zelvanor_launcher_native::backend";

// The folder the backend keeps its files in when the account has no data folder: on Linux a
// folder of this user only under the system's temporary folder ("zelvanor-launcher-{uid}",
// mode 0700, checked before use, else a new unique one), on Windows "zelvanor-launcher" in the
// user's own temporary folder.
zelvanor_launcher_core::Result<std::filesystem::path> temporary_root();
// Linux: `folder` made with mode 0700 when missing; used only when it is a real folder (not a
// link) owned by this user that no one else may enter.
zelvanor_launcher_core::Result<std::filesystem::path> private_folder(const std::filesystem::path& folder);

}  // namespace zelvanor_launcher::entry
