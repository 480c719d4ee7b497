// The Direct3D 11 renderer: the adapters DXGI lists, a device and a DXGI swap chain on SDL's window
// handle, and ImGui's draw lists drawn with a sampler per texture (the exact atlas copy and the
// textures' own filters and wraps). The shaders are compiled when the renderer opens, by the
// system's d3dcompiler_47.dll (in every Windows from 8.1 on): the build has no HLSL compiler.
#include <SDL.h>
#include <SDL_syswm.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>
#include <imgui.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <cstring>
#include <cwchar>
#include <map>
#include <unordered_map>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "gpu/gpu.hpp"

namespace tovik_window::gpu {
namespace {
namespace log = base::log;
using base::fail;
using base::Result;
using base::Status;
using Microsoft::WRL::ComPtr;

constexpr std::string_view LOG_TARGET = "tovik_window::gpu";

// Shader model 4: feature level 10_0 and above.
constexpr D3D_FEATURE_LEVEL LEVELS[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};

// The semantics (POSITION, COLOR0, TEXCOORD0) are what the input layout in `make_pipeline` is
// matched by, so a rename has to be made in both places. The order of the fields may differ from
// the vertex's.
constexpr char VERTEX_SHADER[] = R"(
cbuffer frame : register(b0) { float4x4 projection; };
struct In { float2 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct Out { float4 pos : SV_POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
Out main(In i) {
  Out o;
  o.pos = mul(projection, float4(i.pos, 0.0, 1.0));
  o.col = i.col;
  o.uv = i.uv;
  return o;
}
)";
// The colour times the texel; a one-byte texture is glyph coverage, white.
constexpr char PIXEL_SHADER[] = R"(
struct Out { float4 pos : SV_POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
Texture2D tex : register(t0);
SamplerState smp : register(s0);
float4 rgba(Out i) : SV_Target { return i.col * tex.Sample(smp, i.uv); }
float4 coverage(Out i) : SV_Target { return i.col * float4(1.0, 1.0, 1.0, tex.Sample(smp, i.uv).r); }
)";

// Eight hex digits, as Windows' headers write these codes: DXGI_ERROR_DEVICE_REMOVED gives
// "0x887a0005". With the prefix and the final zero that is 11 of the 16 bytes.
std::string hresult_text(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(hr));
  return buf;
}

// Windows' wchar_t is a UTF-16 unit, so the cast changes the type alone. The text must end in a
// zero, which is how its length is found.
std::string utf8(const wchar_t* wide) {
  return base::utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide), std::wcslen(wide)));
}

Result<pD3DCompile> shader_compiler() {
  // Loaded once for the process and not unloaded, so the returned function pointer stays valid. A
  // failed load is remembered too: later calls fail without trying again. The search flag limits
  // the lookup to the system's directory, so a DLL of this name beside the program is not taken.
  static HMODULE module = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return fail("the system has no d3dcompiler_47.dll");
  auto compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")));
  if (compile == nullptr) return fail("d3dcompiler_47.dll has no D3DCompile");
  return compile;
}

