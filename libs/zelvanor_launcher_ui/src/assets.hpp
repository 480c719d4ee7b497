#pragma once
// The files compiled into the interface (fonts, service marks, app and brand pictures), by their path
// under the asset folder ("fonts/Inter.ttf", "social/github.svg", "app-icons/orvo.png",
// "brand/mark.png").
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvanor_launcher_ui::assets {

// The file's bytes; empty for a path that is not embedded.
std::span<const std::uint8_t> find(std::string_view path);

}  // namespace zelvanor_launcher_ui::assets
