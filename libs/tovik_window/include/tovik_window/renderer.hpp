#pragma once
// The GPU renderer's set-up: which graphics backends to try, the adapter chooser, the device
// request and the adapters' descriptions. The window draws through Direct3D 11 (Windows) or
// OpenGL; the Direct3D adapters are DXGI's, the OpenGL one is described from its renderer string.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tovik_window {

enum class GraphicsBackend : std::uint8_t { Vulkan = 1, Metal = 2, Dx12 = 4, Gl = 8, BrowserWebGpu = 16, Dx11 = 32 };
struct Backends {
  std::uint8_t bits = 0;
  static Backends all() { return {63}; }
  static Backends of(std::initializer_list<GraphicsBackend> list) {
    Backends b;
    for (auto g : list) b.bits |= std::uint8_t(g);
    return b;
  }
  bool has(GraphicsBackend g) const { return (bits & std::uint8_t(g)) != 0; }
  friend bool operator==(Backends, Backends) = default;
};

enum class DeviceType { DiscreteGpu, IntegratedGpu, Other, VirtualGpu, Cpu };
enum class PowerPreference { None, HighPerformance, LowPower };
enum class Dx12Compiler { Fxc, Dxc };
enum class Dx12Presentation { SwapChainOnWindow, SwapChainOnVisual };

struct AdapterInfo {
  std::string name;
  GraphicsBackend backend = GraphicsBackend::Gl;
  DeviceType device_type = DeviceType::Other;
};

// The limits the renderer asks of a device; `worse` keeps the smaller maximum and the larger
// minimum alignment of each.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_bind_groups = 4;
  std::uint64_t max_buffer_size = 256ull << 20;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  Limits worse(const Limits& other) const;
  friend bool operator==(const Limits&, const Limits&) = default;
};

struct DeviceRequest {
  std::string label;
  Limits required_limits;
  friend bool operator==(const DeviceRequest&, const DeviceRequest&) = default;
};

// The drawing surface of a window (opaque to the chooser).
struct Surface {
  std::uintptr_t handle = 0;
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual AdapterInfo info() const = 0;
  virtual bool is_surface_supported(const Surface& surface) const = 0;
  virtual Limits limits() const = 0;
};

using AdapterChooser = std::function<base::Result<const Adapter*>(
    const std::vector<const Adapter*>& adapters, const Surface* surface)>;
using DeviceRequester = std::function<DeviceRequest(const Adapter& adapter)>;

// The renderer's default set-up for a new instance, read from its environment variables
// ("TOVIK_RENDER_BACKEND": a comma list of vulkan, metal, dx12, dx11, gl, webgpu;
// "TOVIK_RENDER_POWER": none, high or low).
struct RendererSetup {
  Backends backends = Backends::all();
  std::uint32_t instance_flags = 0;
  PowerPreference power_preference = PowerPreference::HighPerformance;
  DeviceRequester default_device_request;
  static RendererSetup from_env();
};

struct RendererOptions {
  Backends backends = Backends::all();
  Dx12Compiler dx12_compiler = Dx12Compiler::Fxc;
  Dx12Presentation dx12_presentation = Dx12Presentation::SwapChainOnWindow;
  PowerPreference power_preference = PowerPreference::HighPerformance;
  std::optional<AdapterChooser> choose_adapter;  // none: the renderer's own choice
  DeviceRequester device_request;
};

// The renderer's variables: the backend set, the Direct3D 12 shader compiler
// ("TOVIK_RENDER_DX12_COMPILER": fxc or dxc) and presentation ("TOVIK_RENDER_DX12_PRESENTATION":
// window or visual); none when unset or not understood.
std::optional<Backends> backends_from_env();
std::optional<Dx12Compiler> dx12_compiler_from_env();
std::optional<Dx12Presentation> dx12_presentation_from_env();

// How an OpenGL renderer string describes the adapter (software rasterisers count as CPU).
AdapterInfo describe_gl_adapter(std::string_view vendor, std::string_view renderer);

// What DXGI and a device made on it tell of a Direct3D 11 adapter.
struct DxgiDescription {
  std::string name;
  std::uint32_t vendor_id = 0;
  bool software = false;        // DXGI_ADAPTER_FLAG_SOFTWARE
  bool unified_memory = false;  // D3D11_FEATURE_DATA_D3D11_OPTIONS2::UnifiedMemoryArchitecture
  std::uint32_t feature_level = 0;  // a D3D_FEATURE_LEVEL: 0xa000 for 10_0, 0xb000 for 11_0
};
struct DxgiAdapter {
  AdapterInfo info;
  Limits limits;
};
// The adapter as the chooser sees it: software as the CPU kind, a known virtual machine's display
// as a virtual GPU, unified memory as an integrated GPU, anything else as a discrete one; its
// limits from its feature level.
DxgiAdapter describe_dxgi_adapter(const DxgiDescription& adapter);

}  // namespace tovik_window