Result<ComPtr<ID3DBlob>> compile(pD3DCompile compiler, std::string_view source, const char* entry, const char* target) {
  ComPtr<ID3DBlob> code, errors;
  const HRESULT hr = compiler(source.data(), source.size(), nullptr, nullptr, nullptr, entry, target,
                              D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
  // The compiler's own messages say more than the code does, but a failure may come without any,
  // and then the error carries the HRESULT.
  if (FAILED(hr)) {
    std::string why = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
                             : hresult_text(hr);
    return fail(std::string("the ") + entry + " shader did not compile: " + why);
  }
  return code;
}

// A texture as the context uploaded it, kept to make it again on a new device.
struct Texture {
  ColorImage image;           // RGBA, or one byte a texel when `coverage`
  TextureOptions options;
  bool coverage = false;
  // Empty while there is no device, and when making it failed; `draw` skips commands whose texture
  // has no view.
  ComPtr<ID3D11ShaderResourceView> view;
  ID3D11SamplerState* sampler = nullptr;  // one of the device's
};

struct Vertex {  // ImDrawVert's layout
  float pos[2];
  float uv[2];
  std::uint32_t col;
};
static_assert(sizeof(Vertex) == sizeof(ImDrawVert));

class D3dRenderer;

// The upload interface handed to the context. It keeps no textures itself: both calls go to the
// renderer, held by reference, so it may be called only while the renderer lives.
class D3dTextures final : public TextureBackend {
 public:
  explicit D3dTextures(D3dRenderer& renderer) : renderer_(renderer) {}
  TextureId upload(const ColorImage& image, const TextureOptions& options) override;
  void free(TextureId id) override;
  D3dRenderer& renderer_;
};

// Draws ImGui's frames on one window. What the device owns can be dropped by `release` and built
// again by `make_device`; what survives a loss is the adapter, the shaders' bytecode and the
// textures' pixels under their ids. An empty `device_` means there is none at present: `render`
// then tries to make one, and the other methods that need it do nothing or put the work off.
class D3dRenderer final : public Renderer {
 public:
  D3dRenderer(SDL_Window* window, HWND hwnd, ComPtr<IDXGIAdapter1> adapter, bool warp, const Settings& settings)
      : window_(window), hwnd_(hwnd), adapter_(std::move(adapter)), warp_(warp), settings_(settings),
        textures_(std::make_shared<D3dTextures>(*this)) {}

  Status create() {
    // Shaders are compiled before there is a device, since bytecode belongs to none. `make_device`
    // can then make the shader objects again after a loss without running the compiler.
    ZL_TRY(pD3DCompile compiler, shader_compiler());
    ZL_TRY(vs_code_, compile(compiler, VERTEX_SHADER, "main", "vs_4_0"));
    ZL_TRY(rgba_code_, compile(compiler, PIXEL_SHADER, "rgba", "ps_4_0"));
    ZL_TRY(coverage_code_, compile(compiler, PIXEL_SHADER, "coverage", "ps_4_0"));
    return make_device();
  }

  Status start() override { return {}; }

  std::shared_ptr<TextureBackend> textures() override { return textures_; }

  // Ids count up from 1 and are not reused after `remove`, so a stale id finds nothing and 0 can
  // mean no texture. Without a device the pixels are just stored, and the next `make_device` makes
  // the view.
  TextureId add(Texture t) {
    const TextureId id = next_id_++;
    if (device_) make_view(t);
    textures_by_id_.emplace(id, std::move(t));
    return id;
  }
  void remove(TextureId id) { textures_by_id_.erase(id); }

  void upload_font_atlas(ImFontAtlas& atlas, FontTextures& fonts) override {
    // The old copies go first, and the new ones get new ids. Draw data built with the old ids
    // would find no texture, so the caller has to take the new ones from `fonts` before building a
    // frame.
    free_font_atlas(fonts);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    ColorImage coverage;
    coverage.width = width;
    coverage.height = height;
    // One byte a texel here, despite the field's name: a 512x256 atlas takes 131072 bytes, where
    // RGBA would take four times that. The bytes are copied because ImGui owns its own, and a
    // later device needs them again.
    coverage.rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height));
    // Both wrap as ImGui's OpenGL copies do (a glyph at the atlas' edge, drawn scaled, blends with
    // the opposite edge); ImGui's own is filtered, the exact copy is not.
    for (auto [target, filter] : {std::pair{&fonts.filtered, TextureFilter::Linear}, std::pair{&fonts.exact, TextureFilter::Nearest}}) {
      TextureOptions o;
      o.magnification = o.minification = filter;
      o.wrap = TextureWrap::Repeat;
      o.mipmaps = false;
      *target = add(Texture{coverage, o, true, {}, nullptr});
    }
  }

  void free_font_atlas(FontTextures& fonts) override {
    // Zeroing the ids makes a second call do nothing, and lets `upload_font_atlas` call this
    // before the first upload.
    for (TextureId* t : {&fonts.filtered, &fonts.exact}) {
      if (*t != 0) remove(*t);
      *t = 0;
    }
  }

  void new_frame() override {}

  Size drawable_size() override {
    // Starts as zeros, so a failed query reads as an empty window, for which `render` draws
    // nothing.
    RECT r{};
    GetClientRect(hwnd_, &r);
    return {int(r.right - r.left), int(r.bottom - r.top)};
  }

  // Returns false when the device was lost or has just been made again, and so the font atlas must
  // be uploaded and the frame drawn anew. True means there is nothing to repeat: the frame was
  // presented, or skipped for an empty window or for want of a device.
  bool render(ImDrawData* data, const std::array<float, 4>& clear) override {
    if (!device_) {
      // A removed adapter may never come back: one try a second, and no frame asked for after a
      // failed one (which would try again at once, each frame).
      if (std::chrono::steady_clock::now() < next_remake_) return true;
      // Turned round on purpose: a successful remake has drawn nothing yet, so it answers false to
      // get another frame, while a failed one answers true and waits.
      return !remake();
    }
    const Size size = drawable_size();
    // A minimised window has no client area. The swap chain keeps its last size meanwhile, and the
    // comparison below resizes it if the window comes back different.
    if (size.width <= 0 || size.height <= 0) return true;
    if (size.width != buffer_size_.width || size.height != buffer_size_.height) {
      if (!resize(size)) return lost();
    }
    // Bound in every frame, because presenting with the flip model unbinds the back buffer from
    // the context.
    context_->OMSetRenderTargets(1, target_.GetAddressOf(), nullptr);
    context_->ClearRenderTargetView(target_.Get(), clear.data());
    draw(data);
    // Before `Present`: with the discard swap effects the back buffer's contents are undefined
    // afterwards.
    if (settings_.keep_shown_frame) keep_frame();
    const HRESULT hr = swap_chain_->Present(settings_.vsync ? 1 : 0, 0);
    // Only the two loss codes lead to a remake; other results, such as the status for a covered
    // window, count as a shown frame. The test hook stands last, so it counts just the frames
    // whose `Present` reported no loss.
    if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || lose_for_test()) return lost();
    return true;
  }

  void finish() override {
    if (!device_) return;
    D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    ComPtr<ID3D11Query> query;
    if (FAILED(device_->CreateQuery(&desc, &query))) return;
    // An event query has no Begin: End marks the place in the command stream, and GetData answers
    // S_FALSE until the GPU has passed it. With flags of 0 GetData also flushes, without which the
    // wait might not end. A lost device answers with an error, which leaves the loop as well.
    context_->End(query.Get());
    BOOL done = FALSE;
    while (context_->GetData(query.Get(), &done, sizeof done, 0) == S_FALSE) SwitchToThread();
  }

  std::optional<ColorImage> read_shown_frame() override {
    // There is a staging copy only if `keep_shown_frame` is set and a frame has been drawn since
    // the last resize or remake.
    if (!staging_ || !device_) return std::nullopt;
    D3D11_TEXTURE2D_DESC desc;
    staging_->GetDesc(&desc);
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Without the do-not-wait flag, this blocks until the copy queued by `keep_frame` is done.
    if (FAILED(context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return std::nullopt;
    ColorImage image;
    image.width = int(desc.Width);
    image.height = int(desc.Height);
    image.rgba.resize(std::size_t(desc.Width) * desc.Height * 4);
    // Row by row, as the driver may pad rows: at a width of 100 a row has 400 bytes, and with a
    // RowPitch of 512 row 2 is read at byte 1024 and written at byte 800.
    for (UINT y = 0; y < desc.Height; ++y) {
      std::memcpy(image.rgba.data() + std::size_t(y) * desc.Width * 4, static_cast<const std::uint8_t*>(mapped.pData) + std::size_t(y) * mapped.RowPitch,
                  std::size_t(desc.Width) * 4);
    }
    context_->Unmap(staging_.Get(), 0);
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // the window is opaque
    return image;
  }

 private:
  // Makes everything the device owns, in the order the parts need each other: device, the factory
  // behind it, swap chain with its target, pipeline, textures. An error can leave some of it made;
  // `remake` clears that with `release`.
  Status make_device() {
    // Direct3D refuses a given adapter together with any driver type but UNKNOWN. Without an
    // adapter the type itself picks the software rasterizer.
    const D3D_DRIVER_TYPE driver = adapter_ ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_WARP;
    D3D_FEATURE_LEVEL level{};
    HRESULT hr = D3D11CreateDevice(adapter_.Get(), driver, nullptr, 0, LEVELS, UINT(std::size(LEVELS)),
                                   D3D11_SDK_VERSION, &device_, &level, &context_);
    if (FAILED(hr)) return fail("no device (" + hresult_text(hr) + ")");
    ComPtr<IDXGIDevice> dxgi_device;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIFactory1> factory;
    // A swap chain has to come from the factory the device's adapter belongs to, so this one is
    // reached through the device instead of being created afresh.
    if (FAILED(device_.As(&dxgi_device)) || FAILED(dxgi_device->GetAdapter(&adapter)) ||
        FAILED(adapter->GetParent(IID_PPV_ARGS(&factory)))) {
      return fail("the device has no DXGI factory");
    }
    ZL_CHECK(make_swap_chain(factory.Get()));
    // Keeps DXGI from watching the window's messages and going full screen on Alt+Enter by itself.
    // It has to be called on the factory that made the swap chain, hence here.
    factory->MakeWindowAssociation(hwnd_, DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_WINDOW_CHANGES);
    ZL_CHECK(make_pipeline());
    // The map is empty when the renderer opens. After a loss it holds the textures uploaded so
    // far, which get new views under their old ids, so ids held elsewhere keep working.
    for (auto& [id, t] : textures_by_id_) make_view(t);
    return {};
  }

  // Flip model where the system has it (Windows 10's discard, 8's sequential), else the blit.
  Status make_swap_chain(IDXGIFactory1* factory) {
    const Size size = drawable_size();
    // DXGI takes a size of 0 to mean the window's own. With at least 1 by 1, `buffer_size_` is the
    // size really asked for, and `render` compares the window with it to see when to resize.
    buffer_size_ = {std::max(size.width, 1), std::max(size.height, 1)};
    ComPtr<IDXGIFactory2> factory2;
    HRESULT hr = E_FAIL;
    if (SUCCEEDED(factory->QueryInterface(IID_PPV_ARGS(&factory2)))) {
      // A system refuses an effect it does not know, so the first chain that is made wins. If all
      // three fail, `hr` keeps the last one's error for the message below.
      for (DXGI_SWAP_EFFECT effect : {DXGI_SWAP_EFFECT_FLIP_DISCARD, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL, DXGI_SWAP_EFFECT_DISCARD}) {
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = UINT(buffer_size_.width);
        desc.Height = UINT(buffer_size_.height);
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        // One sample and at least two buffers are conditions of the flip model; the blit effect
        // accepts them as well, so one description serves all three tries.
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = effect;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        ComPtr<IDXGISwapChain1> chain;
        hr = factory2->CreateSwapChainForHwnd(device_.Get(), hwnd_, &desc, nullptr, nullptr, &chain);
        if (SUCCEEDED(hr)) {
          swap_chain_ = chain;
          break;
        }
      }
    } else {
      // Without IDXGIFactory2 there is no flip model to ask for, so this path uses the older call
      // and the blit effect alone.
      DXGI_SWAP_CHAIN_DESC desc{};
      desc.BufferDesc.Width = UINT(buffer_size_.width);
      desc.BufferDesc.Height = UINT(buffer_size_.height);
      desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
      desc.SampleDesc.Count = 1;
      desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
      desc.BufferCount = 2;
      desc.OutputWindow = hwnd_;
      desc.Windowed = TRUE;
      desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
      hr = factory->CreateSwapChain(device_.Get(), &desc, &swap_chain_);
    }
    if (FAILED(hr)) return fail("no swap chain on the window (" + hresult_text(hr) + ")");
    return make_target();
  }

  // Used after the chain is made and after each resize. In Direct3D 11 buffer 0 is the one to draw
  // into whichever buffer is on screen, so a single view lasts until the next resize.
  Status make_target() {
    ComPtr<ID3D11Texture2D> back;
    HRESULT hr = swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back));
    if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(back.Get(), nullptr, &target_);
    if (FAILED(hr)) return fail("no render target on the swap chain (" + hresult_text(hr) + ")");
    // The kept frame belongs to the old buffers and may have another size; dropping it means
    // `read_shown_frame` returns nothing until a new frame is drawn.
    staging_.Reset();
    return {};
  }

  bool resize(Size size) {
    // ResizeBuffers fails while anything still refers to the back buffer, so it is unbound from
    // the context and its view released first. After a failure there is no target left, and the
    // caller must treat the device as lost.
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    target_.Reset();
    // A count of 0 and an unknown format keep the ones the chain was made with.
    const HRESULT hr = swap_chain_->ResizeBuffers(0, UINT(size.width), UINT(size.height), DXGI_FORMAT_UNKNOWN, 0);
    if (FAILED(hr)) {
      log::warn(LOG_TARGET, "the swap chain could not be resized ({})", hresult_text(hr));
      return false;
    }
    buffer_size_ = size;
    return static_cast<bool>(make_target());
  }

  Status make_pipeline() {
    auto check = [](HRESULT hr, const char* what) -> Status {
      if (FAILED(hr)) return fail(std::string("no ") + what + " (" + hresult_text(hr) + ")");
      return {};
    };
    ZL_CHECK(check(device_->CreateVertexShader(vs_code_->GetBufferPointer(), vs_code_->GetBufferSize(), nullptr, &vertex_shader_), "vertex shader"));
    ZL_CHECK(check(device_->CreatePixelShader(rgba_code_->GetBufferPointer(), rgba_code_->GetBufferSize(), nullptr, &rgba_shader_), "pixel shader"));
    ZL_CHECK(check(device_->CreatePixelShader(coverage_code_->GetBufferPointer(), coverage_code_->GetBufferSize(), nullptr, &coverage_shader_), "pixel shader"));
    // Offsets come from ImGui's own struct, so they follow its layout. The colour is four bytes
    // that the UNORM format turns into floats from 0 to 1: a byte of 255 reaches the shader as
    // 1.0.
    const D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, UINT(offsetof(ImDrawVert, pos)), D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, UINT(offsetof(ImDrawVert, uv)), D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, UINT(offsetof(ImDrawVert, col)), D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The layout is checked against the vertex shader's input signature, which is why it needs the
    // bytecode again.
    ZL_CHECK(check(device_->CreateInputLayout(layout, 3, vs_code_->GetBufferPointer(), vs_code_->GetBufferSize(), &input_layout_), "input layout"));
    D3D11_BUFFER_DESC cb{};
    // A 4x4 matrix, 64 bytes; a constant buffer's size must be a multiple of 16. It is dynamic
    // because `draw` writes it anew each frame.
    cb.ByteWidth = sizeof(float) * 16;
    cb.Usage = D3D11_USAGE_DYNAMIC;
    cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    cb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ZL_CHECK(check(device_->CreateBuffer(&cb, nullptr, &constants_), "constant buffer"));
    // As ImGui's OpenGL renderer blends: colour over, alpha accumulated.
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0].BlendEnable = TRUE;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    // Alpha has its own factors: with ONE for the source, half-covered over half-covered gives 0.5
    // + 0.5 * 0.5 = 0.75, where the colour's factor would give 0.5 * 0.5 + 0.25 = 0.5.
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ZL_CHECK(check(device_->CreateBlendState(&blend, &blend_), "blend state"));
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // ImGui's triangles have no fixed winding, so culling either side would lose some of them.
    raster.CullMode = D3D11_CULL_NONE;
    // ImGui's clip rectangles take effect through the scissor alone; without this flag the
    // rectangles `draw` sets would be ignored.
    raster.ScissorEnable = TRUE;
    raster.DepthClipEnable = TRUE;
    ZL_CHECK(check(device_->CreateRasterizerState(&raster, &raster_), "rasterizer state"));
    D3D11_DEPTH_STENCIL_DESC depth{};
    // What is drawn later lies on top, so the order of the commands stands in for depth.
    depth.DepthEnable = FALSE;
    depth.StencilEnable = FALSE;
    ZL_CHECK(check(device_->CreateDepthStencilState(&depth, &depth_), "depth state"));
    return {};
  }

  // One sampler per filter and wrap, as OpenGL's texture parameters would sample.
  ID3D11SamplerState* sampler(const TextureOptions& o, bool mipmaps) {
    const bool min_linear = o.minification == TextureFilter::Linear;
    const bool mag_linear = o.magnification == TextureFilter::Linear;
    // OpenGL's GL_NEAREST_MIPMAP_NEAREST and GL_LINEAR_MIPMAP_LINEAR.
    const bool mip_linear = mipmaps && min_linear;
    // Each choice has its own bit, so equal options share one sampler. ImGui's filtered atlas has
    // key 1 + 2 + 16 = 19, the exact copy just 16.
    const int key = (min_linear ? 1 : 0) | (mag_linear ? 2 : 0) | (mip_linear ? 4 : 0) | (mipmaps ? 8 : 0) |
                    (o.wrap == TextureWrap::Repeat ? 16 : 0);
    auto& slot = samplers_[key];
    if (!slot) {
      D3D11_SAMPLER_DESC d{};
      // The bits are those of D3D11_FILTER: 0x10 for linear minification, 0x4 for magnification,
      // 0x1 between mip levels. The filtered atlas gets 0x14, linear within a level and point
      // between levels; nearest everywhere gives 0.
      d.Filter = D3D11_FILTER((min_linear ? 0x10 : 0) | (mag_linear ? 0x4 : 0) | (mip_linear ? 0x1 : 0));
      const D3D11_TEXTURE_ADDRESS_MODE mode = o.wrap == TextureWrap::Repeat ? D3D11_TEXTURE_ADDRESS_WRAP : D3D11_TEXTURE_ADDRESS_CLAMP;
      d.AddressU = d.AddressV = d.AddressW = mode;
      d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
      d.MinLOD = 0;
      // Without mipmaps sampling is held to level 0, the only one there is.
      d.MaxLOD = mipmaps ? D3D11_FLOAT32_MAX : 0;
      device_->CreateSamplerState(&d, &slot);
    }
    return slot.Get();
  }

  // Needs a device. On failure the texture stays in the map without a view: its draws are skipped,
  // and the next device tries again from the kept pixels.
  void make_view(Texture& t) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(t.image.width);
    desc.Height = UINT(t.image.height);
    // 0 asks for the full chain of levels, down to 1x1.
    desc.MipLevels = t.options.mipmaps ? 0 : 1;
    desc.ArraySize = 1;
    desc.Format = t.coverage ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    // GenerateMips draws the smaller levels itself, so it needs the texture to be a render target
    // as well as a shader resource, and the misc flag below.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (t.options.mipmaps ? D3D11_BIND_RENDER_TARGET : 0);
    desc.MiscFlags = t.options.mipmaps ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;
    const UINT pitch = UINT(t.image.width) * (t.coverage ? 1 : 4);
    D3D11_SUBRESOURCE_DATA data{t.image.rgba.data(), pitch, 0};
    ComPtr<ID3D11Texture2D> texture;
    // Initial data would have to cover each level of the chain, and only the largest exists. A
    // texture with mipmaps is therefore made empty, then level 0 is written and the others are
    // generated from it.
    HRESULT hr = device_->CreateTexture2D(&desc, t.options.mipmaps ? nullptr : &data, &texture);
    if (SUCCEEDED(hr)) hr = device_->CreateShaderResourceView(texture.Get(), nullptr, &t.view);
    if (FAILED(hr)) {
      log::warn(LOG_TARGET, "a {}x{} texture could not be made ({})", t.image.width, t.image.height, hresult_text(hr));
      t.view.Reset();
      return;
    }
    if (t.options.mipmaps) {
      context_->UpdateSubresource(texture.Get(), 0, nullptr, t.image.rgba.data(), pitch, 0);
      context_->GenerateMips(t.view.Get());
    }
    t.sampler = sampler(t.options, t.options.mipmaps);
  }

  // Sets what the draws share; texture, sampler, pixel shader and scissor are set per command in
  // `draw`. It runs again when a draw list asks for a reset, since a callback may have changed any
  // of it. The render target is not touched.
  void set_state(ImDrawData* data, Size fb) {
    D3D11_VIEWPORT vp{0, 0, float(fb.width), float(fb.height), 0, 1};
    context_->RSSetViewports(1, &vp);
    const UINT stride = sizeof(ImDrawVert), offset = 0;
    context_->IASetInputLayout(input_layout_.Get());
    context_->IASetVertexBuffers(0, 1, vertices_.GetAddressOf(), &stride, &offset);
    // ImGui can be built with 16 or 32 bit indices; the format follows the type's size.
    context_->IASetIndexBuffer(indices_.Get(), sizeof(ImDrawIdx) == 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT, 0);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertex_shader_.Get(), nullptr, 0);
    context_->VSSetConstantBuffers(0, 1, constants_.GetAddressOf());
    const float factor[4] = {0, 0, 0, 0};
    context_->OMSetBlendState(blend_.Get(), factor, 0xffffffff);
    context_->OMSetDepthStencilState(depth_.Get(), 0);
    context_->RSSetState(raster_.Get());
    (void)data;
  }

  bool grow(ComPtr<ID3D11Buffer>& buffer, int& capacity, int needed, int extra, UINT element, UINT bind) {
    // Buffers only grow, and by more than is needed, so a slowly growing interface does not make
    // new ones each frame. For 1000 vertices and an extra of 5000 the capacity becomes 6000, which
    // serves until a frame needs more. If creation fails the buffer is empty, so the next call
    // tries again whatever the capacity says.
    if (buffer && capacity >= needed) return true;
    buffer.Reset();
    capacity = needed + extra;
    D3D11_BUFFER_DESC d{};
    d.ByteWidth = UINT(capacity) * element;
    d.Usage = D3D11_USAGE_DYNAMIC;
    d.BindFlags = bind;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    return SUCCEEDED(device_->CreateBuffer(&d, nullptr, &buffer));
  }

  // Puts all lists into one vertex and one index buffer, writes the projection, then runs the
  // commands in order. If a buffer cannot be made or mapped it returns early, and the frame shows
  // just the clear colour.
  void draw(ImDrawData* data) {
    if (data == nullptr || data->CmdListsCount == 0) return;
    // In pixels, as ImGui's OpenGL renderer: the display size times its framebuffer scale.
    const Size fb{int(data->DisplaySize.x * data->FramebufferScale.x), int(data->DisplaySize.y * data->FramebufferScale.y)};
    if (fb.width <= 0 || fb.height <= 0) return;
    if (!grow(vertices_, vertex_capacity_, data->TotalVtxCount, 5000, sizeof(ImDrawVert), D3D11_BIND_VERTEX_BUFFER) ||
        !grow(indices_, index_capacity_, data->TotalIdxCount, 10000, sizeof(ImDrawIdx), D3D11_BIND_INDEX_BUFFER)) {
      return;
    }
    D3D11_MAPPED_SUBRESOURCE vtx, idx, cb;
    // Discard gives fresh memory while the GPU may still read the last frame's, so there is no
    // wait; the old contents are gone, hence everything is written again.
    if (FAILED(context_->Map(vertices_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &vtx))) return;
    if (FAILED(context_->Map(indices_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &idx))) {
      // A mapped buffer cannot be drawn from, so the first one is unmapped before giving up.
      context_->Unmap(vertices_.Get(), 0);
      return;
    }
    auto* vdst = static_cast<ImDrawVert*>(vtx.pData);
    auto* idst = static_cast<ImDrawIdx*>(idx.pData);
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      std::memcpy(vdst, list->VtxBuffer.Data, std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
      std::memcpy(idst, list->IdxBuffer.Data, std::size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
      vdst += list->VtxBuffer.Size;
      idst += list->IdxBuffer.Size;
    }
    context_->Unmap(vertices_.Get(), 0);
    context_->Unmap(indices_.Get(), 0);
    if (FAILED(context_->Map(constants_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &cb))) return;
    // The visible part of ImGui's coordinates, mapped to -1..1 with y turned upwards. For 800x600
    // at the origin, (0, 0) goes to (-1, 1) and (800, 600) to (1, -1). Depth comes out as 0.5,
    // within the clip range.
    const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
    const float t = data->DisplayPos.y, b = data->DisplayPos.y + data->DisplaySize.y;
    // Rows as HLSL reads a column-major matrix: multiplied as mul(projection, position).
    const float projection[4][4] = {
        {2.0f / (r - l), 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
        {0.0f, 0.0f, 0.5f, 0.0f},
        {(r + l) / (l - r), (t + b) / (b - t), 0.5f, 1.0f},
    };
    std::memcpy(cb.pData, projection, sizeof projection);
    context_->Unmap(constants_.Get(), 0);
    set_state(data, fb);

    const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
    // Each list counts its vertices and indices from 0, but the buffers hold them end to end. If
    // the first list has 200 vertices and 300 indices, a command of the second at index offset 30
    // starts at 330, with 200 added to its vertex numbers.
    int vtx_base = 0, idx_base = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // Callbacks run in their place among the draws, so what they switch applies to the
        // commands after them. The reset one is a marker value that ImGui defines, not a function
        // that can be called.
        if (cmd.UserCallback != nullptr) {
          if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
            set_state(data, fb);
          } else {
            cmd.UserCallback(list, &cmd);
          }
          continue;
        }
        // Clip rectangles are in ImGui's coordinates; taking off the display's position and
        // scaling gives framebuffer pixels.
        const ImVec2 lo{(cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y};
        const ImVec2 hi{(cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y};
        if (hi.x <= lo.x || hi.y <= lo.y) continue;
        // The pixels OpenGL's scissor box takes: its corner and size each cut to whole pixels,
        // the bottom row counted from the framebuffer's bottom.
        const LONG left = LONG(lo.x), width = LONG(hi.x - lo.x);
        const LONG from_bottom = LONG(float(fb.height) - hi.y), height = LONG(hi.y - lo.y);
        // Example with a height of 100 and a clip from y 10.5 to 20.25: `from_bottom` is 79.75 cut
        // to 79, `height` 9.75 cut to 9, so the rows run from 100 - 88 = 12 to 100 - 79 = 21.
        const D3D11_RECT rect{left, LONG(fb.height) - (from_bottom + height), left + width, LONG(fb.height) - from_bottom};
        context_->RSSetScissorRects(1, &rect);
        const auto found = textures_by_id_.find(TextureId(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
        // A texture freed since the frame was built, or one that could not be made, is left out
        // and the rest of the frame still draws.
        if (found == textures_by_id_.end() || !found->second.view) continue;
        const Texture& tex = found->second;
        // A one-byte texture has no colour of its own: the coverage shader reads it as white with
        // that alpha, so glyphs take the vertices' colour.
        context_->PSSetShader(tex.coverage ? coverage_shader_.Get() : rgba_shader_.Get(), nullptr, 0);
        context_->PSSetShaderResources(0, 1, tex.view.GetAddressOf());
        ID3D11SamplerState* s = tex.sampler;
        context_->PSSetSamplers(0, 1, &s);
        context_->DrawIndexed(cmd.ElemCount, UINT(int(cmd.IdxOffset) + idx_base), INT(int(cmd.VtxOffset) + vtx_base));
      }
      // Added after the list's commands, whose offsets count from where this list starts.
      idx_base += list->IdxBuffer.Size;
      vtx_base += list->VtxBuffer.Size;
    }
  }

  void keep_frame() {
    ComPtr<ID3D11Texture2D> back;
    if (FAILED(swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back)))) return;
    D3D11_TEXTURE2D_DESC desc;
    back->GetDesc(&desc);
    if (staging_) {
      D3D11_TEXTURE2D_DESC kept;
      staging_->GetDesc(&kept);
      // CopyResource needs both textures to have the same size, so a copy of another size is made
      // again.
      if (kept.Width != desc.Width || kept.Height != desc.Height) staging_.Reset();
    }
    if (!staging_) {
      // A staging texture can be read by the CPU but not bound to the pipeline, so the back
      // buffer's flags are cleared; size and format stay as they are.
      desc.BindFlags = 0;
      desc.MiscFlags = 0;
      desc.Usage = D3D11_USAGE_STAGING;
      desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
      if (FAILED(device_->CreateTexture2D(&desc, nullptr, &staging_))) return;
    }
    // Only queued on the GPU; the wait comes in `read_shown_frame`, if anyone asks for the frame.
    context_->CopyResource(staging_.Get(), back.Get());
  }

  // The device went away (a driver update or reset, a removed GPU): everything on it is made
  // again, the textures from their kept pixels; the caller uploads the atlas anew.
  bool lost() {
    // The reason has to be read before `release` drops the device. A failed resize leads here too,
    // and then the reason can be 0x00000000, with the device itself still there.
    log::warn(LOG_TARGET, "the Direct3D device was lost ({}); making it again",
              device_ ? hresult_text(device_->GetDeviceRemovedReason()) : std::string("none"));
    release();
    // The result is not needed here: after a failure the device is empty, and later calls of
    // `render` try again at the set pace.
    remake();
    return false;
  }

  bool remake() {
    // Set before the attempt, so the gap counts from its start and applies whether it fails or
    // not.
    next_remake_ = std::chrono::steady_clock::now() + REMAKE_GAP;
    if (const Status made = gone_for_test() ? fail("the adapter is gone") : make_device(); !made) {
      log::warn(LOG_TARGET, "the Direct3D device could not be made again: {}", made.error());
      // A device whose swap chain or pipeline failed would still fill `device_`, and `render`
      // would take it as ready. Dropping the partial result keeps the pointer a true sign.
      release();
      return false;
    }
    return true;
  }

  // Drops everything the device owns and keeps what `make_device` needs to build it again. It
  // copes with a half-made device, since resetting an empty pointer does nothing.
  void release() {
    if (context_) {
      // The context holds references to what is bound, so resetting the members alone would not
      // free them. A window takes one flip model chain at a time, so the old one has to be gone
      // before `make_swap_chain` asks for the next.
      context_->ClearState();
      context_->Flush();
    }
    for (auto& [id, t] : textures_by_id_) {
      t.view.Reset();
      // A plain pointer into `samplers_`, which is cleared next; `make_view` sets it again.
      t.sampler = nullptr;
    }
    samplers_.clear();
    staging_.Reset();
    vertices_.Reset();
    indices_.Reset();
    // Matches the buffers just dropped.
    vertex_capacity_ = index_capacity_ = 0;
    constants_.Reset();
    input_layout_.Reset();
    vertex_shader_.Reset();
    rgba_shader_.Reset();
    coverage_shader_.Reset();
    blend_.Reset();
    raster_.Reset();
    depth_.Reset();
    target_.Reset();
    swap_chain_.Reset();
    context_.Reset();
    device_.Reset();
  }

  // The checks' stand-in for a lost device: TOVIK_RENDER_LOSE_DEVICE=N loses it once, after the
  // Nth frame presented; "N,gone" as a removed GPU, which no device can be made on again.
  static const char* lose_setting() {
    const char* v = std::getenv("TOVIK_RENDER_LOSE_DEVICE");
    return v != nullptr ? v : "";
  }
  bool lose_for_test() {
    ++presented_;
    // Read once for the process. atol stops at the first character that is no digit, so "3,gone"
    // gives 3; a setting without a leading number gives 0, which turns the hook off. The equality
    // makes it fire once for a renderer.
    static const long after = std::atol(lose_setting());
    return after > 0 && presented_ == after;
  }
  bool gone_for_test() const {
    // With "3,gone" the third frame presented loses the device, and each remake after it fails,
    // one try a second.
    static const bool gone = std::string_view(lose_setting()).ends_with(",gone");
    return gone && presented_ > 0;
  }

  static constexpr auto REMAKE_GAP = std::chrono::seconds(1);
  std::chrono::steady_clock::time_point next_remake_{};
  SDL_Window* window_;
  HWND hwnd_;
  // Kept to make the device again on the same adapter; empty for the software rasterizer chosen by
  // driver type.
  ComPtr<IDXGIAdapter1> adapter_;
  bool warp_;
  Settings settings_;
  // Shared, as the context takes a reference through `textures()`.
  std::shared_ptr<D3dTextures> textures_;
  ComPtr<ID3DBlob> vs_code_, rgba_code_, coverage_code_;
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<IDXGISwapChain> swap_chain_;
  ComPtr<ID3D11RenderTargetView> target_;
  ComPtr<ID3D11Texture2D> staging_;
  Size buffer_size_;
  ComPtr<ID3D11VertexShader> vertex_shader_;
  ComPtr<ID3D11PixelShader> rgba_shader_, coverage_shader_;
  ComPtr<ID3D11InputLayout> input_layout_;
  ComPtr<ID3D11Buffer> constants_, vertices_, indices_;
  int vertex_capacity_ = 0, index_capacity_ = 0;
  ComPtr<ID3D11BlendState> blend_;
  ComPtr<ID3D11RasterizerState> raster_;
  ComPtr<ID3D11DepthStencilState> depth_;
  // Owns the samplers by the key built in `sampler`; textures hold plain pointers to them, so both
  // are cleared together.
  std::map<int, ComPtr<ID3D11SamplerState>> samplers_;
  std::unordered_map<TextureId, Texture> textures_by_id_;
  TextureId next_id_ = 1;
  long presented_ = 0;
};

