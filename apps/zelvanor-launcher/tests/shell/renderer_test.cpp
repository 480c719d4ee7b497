/*
 * Checks how a graphics adapter is picked, how a device request is fitted to it, and which
 * renderer options come out of the setup and the environment. The choosing tests build a list of
 * adapters, pass pointers to them to the chooser and compare the pointer that comes back, so two
 * adapters with equal properties can still be told apart. DXGI descriptions are first turned into
 * kind and limits, which then feed the same fake adapters. The adapters must outlive the list,
 * because the list holds only their addresses.
 */
#include <gtest/gtest.h>

#include "shell/renderer.hpp"

namespace zelvanor_launcher::renderer {
namespace {
using tovik_window::AdapterInfo;
using tovik_window::DeviceType;
using tovik_window::GraphicsBackend;
using tovik_window::Limits;

// Answers with the fixed values it was built from, whichever surface it is asked about. The query
// counter is mutable because info() is const and the chooser gets pointers to const adapters.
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

constexpr auto DX11 = GraphicsBackend::Dx11;
constexpr auto GL = GraphicsBackend::Gl;

// `want` is an index into the row's own adapters. Rows without a surface pass null to the chooser.
TEST(Renderer, ChooserRanksBackendThenDeviceType) {
  struct Case {
    const char* what;
    std::vector<FakeAdapter> adapters;
    bool low_power;
    bool with_surface;
    std::size_t want;
  };
  std::vector<Case> cases;
  cases.push_back({"discrete beats integrated", {{DX11, DeviceType::IntegratedGpu}, {DX11, DeviceType::DiscreteGpu}}, false, false, 1});
  cases.push_back({"low power prefers integrated", {{DX11, DeviceType::IntegratedGpu}, {DX11, DeviceType::DiscreteGpu}}, true, false, 0});
  // The Direct3D adapter wins although it is only a CPU one: the device type is compared only
  // between adapters of the same backend.
  cases.push_back({"the backend decides first", {{GL, DeviceType::DiscreteGpu}, {DX11, DeviceType::Cpu}}, false, false, 1});
  // Both entries have the same backend and type, so only the address shows that index 0 was
  // returned. A later equal adapter must not replace an earlier one.
  cases.push_back({"equal keys keep the first", {{DX11, DeviceType::DiscreteGpu}, {DX11, DeviceType::DiscreteGpu}}, false, false, 0});
  // Indices 0, 1 and 4 can't present and drop out, although their backend ranks higher. That
  // leaves OpenGL's CPU adapter at 2 and virtual GPU at 3, and the virtual one wins.
  cases.push_back({"only adapters that present compete",
                   {{DX11, DeviceType::DiscreteGpu, false}, {DX11, DeviceType::DiscreteGpu, false}, {GL, DeviceType::Cpu},
                    {GL, DeviceType::VirtualGpu}, {DX11, DeviceType::IntegratedGpu, false}},
                   false, true, 3});
  cases.push_back({"llvmpipe alone", {{GL, DeviceType::Cpu}}, false, true, 0});
  for (Case& c : cases) {
    std::vector<const tovik_window::Adapter*> list;
    for (const auto& a : c.adapters) list.push_back(&a);
    tovik_window::Surface surface{1};
    auto chosen = adapter_chooser(c.low_power)(list, c.with_surface ? &surface : nullptr);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(*chosen, list[c.want]) << c.what;
    // The chooser may ask each adapter for its info at most once, so it can't query again in every
    // comparison.
    for (const auto& a : c.adapters) EXPECT_LE(a.queries, 1) << c.what;
  }
}

// The Direct3D adapters as DXGI describes them, handed to the chooser with OpenGL's.
TEST(Renderer, ChooserOverDxgiDescribedAdapters) {
  using tovik_window::DxgiDescription;
  // The two flags are software and unified memory, in that order; the last number is the feature
  // level.
  const DxgiDescription discrete{"GeForce", 0x10de, false, false, 0xb100};
  const DxgiDescription integrated{"Intel UHD", 0x8086, false, true, 0xb100};
  const DxgiDescription warp{"Microsoft Basic Render Driver", 0x1414, true, false, 0xb100};
  // Neither flag is set here, as for the discrete card, so the virtual kind has to come from the
  // name or the number after it.
  const DxgiDescription vm{"VMware SVGA 3D", 0x15ad, false, false, 0xa100};
  struct Case {
    const char* what;
    std::vector<DxgiDescription> direct3d;
    bool with_gl;
    bool low_power;
    std::size_t want;  // index in the list: the Direct3D adapters, then OpenGL's
  };
  const Case cases[] = {
      {"discrete before integrated", {integrated, discrete}, false, false, 1},
      {"low power: integrated before discrete", {discrete, integrated}, false, true, 1},
      {"software Direct3D before an OpenGL discrete GPU", {warp}, true, false, 0},
      {"a virtual GPU before software", {warp, vm}, false, false, 1},
      {"hardware before the software adapter DXGI lists", {warp, integrated}, true, false, 1},
      {"OpenGL alone", {}, true, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<FakeAdapter> adapters;
    for (const DxgiDescription& d : c.direct3d) {
      const tovik_window::DxgiAdapter a = tovik_window::describe_dxgi_adapter(d);
      adapters.emplace_back(a.info.backend, a.info.device_type, true, a.limits);
    }
    // OpenGL's adapter goes in last, so its index equals the number of Direct3D adapters: 0 in the
    // row where it stands alone.
    if (c.with_gl) adapters.emplace_back(GL, DeviceType::DiscreteGpu);
    // Pointers are taken only once the vector is complete. An emplace_back that grows it moves the
    // elements and would leave earlier pointers dangling.
    std::vector<const tovik_window::Adapter*> list;
    for (const auto& a : adapters) list.push_back(&a);
    auto chosen = adapter_chooser(c.low_power)(list, nullptr);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(*chosen, list[c.want]) << c.what;
  }
}

TEST(Renderer, DxgiDescriptionsGiveKindAndLimits) {
  using tovik_window::describe_dxgi_adapter;
  // Both flags are set on purpose, to show which of them decides the device type.
  const auto warp = describe_dxgi_adapter({"WARP", 0x1414, true, true, 0xb100});
  EXPECT_EQ(warp.info.backend, DX11);
  EXPECT_EQ(warp.info.device_type, DeviceType::Cpu);  // software wins over unified memory
  EXPECT_EQ(describe_dxgi_adapter({"VirtualBox", 0x80ee, false, false, 0xb000}).info.device_type, DeviceType::VirtualGpu);
  EXPECT_EQ(describe_dxgi_adapter({"Radeon", 0x1002, false, true, 0xb000}).info.device_type, DeviceType::IntegratedGpu);
  EXPECT_EQ(describe_dxgi_adapter({"Radeon", 0x1002, false, false, 0xb000}).info.device_type, DeviceType::DiscreteGpu);
  // The feature level sets the texture limit: 0xb000 gives 16384 and 0xa100 gives 8192 for the
  // same card.
  EXPECT_EQ(describe_dxgi_adapter({"old", 0x10de, false, false, 0xb000}).limits.max_texture_dimension_2d, 16384u);
  const auto level10 = describe_dxgi_adapter({"old", 0x10de, false, false, 0xa100});
  EXPECT_EQ(level10.limits.max_texture_dimension_2d, 8192u);
  // The default request, lowered to a 10_1 adapter.
  const FakeAdapter fake(DX11, DeviceType::DiscreteGpu, true, level10.limits);
  const auto request = within_adapter_limits([](const tovik_window::Adapter&) {
    return tovik_window::DeviceRequest{"default", Limits{16384, 4, 1ull << 28, 256}};
  })(fake);
  // Texture size falls from 16384 to 8192 and the third value from 256 MiB to 128 MiB, the
  // adapter's figures. The other two stay as requested.
  EXPECT_EQ(request.required_limits, (Limits{8192, 4, 128ull << 20, 256}));
}

// Failure comes back as an error with one fixed text, both when no adapter can present and when
// the list is empty.
TEST(Renderer, NoAdapterThatPresentsFails) {
  FakeAdapter blind(DX11, DeviceType::DiscreteGpu, false);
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
  // Below the request in the first and last values, above it in the two between.
  FakeAdapter small(GL, DeviceType::Cpu, true, Limits{4096, 8, 1ull << 30, 64});
  auto req = clamp(small);
  EXPECT_EQ(req.label, "default");
  // The first value drops to the adapter's 4096, while 4 and 1 << 28 are not raised to its larger
  // figures. The last one stays 256 although the adapter has 64, so taking the smaller of each
  // pair would be wrong for it.
  EXPECT_EQ(req.required_limits, (Limits{4096, 4, 1ull << 28, 256}));
}

TEST(Renderer, OptionsLimitTheBackendsUnlessTheEnvironmentNamesThem) {
  tovik_window::RendererSetup setup;
  setup.power_preference = tovik_window::PowerPreference::LowPower;
  // An empty environment leaves the defaults in force: two backends, our own chooser, and the
  // compiler and presentation checked below.
  auto o = renderer_options(setup, {});
  EXPECT_EQ(o.backends, tovik_window::Backends::of({DX11, GL}));
  ASSERT_TRUE(o.choose_adapter);
  EXPECT_EQ(o.dx12_compiler, tovik_window::Dx12Compiler::Fxc);
  EXPECT_EQ(o.dx12_presentation, tovik_window::Dx12Presentation::SwapChainOnVisual);
  FakeAdapter integrated(DX11, DeviceType::IntegratedGpu), discrete(DX11, DeviceType::DiscreteGpu);
  // The discrete adapter is listed first, so getting the second shows that the setup's power
  // preference reached the chooser.
  EXPECT_EQ(*(*o.choose_adapter)({&discrete, &integrated}, nullptr), &integrated);  // low power

  Environment env{tovik_window::Backends::of({GraphicsBackend::Vulkan}), tovik_window::Dx12Compiler::Dxc,
                  tovik_window::Dx12Presentation::SwapChainOnWindow};
  auto vulkan = renderer_options(setup, env);
  // A named set skips the chooser: the renderer's own choice.
  const auto gl_only = renderer_options(setup, Environment{tovik_window::Backends::of({GL}), std::nullopt, std::nullopt});
  // OpenGL is also one of the default backends, yet naming it alone still drops the chooser: being
  // named counts, not being different.
  EXPECT_EQ(gl_only.backends, tovik_window::Backends::of({GL}));
  EXPECT_FALSE(gl_only.choose_adapter);
  EXPECT_EQ(vulkan.backends, tovik_window::Backends::of({GraphicsBackend::Vulkan}));
  EXPECT_FALSE(vulkan.choose_adapter);
  EXPECT_EQ(vulkan.dx12_compiler, tovik_window::Dx12Compiler::Dxc);
  EXPECT_EQ(vulkan.dx12_presentation, tovik_window::Dx12Presentation::SwapChainOnWindow);
}

// llvmpipe and virgl share the vendor "Mesa" but differ in kind, so the renderer string has to be
// looked at too. For an unknown string only the backend is checked.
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
