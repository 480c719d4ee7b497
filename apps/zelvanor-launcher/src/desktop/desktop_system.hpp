#pragma once
// The desktop host's pure rules and the system's side of it (desktop_host_posix.cpp,
// desktop_host_win32.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace zelvanor_launcher::desktop {

// The Windows rule on "Control Panel\Desktop" UserPreferencesMask: less animation when bit 0x02
// of the fifth byte is clear; too short data asks for nothing.
bool reduce_motion_from_mask(std::span<const std::uint8_t> mask);
// The folder a chooser opens at for a start text: the start itself or its nearest existing
// parent folder (links followed); none when no part of it exists.
std::optional<std::filesystem::path> chooser_start(const std::optional<std::string>& start);

namespace system {

// The system's side (desktop_host_posix.cpp, desktop_host_win32.cpp).
// Shows one notification from the calling thread; the error text when it couldn't.
base::Status show_notification(const std::string& title, const std::string& body);
// Whether the desktop asks for less animation.
bool reduce_motion();
// The modal chooser on the calling thread; none when cancelled or not valid Unicode.
std::optional<std::string> choose_folder(const std::optional<std::filesystem::path>& start);

}  // namespace system

}  // namespace zelvanor_launcher::desktop
