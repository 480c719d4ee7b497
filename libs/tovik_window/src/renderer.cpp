/*
 * Turns environment variables into renderer settings, and driver descriptions into adapter
 * records. Settings go through env, which trims and lower-cases the value, and are then compared
 * with fixed words; an unknown word leaves the choice unset, so RendererSetup keeps its default.
 * Adapters are sorted into a device type by ordered tests, with software and virtual devices
 * picked out before integrated and discrete ones.
 */
#include "tovik_window/renderer.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "base/environment.hpp"

namespace tovik_window {
namespace {

// A renderer setting: the variable's value trimmed and in lower case.
std::optional<std::string> env(const char* name) {
  const auto v = base::env(name);
  if (!v) return std::nullopt;
  return base::ascii::to_lower(base::ascii::trim(*v));
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

}  // namespace

// The weaker value wins field by field: the smaller of two maxima, but the larger of two
// alignments, because an offset has to suit the stricter side. Alignments of 64 and 256 give 256.
Limits Limits::worse(const Limits& o) const {
  return {std::min(max_texture_dimension_2d, o.max_texture_dimension_2d), std::min(max_bind_groups, o.max_bind_groups),
          std::min(max_buffer_size, o.max_buffer_size),
          std::max(min_uniform_buffer_offset_alignment, o.min_uniform_buffer_offset_alignment)};
}

// The value is a comma-separated list: "vulkan, gl" sets two bits. Unknown names are skipped, and
// a list that leaves no bit set counts as unset.
std::optional<Backends> backends_from_env() {
  auto v = env("TOVIK_RENDER_BACKEND");
  if (!v) return std::nullopt;
  Backends b;
  std::string_view rest = *v;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // Trimmed again because env strips just the ends of the whole value, not the spaces after
    // commas. Without a comma, substr takes the rest.
    std::string_view item = base::ascii::trim(rest.substr(0, comma));
    if (item == "vulkan") b.bits |= std::uint8_t(GraphicsBackend::Vulkan);
    if (item == "metal") b.bits |= std::uint8_t(GraphicsBackend::Metal);
    if (item == "dx12") b.bits |= std::uint8_t(GraphicsBackend::Dx12);
    if (item == "dx11") b.bits |= std::uint8_t(GraphicsBackend::Dx11);
    if (item == "gl") b.bits |= std::uint8_t(GraphicsBackend::Gl);
    if (item == "webgpu") b.bits |= std::uint8_t(GraphicsBackend::BrowserWebGpu);
    // This must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and
    // the last item would repeat forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (b.bits == 0) return std::nullopt;
  return b;
}

std::optional<Dx12Compiler> dx12_compiler_from_env() {
  auto v = env("TOVIK_RENDER_DX12_COMPILER");
  // An empty optional equals no string, so an unset variable falls through to nullopt without its
  // own test.
  if (v == "fxc") return Dx12Compiler::Fxc;
  if (v == "dxc") return Dx12Compiler::Dxc;
  return std::nullopt;
}

std::optional<Dx12Presentation> dx12_presentation_from_env() {
  auto v = env("TOVIK_RENDER_DX12_PRESENTATION");
  if (v == "window") return Dx12Presentation::SwapChainOnWindow;
  if (v == "visual") return Dx12Presentation::SwapChainOnVisual;
  return std::nullopt;
}

RendererSetup RendererSetup::from_env() {
  RendererSetup s;
  if (auto b = backends_from_env()) s.backends = *b;
  auto power = env("TOVIK_RENDER_POWER");
  if (power == "none") s.power_preference = PowerPreference::None;
  if (power == "low") s.power_preference = PowerPreference::LowPower;
  if (power == "high") s.power_preference = PowerPreference::HighPerformance;
  // The adapter is ignored: the request asks for default-constructed limits whatever device is
  // chosen.
  s.default_device_request = [](const Adapter&) { return DeviceRequest{"tovik_window device", Limits{}}; };
  return s;
}

AdapterInfo describe_gl_adapter(std::string_view vendor, std::string_view renderer) {
  AdapterInfo info;
  info.name = std::string(renderer);
  info.backend = GraphicsBackend::Gl;
  std::string r = base::ascii::to_lower(renderer);
  std::string v = base::ascii::to_lower(vendor);
  // The order decides when several names match: "virgl (Intel)" is a virtual GPU, because that
  // test runs before the one for "intel".
  if (contains(r, "llvmpipe") || contains(r, "softpipe") || contains(r, "swiftshader") || contains(r, "software") ||
      contains(r, "swrast") || contains(r, "lavapipe")) {
    info.device_type = DeviceType::Cpu;
  } else if (contains(r, "virgl") || contains(r, "svga3d") || contains(r, "virtio") || contains(r, "vmware")) {
    info.device_type = DeviceType::VirtualGpu;
  } else if (contains(v, "intel") || contains(r, "intel") || contains(r, "apple")) {
    info.device_type = DeviceType::IntegratedGpu;
  } else if (contains(v, "nvidia") || contains(r, "nvidia") || contains(r, "radeon") || contains(v, "ati ") ||
             contains(v, "amd")) {
    // The space in "ati " matters: a bare "ati" would also match "corporation", and with it
    // vendors of other hardware.
    info.device_type = DeviceType::DiscreteGpu;
  }
  // When no name matches, device_type keeps the default AdapterInfo gives it.
  return info;
}

DxgiAdapter describe_dxgi_adapter(const DxgiDescription& d) {
  DxgiAdapter a;
  a.info.name = d.name;
  a.info.backend = GraphicsBackend::Dx11;
  // VMware, VirtualBox, Parallels, Red Hat's virtio and QXL.
  constexpr std::uint32_t VIRTUAL_VENDORS[] = {0x15ad, 0x80ee, 0x1ab8, 0x1af4, 0x1b36};
  // The software flag outranks the vendor, and the vendor outranks the memory layout, so a virtual
  // adapter with unified memory is not taken for an integrated GPU.
  if (d.software) {
    a.info.device_type = DeviceType::Cpu;
  } else if (std::find(std::begin(VIRTUAL_VENDORS), std::end(VIRTUAL_VENDORS), d.vendor_id) != std::end(VIRTUAL_VENDORS)) {
    a.info.device_type = DeviceType::VirtualGpu;
  } else {
    a.info.device_type = d.unified_memory ? DeviceType::IntegratedGpu : DeviceType::DiscreteGpu;
  }
  // D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION (16384) from 11_0, D3D10's 8192 below; a resource of at
  // most 128 MiB (D3D11_REQ_RESOURCE_SIZE_IN_MEGABYTES_EXPRESSION_A_TERM); constant buffers
  // bound at offsets of 256 bytes (16 constants of 16 bytes).
  a.limits.max_texture_dimension_2d = d.feature_level >= 0xb000 ? 16384 : 8192;
  a.limits.max_buffer_size = 128ull << 20;
  a.limits.min_uniform_buffer_offset_alignment = 256;
  return a;
}

}  // namespace tovik_window
