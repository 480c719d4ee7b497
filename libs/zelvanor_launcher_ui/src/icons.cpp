#include "zelvanor_launcher_ui/icons.hpp"

#include <array>
#include <cmath>

#include "assets.hpp"

namespace zelvanor_launcher_ui::icons {
using tovik_window::ColorImage;
using tovik_window::Id;
using tovik_window::Image;
using tovik_window::ImageSource;
using tovik_window::TextureHandle;

namespace {

constexpr std::array<std::string_view, 4> APPS{"orvo", "benlo", "castren", "wefta"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> SOCIAL{{
    {"X", "x.svg"},
    {"YouTube", "youtube.svg"},
    {"Discord", "discord.svg"},
    {"Website", "globe.svg"},
    {"TikTok", "tiktok.svg"},
    {"GitHub", "github.svg"},
    {"LinkedIn", "linkedin.svg"},
    {"Instagram", "instagram.svg"},
}};

}  // namespace

// The id has to equal an entry of APPS before a path is built from it, so other text never reaches
// the asset lookup. A listed id whose file has no bytes gives nullopt too.
std::optional<ImageSource> app(std::string_view id) {
  for (std::string_view a : APPS) {
    if (a != id) continue;
    std::string file = "app-icons/" + std::string(a) + ".png";
    auto bytes = assets::find(file);
    if (bytes.empty()) return std::nullopt;
    return ImageSource{"bytes://" + file, bytes};
  }
  return std::nullopt;
}

ImageSource brand_mark() { return {"bytes://brand/mark.png", assets::find("brand/mark.png")}; }

ImageSource wordmark(bool white) {
  const std::string_view file = white ? "brand/wordmark-white.png" : "brand/wordmark-dark.png";
  return {"bytes://" + std::string(file), assets::find(file)};
}

// The comparison is case-sensitive: "YouTube" finds youtube.svg, "youtube" gives nullopt.
std::optional<ImageSource> social(std::string_view name) {
  for (auto [n, file] : SOCIAL) {
    if (n != name) continue;
    auto bytes = assets::find("social/" + std::string(file));
    if (bytes.empty()) return std::nullopt;
    return ImageSource{"bytes://../../../assets/social/" + std::string(file), bytes};
  }
  return std::nullopt;
}

// Replaces red, green and blue by one weighted brightness and leaves alpha as it was. For (200,
// 100, 50) the sum is 59.8 + 58.7 + 5.7 = 124.2, so the three channels become 124.
ColorImage grey(ColorImage image) {
  // Writing the bound as i + 3 < size keeps an empty buffer from underflowing and skips an
  // incomplete last pixel.
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    float g = 0.299f * image.rgba[i] + 0.587f * image.rgba[i + 1] + 0.114f * image.rgba[i + 2];
    float r = std::round(g);  // halves away from zero
    auto v = std::uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
    image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = v;
  }
  return image;
}

std::optional<Image> app_image(tovik_window::Context& ctx, std::string_view id, bool colored) {
  auto source = app(id);
  if (colored) {
    if (!source) return std::nullopt;
    return ctx.try_load_image(*source, {64, 64});
  }
  if (source) (void)ctx.try_load_image(*source, {64, 64});  // ready for when the app is installed
  Id key = Id::of("grey-app-icon").with(id);
  auto make_image = [](const TextureHandle& t) {
    Image image;
    image.texture = t.id();
    image.size = t.size();
    return image;
  };
  // The stored texture is looked up before the source is needed; past this point a missing source
  // or a failed decode stores nothing, so the next call tries again.
  if (auto stored = ctx.temp_get<TextureHandle>(key)) return make_image(*stored);
  if (!source) return std::nullopt;
  auto decoded = tovik_window::decode_image(source->bytes);
  if (!decoded) return std::nullopt;
  TextureHandle texture = ctx.load_texture("grey-app-icon-" + std::string(id), grey(std::move(*decoded)),
                                           tovik_window::TextureOptions{});
  ctx.temp_insert(key, texture);
  return make_image(texture);
}

}  // namespace zelvanor_launcher_ui::icons
