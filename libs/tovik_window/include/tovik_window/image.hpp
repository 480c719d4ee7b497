#pragma once
// Pictures: image sources (a URI and the file's bytes) that the context's loaders decode and
// cache by URI, decoded images, texture options and the image widget description.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovik_window/color.hpp"
#include "tovik_window/geometry.hpp"
#include "base/result.hpp"

namespace tovik_window {

struct ImageSource {
  std::string uri;
  std::span<const std::uint8_t> bytes;
};

// Straight (not premultiplied) 8-bit RGBA pixels, row by row.
struct ColorImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// PNG, JPEG or SVG bytes to RGBA; an SVG is rendered at `svg_size` pixels (its own size when absent).
base::Result<ColorImage> decode_image(std::span<const std::uint8_t> bytes,
                                                        std::optional<Vec2> svg_size = std::nullopt);

enum class TextureFilter { Nearest, Linear };
enum class TextureWrap { ClampToEdge, Repeat };
struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
  TextureWrap wrap = TextureWrap::ClampToEdge;
  bool mipmaps = false;
  friend bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

using TextureId = std::uint64_t;

// Where textures go: the window's renderer, or a stand-in that keeps nothing in a headless pass.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  virtual TextureId upload(const ColorImage& image, const TextureOptions& options) = 0;
  virtual void free(TextureId id) = 0;
};

// A texture the caller owns; copies share it and the last one frees it.
class TextureHandle {
 public:
  TextureHandle() = default;
  TextureId id() const;
  Vec2 size() const;  // in pixels
  const std::string& name() const;
  explicit operator bool() const { return entry_ != nullptr; }
  struct Entry;
  explicit TextureHandle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}

 private:
  std::shared_ptr<Entry> entry_;
};

// The image widget's description: which texture, at what size, with which options.
struct Image {
  TextureId texture = 0;
  Vec2 size;
  Rect uv{{0, 0}, {1, 1}};
  Color32 tint = Color32::white();
  Color32 bg_fill = Color32::transparent();
  bool maintain_aspect_ratio = true;
  std::optional<Vec2> max_size;
  std::string uri;  // the source's URI, empty for a texture made in code
};

}  // namespace tovik_window
