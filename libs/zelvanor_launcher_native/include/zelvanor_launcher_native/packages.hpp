#pragma once
// Package helpers shared by the installers.
#include <optional>
#include <string>
#include <string_view>

namespace zelvanor_launcher_native::packages {

// The flatpak installation argument: "--system" (no scope or "system"), "--user" ("user"), else
// "--installation=" and the scope (compared exactly).
std::string flatpak_scope(std::optional<std::string_view> scope);

}  // namespace zelvanor_launcher_native::packages