TextureId D3dTextures::upload(const ColorImage& image, const TextureOptions& options) {
  return renderer_.add(Texture{image, options, false, {}, nullptr});
}

void D3dTextures::free(TextureId id) { renderer_.remove(id); }

// One adapter the window could open on, with what was learnt about it beforehand. It holds no
// device: `open` makes the renderer and its device when the candidate is chosen.
class D3dCandidate final : public Candidate {
 public:
  D3dCandidate(ComPtr<IDXGIAdapter1> adapter, DxgiAdapter described)
      : adapter_(std::move(adapter)), described_(std::move(described)) {}
  AdapterInfo info() const override { return described_.info; }
  bool is_surface_supported(const Surface&) const override { return true; }  // DXGI presents across adapters
  Limits limits() const override { return described_.limits; }
  std::uint32_t window_flags() const override { return 0; }
  std::string backend_name() const override { return "Direct3D 11"; }

  Result<std::unique_ptr<Renderer>> open(SDL_Window* window, const DeviceRequest&, const Settings& settings) const override {
    SDL_SysWMinfo wm;
    // SDL checks this version before filling the struct, so it has to be set before the call.
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_WINDOWS) return fail("the window has no handle (" + sdl_error() + ")");
    // The adapter is shared, not moved, so a candidate can be opened more than once.
    auto renderer = std::make_unique<D3dRenderer>(window, wm.info.win.window, adapter_, !adapter_, settings);
    ZL_CHECK(renderer->create());
    return std::unique_ptr<Renderer>(std::move(renderer));
  }

 private:
  ComPtr<IDXGIAdapter1> adapter_;  // none: WARP by driver type
  DxgiAdapter described_;
};

