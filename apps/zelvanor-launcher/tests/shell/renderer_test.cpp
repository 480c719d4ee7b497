#include <gtest/gtest.h>

#include "shell/renderer.hpp"

namespace zelvanor_launcher::renderer {
namespace {
using tovik_window::AdapterInfo;
using tovik_window::DeviceType;
using tovik_window::GraphicsBackend;
using tovik_window::Limits;

struct FakeAdapter final : tovik_window::Adapter {
  FakeAdapter(GraphicsBackend b, DeviceType t, bool presents = true, Limits l = {})
      : info_{"fake", b, t}, presents_(presents), limits_(l) {}
  AdapterInfo info() const override {
    ++queries;
    return info_;
  }
  bool is_surface_supported(const tovik_window::Surface&) const override { return presents_; }
  Limits limits() const override { return limits_; }
  AdapterInfo info_;
  bool presents_;
  Limits limits_;
  mutable int queries = 0;
};

constexpr auto DX12 = GraphicsBackend::Dx12;
constexpr auto GL = GraphicsBackend::Gl;

TEST(Renderer, ChooserRanksBackendThenDeviceType) {
  struct Case {
    const char* what;
    std::vector<FakeAdapter> adapters;
    bool low_power;
    bool with_surface;
    std::size_t want;
  };
  std::vector<Case> cases;
  cases.push_back({"discrete beats integrated", {{DX12, DeviceType::IntegratedGpu}, {DX12, DeviceType::DiscreteGpu}}, false, false, 1});
  cases.push_back({"low power prefers integrated", {{DX12, DeviceType::IntegratedGpu}, {DX12, DeviceType::DiscreteGpu}}, true, false, 0});
  cases.push_back({"the backend decides first", {{GL, DeviceType::DiscreteGpu}, {DX12, DeviceType::Cpu}}, false, false, 1});
  cases.push_back({"equal keys keep the first", {{DX12, DeviceType::DiscreteGpu}, {DX12, DeviceType::DiscreteGpu}}, false, false, 0});
  cases.push_back({"only adapters that present compete",
                   {{DX12, DeviceType::DiscreteGpu, false}, {DX12, DeviceType::DiscreteGpu, false}, {GL, DeviceType::Cpu},
                    {GL, DeviceType::VirtualGpu}, {DX12, DeviceType::IntegratedGpu, false}},
                   false, true, 3});
  cases.push_back({"llvmpipe alone", {{GL, DeviceType::Cpu}}, false, true, 0});
  for (Case& c : cases) {
    std::vector<const tovik_window::Adapter*> list;
    for (const auto& a : c.adapters) list.push_back(&a);
    tovik_window::Surface surface{1};
    auto chosen = adapter_chooser(c.low_power)(list, c.with_surface ? &surface : nullptr);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(*chosen, list[c.want]) << c.what;
    for (const auto& a : c.adapters) EXPECT_LE(a.queries, 1) << c.what;
  }
}

TEST(Renderer, NoAdapterThatPresentsFails) {
  FakeAdapter blind(DX12, DeviceType::DiscreteGpu, false);
  tovik_window::Surface surface{1};
  auto r = choose_adapter({&blind}, &surface, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), NO_ADAPTER);
  EXPECT_EQ(choose_adapter({}, nullptr, false).error().text(), NO_ADAPTER);
}

TEST(Renderer, DeviceRequestIsLoweredToTheAdapterLimits) {
  auto clamp = within_adapter_limits([](const tovik_window::Adapter&) {
    return tovik_window::DeviceRequest{"default", Limits{8192, 4, 1ull << 28, 256}};
  });
  FakeAdapter small(GL, DeviceType::Cpu, true, Limits{4096, 8, 1ull << 30, 64});
  auto req = clamp(small);
  EXPECT_EQ(req.label, "default");
  EXPECT_EQ(req.required_limits, (Limits{4096, 4, 1ull << 28, 256}));
}

TEST(Renderer, OptionsLimitTheBackendsUnlessTheEnvironmentNamesThem) {
  tovik_window::RendererSetup setup;
  setup.power_preference = tovik_window::PowerPreference::LowPower;
  auto o = renderer_options(setup, {});
  EXPECT_EQ(o.backends, tovik_window::Backends::of({DX12, GL}));
  ASSERT_TRUE(o.choose_adapter);
  EXPECT_EQ(o.dx12_compiler, tovik_window::Dx12Compiler::Fxc);
  EXPECT_EQ(o.dx12_presentation, tovik_window::Dx12Presentation::SwapChainOnVisual);
  FakeAdapter integrated(DX12, DeviceType::IntegratedGpu), discrete(DX12, DeviceType::DiscreteGpu);
  EXPECT_EQ(*(*o.choose_adapter)({&discrete, &integrated}, nullptr), &integrated);  // low power

  Environment env{tovik_window::Backends::of({GraphicsBackend::Vulkan}), tovik_window::Dx12Compiler::Dxc,
                  tovik_window::Dx12Presentation::SwapChainOnWindow};
  auto vulkan = renderer_options(setup, env);
  EXPECT_EQ(vulkan.backends, tovik_window::Backends::of({GraphicsBackend::Vulkan}));
  EXPECT_FALSE(vulkan.choose_adapter);
  EXPECT_EQ(vulkan.dx12_compiler, tovik_window::Dx12Compiler::Dxc);
  EXPECT_EQ(vulkan.dx12_presentation, tovik_window::Dx12Presentation::SwapChainOnWindow);
}

TEST(Renderer, OpenGlRendererStringsDescribeTheAdapter) {
  EXPECT_EQ(tovik_window::describe_gl_adapter("Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)").device_type, DeviceType::Cpu);
  EXPECT_EQ(tovik_window::describe_gl_adapter("Intel", "Mesa Intel(R) UHD Graphics 620").device_type, DeviceType::IntegratedGpu);
  EXPECT_EQ(tovik_window::describe_gl_adapter("NVIDIA Corporation", "NVIDIA GeForce RTX 3060").device_type,
            DeviceType::DiscreteGpu);
  EXPECT_EQ(tovik_window::describe_gl_adapter("Mesa", "virgl (...)").device_type, DeviceType::VirtualGpu);
  EXPECT_EQ(tovik_window::describe_gl_adapter("X", "Unknown").backend, GL);
}

}  // namespace
}  // namespace zelvanor_launcher::renderer
