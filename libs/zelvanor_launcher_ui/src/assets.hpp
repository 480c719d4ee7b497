#pragma once
// The files compiled into the interface (fonts, service marks, app pictures), by their path
// under the asset folder ("fonts/Inter.ttf", "social/github.svg", "app-icons/orvo.png").
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zelvanor_launcher_ui::assets {

struct Asset {
  std::string_view path;
  const unsigned char* begin;
  const unsigned char* end;
  std::span<const std::uint8_t> bytes() const { return {begin, std::size_t(end - begin)}; }
};

const std::vector<Asset>& all();

inline std::span<const std::uint8_t> find(std::string_view path) {
  for (const Asset& a : all()) {
    if (a.path == path) return a.bytes();
  }
  return {};
}

}  // namespace zelvanor_launcher_ui::assets
