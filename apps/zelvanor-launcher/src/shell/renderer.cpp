/*
 * Builds the options a window's renderer starts with, from the framework's setup and the
 * environment. Backends named in the environment replace the program's own pair and leave out its
 * adapter ranking as well; the lowering of device limits applies in both cases. The ranking and
 * the limits are handed over as closures, which the renderer can call later with its real
 * adapters.
 */
#include "shell/renderer.hpp"

namespace zelvanor_launcher::renderer {
using tovik_window::Adapter;
using tovik_window::DeviceType;
using tovik_window::GraphicsBackend;
using base::fail;
using base::Result;

RankKey rank_key(const tovik_window::AdapterInfo& info, bool low_power) {
  std::uint8_t rank = 3;
  switch (info.device_type) {
    case DeviceType::DiscreteGpu: rank = low_power ? 2 : 1; break;
    case DeviceType::IntegratedGpu: rank = low_power ? 1 : 2; break;
    case DeviceType::Other: rank = 3; break;
    case DeviceType::VirtualGpu: rank = 4; break;
    case DeviceType::Cpu: rank = 5; break;
  }
  // The flag is compared first and false sorts before true. A Direct3D software adapter, {false,
  // 5}, therefore beats an OpenGL discrete GPU, {true, 1}; the device rank only decides within the
  // same group.
  return {info.backend != GraphicsBackend::Dx11 && info.backend != GraphicsBackend::Dx12, rank};
}

Result<const Adapter*> choose_adapter(const std::vector<const Adapter*>& adapters, const tovik_window::Surface* surface,
                                      bool low_power) {
  const Adapter* best = nullptr;
  RankKey best_key;
  for (const Adapter* a : adapters) {
    if (surface != nullptr && !a->is_surface_supported(*surface)) continue;
    RankKey key = rank_key(a->info(), low_power);  // one query per adapter and call
    // The null check lets the first usable adapter in whatever its key: the starting key {true, 5}
    // is the worst rank, and an equal one would not pass the strict comparison.
    if (best == nullptr || key < best_key) {
      best = a;
      best_key = key;
    }
  }
  if (best == nullptr) return fail(std::string(NO_ADAPTER));
  return best;
}

tovik_window::AdapterChooser adapter_chooser(bool low_power) {
  // The preference is captured by value, so the chooser can outlive this call.
  return [low_power](const std::vector<const Adapter*>& adapters, const tovik_window::Surface* surface) {
    return choose_adapter(adapters, surface, low_power);
  };
}

tovik_window::DeviceRequester within_adapter_limits(tovik_window::DeviceRequester default_request) {
  return [default_request = std::move(default_request)](const Adapter& adapter) {
    // An empty requester is allowed and stands for a default-made request.
    tovik_window::DeviceRequest request = default_request ? default_request(adapter) : tovik_window::DeviceRequest{};
    // A required limit of 16384 on an adapter that offers 8192 becomes 8192; asking for more than
    // the adapter has would make the device request fail.
    request.required_limits = request.required_limits.worse(adapter.limits());
    return request;
  };
}

Environment Environment::read() {
  // Filled by position, so the order must match the fields of `Environment`.
  return {tovik_window::backends_from_env(), tovik_window::dx12_compiler_from_env(),
          tovik_window::dx12_presentation_from_env()};
}

tovik_window::RendererOptions renderer_options(const tovik_window::RendererSetup& setup, const Environment& env) {
  tovik_window::RendererOptions o;
  o.power_preference = setup.power_preference;
  o.dx12_compiler = env.dx12_compiler.value_or(tovik_window::Dx12Compiler::Fxc);
  o.dx12_presentation = env.dx12_presentation.value_or(tovik_window::Dx12Presentation::SwapChainOnVisual);
  if (env.backends) {
    o.backends = *env.backends;  // the renderer keeps its own adapter choice
  } else {
    o.backends = tovik_window::Backends::of({GraphicsBackend::Dx11, GraphicsBackend::Gl});
    o.choose_adapter = adapter_chooser(setup.power_preference == tovik_window::PowerPreference::LowPower);
  }
  o.device_request = within_adapter_limits(setup.default_device_request);
  return o;
}

tovik_window::RendererOptions renderer_options() {
  return renderer_options(tovik_window::RendererSetup::from_env(), Environment::read());
}

}  // namespace zelvanor_launcher::renderer