// The adapter's feature level and whether its memory is the system's, from a device made on it.
std::optional<std::pair<D3D_FEATURE_LEVEL, bool>> probe(IDXGIAdapter1* adapter, std::string& why) {
  ComPtr<ID3D11Device> device;
  D3D_FEATURE_LEVEL level{};
  // No context is asked for, since the device serves only to learn the level and is released on
  // return. A null adapter probes the software rasterizer by driver type.
  const HRESULT hr = D3D11CreateDevice(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_WARP, nullptr, 0,
                                       LEVELS, UINT(std::size(LEVELS)), D3D11_SDK_VERSION, &device, &level, nullptr);
  if (FAILED(hr)) {
    why = "no device of feature level 10_0 or above (" + hresult_text(hr) + ")";
    return std::nullopt;
  }
  D3D11_FEATURE_DATA_D3D11_OPTIONS2 options{};
  // An older runtime does not know this query. The memory then counts as the adapter's own,
  // instead of making the probe fail.
  const bool known = SUCCEEDED(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS2, &options, sizeof options));
  return std::pair{level, known && options.UnifiedMemoryArchitecture};
}

}  // namespace

void offer_direct3d(Offer& offer) {
  ComPtr<IDXGIFactory1> factory;
  if (HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory)); FAILED(hr)) {
    offer.failures.push_back("Direct3D 11: no DXGI factory (" + hresult_text(hr) + ")");
    return;
  }
  // The adapters DXGI lists, by their local id, so that the software rasterizer is not offered a
  // second time below.
  std::vector<LUID> listed;
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIAdapter1> adapter;
    if (factory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND) break;
    DXGI_ADAPTER_DESC1 desc{};
    if (FAILED(adapter->GetDesc1(&desc))) continue;
    // Noted before the probe, so an adapter that fails it still counts as listed and is not tried
    // again as WARP.
    listed.push_back(desc.AdapterLuid);
    const std::string name = utf8(desc.Description);
    std::string why;
    const auto probed = probe(adapter.Get(), why);
    if (!probed) {
      // A failed adapter does not end the search; its reason is kept in the offer and the next one
      // is tried.
      offer.failures.push_back("Direct3D 11 on " + name + ": " + why);
      continue;
    }
    DxgiDescription d{name, desc.VendorId, (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0, probed->second,
                      static_cast<std::uint32_t>(probed->first)};
    offer.candidates.push_back(std::make_unique<D3dCandidate>(adapter, describe_dxgi_adapter(d)));
  }
  // Windows' software rasterizer, when DXGI did not list it already. Wine has none:
  // EnumWarpAdapter answers E_NOTIMPL (and the WARP driver type gives the ordinary device).
  ComPtr<IDXGIFactory4> factory4;
  if (SUCCEEDED(factory.As(&factory4))) {
    ComPtr<IDXGIAdapter1> warp;
    const HRESULT hr = factory4->EnumWarpAdapter(IID_PPV_ARGS(&warp));
    DXGI_ADAPTER_DESC1 desc{};
    if (FAILED(hr) || FAILED(warp->GetDesc1(&desc))) {
      offer.failures.push_back("Direct3D 11: no WARP adapter (" + hresult_text(hr) + ")");
      return;
    }
    if (std::any_of(listed.begin(), listed.end(), [&](const LUID& l) {
          return l.LowPart == desc.AdapterLuid.LowPart && l.HighPart == desc.AdapterLuid.HighPart;
        })) {
      return;
    }
    std::string why;
    const auto probed = probe(warp.Get(), why);
    if (!probed) {
      offer.failures.push_back("Direct3D 11 on WARP: " + why);
      return;
    }
    // Both flags are given, not probed: the rasterizer is software and works in the system's
    // memory.
    DxgiDescription d{utf8(desc.Description), desc.VendorId, true, true, static_cast<std::uint32_t>(probed->first)};
    // Kept apart from the ordinary candidates as a last resort.
    offer.last_resort.push_back(std::make_unique<D3dCandidate>(warp, describe_dxgi_adapter(d)));
  } else {
    // Before Windows 10 the software rasterizer is a driver type.
    std::string why;
    const auto probed = probe(nullptr, why);
    if (!probed) {
      offer.failures.push_back("Direct3D 11 on WARP: " + why);
      return;
    }
    DxgiDescription d{"WARP", 0x1414, true, true, static_cast<std::uint32_t>(probed->first)};
    // The null adapter is what later makes `make_device` ask for the WARP driver type.
    offer.last_resort.push_back(std::make_unique<D3dCandidate>(nullptr, describe_dxgi_adapter(d)));
  }
}

}  // namespace tovik_window::gpu
