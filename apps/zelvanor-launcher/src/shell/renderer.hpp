#pragma once
// The renderer options the program gives every window: Direct3D 11 and OpenGL only, the adapter
// chosen by a fixed ranking (Direct3D first, then discrete before integrated GPUs, or the other
// way round for the low-power preference), and the device request lowered to what the chosen
// adapter can give. Direct3D 11, not 12: it draws on every Windows 10 and 11 machine, WARP
// included, and is the Direct3D that can be checked under Wine.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tovik_window/renderer.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher::renderer {

inline constexpr std::string_view NO_ADAPTER = "no graphics adapter can draw to the window";

// Compared element by element, the smaller first.
struct RankKey {
  bool not_direct3d = true;
  std::uint8_t device_rank = 5;
  friend auto operator<=>(const RankKey&, const RankKey&) = default;
};
RankKey rank_key(const tovik_window::AdapterInfo& info, bool low_power);

// The chooser over the renderer's adapters: with a surface, only adapters that can present to it
// compete; the strictly smallest key wins, the earlier adapter on a tie.
base::Result<const tovik_window::Adapter*> choose_adapter(
    const std::vector<const tovik_window::Adapter*>& adapters, const tovik_window::Surface* surface, bool low_power);
tovik_window::AdapterChooser adapter_chooser(bool low_power);

// The default device request with its required limits lowered, limit by limit, to the adapter's.
tovik_window::DeviceRequester within_adapter_limits(tovik_window::DeviceRequester default_request);

struct Environment {
  std::optional<tovik_window::Backends> backends;
  std::optional<tovik_window::Dx12Compiler> dx12_compiler;
  std::optional<tovik_window::Dx12Presentation> dx12_presentation;
  static Environment read();
};
tovik_window::RendererOptions renderer_options(const tovik_window::RendererSetup& setup, const Environment& env);
// Built anew for every window, reading the environment again.
tovik_window::RendererOptions renderer_options();

}  // namespace zelvanor_launcher::renderer
