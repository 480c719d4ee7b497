/*
 * Checks the launcher's built-in pictures: app icons, brand marks and social marks are looked up
 * by name, decoded and compared with the expected address, size and ink. Lookups that can fail are
 * also given near-miss names, which must yield nothing. The last two tests cover the grey variant,
 * first as plain pixel arithmetic and then as a texture. There a context needs its image loaders
 * installed before a picture is asked for, and it keeps its own textures, so the upload count
 * shows whether a picture was reused or made again.
 */
#include <gtest/gtest.h>

#include "zelvanor_launcher_ui/icons.hpp"

namespace zelvanor_launcher_ui::icons {
namespace {
using tovik_window::ColorImage;
using tovik_window::Context;

TEST(Icons, AppPicturesAreThe128PixelPngsOfTheFourApps) {
  for (std::string_view id : {"orvo", "benlo", "castren", "wefta"}) {
    auto src = app(id);
    ASSERT_TRUE(src) << id;
    EXPECT_EQ(src->uri, "bytes://app-icons/" + std::string(id) + ".png");
    auto img = tovik_window::decode_image(src->bytes);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 128);
    EXPECT_EQ(img->height, 128);
  }
  // Ids match exactly: a capital letter, the launcher's own name and an empty id all give no
  // picture.
  for (std::string_view other : {"Orvo", "zelvanor-launcher", ""}) EXPECT_FALSE(app(other)) << other;
}

// The two wordmarks differ only in ink: the white one is light where the dark one is dark, so each
// reads on its own theme's background.
TEST(Icons, BrandPicturesAreTheSquareMarkAndTwoWordmarksOfOppositeInk) {
  auto mark = tovik_window::decode_image(brand_mark().bytes);
  ASSERT_TRUE(mark) << mark.error();
  EXPECT_EQ(brand_mark().uri, "bytes://brand/mark.png");
  EXPECT_EQ(mark->width, 128);
  EXPECT_EQ(mark->height, 128);

  auto dark = tovik_window::decode_image(wordmark(false).bytes);
  auto white = tovik_window::decode_image(wordmark(true).bytes);
  ASSERT_TRUE(dark) << dark.error();
  ASSERT_TRUE(white) << white.error();
  EXPECT_NE(wordmark(false).uri, wordmark(true).uri);
  for (const auto* img : {&*dark, &*white}) {
    EXPECT_EQ(img->width, 538);  // four times the 134.56 by 14 point box
    EXPECT_EQ(img->height, 56);
  }
  // The opaque pixels' share of the box and their mean luminance: the ink of each variant.
  auto ink = [](const ColorImage& img) {
    double sum = 0;
    double count = 0;
    // Four bytes make a pixel, with alpha last; the i + 3 bound keeps every read inside the
    // buffer.
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
      // Thin, half-transparent edge pixels would blur the mean, so only alpha 200 and above counts
      // as ink.
      if (img.rgba[i + 3] < 200) continue;
      sum += 0.299 * img.rgba[i] + 0.587 * img.rgba[i + 1] + 0.114 * img.rgba[i + 2];
      count += 1;
    }
    // The share is taken over all pixels, the mean over the counted ones. With no ink the mean is
    // -1, which would pass the "dark" limit of 60, so the share check is what catches a blank
    // picture.
    return std::pair{count / (img.rgba.size() / 4.0), count > 0 ? sum / count : -1.0};
  };
  for (const auto* img : {&*dark, &*white}) EXPECT_GT(ink(*img).first, 0.15);
  EXPECT_LT(ink(*dark).second, 60);
  EXPECT_GT(ink(*white).second, 195);
}

TEST(Icons, SocialAcceptsExactlyTheEightNamesAndGivesWhiteMarks) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {"X", "x.svg"},         {"YouTube", "youtube.svg"}, {"Discord", "discord.svg"},     {"Website", "globe.svg"},
      {"TikTok", "tiktok.svg"}, {"GitHub", "github.svg"}, {"LinkedIn", "linkedin.svg"}, {"Instagram", "instagram.svg"},
  };
  for (auto [name, file] : names) {
    auto src = social(name);
    ASSERT_TRUE(src) << name;
    EXPECT_EQ(src->uri, "bytes://../../../assets/social/" + std::string(file));
    std::string_view svg(reinterpret_cast<const char*>(src->bytes.data()), src->bytes.size());
    EXPECT_NE(svg.find("#ffffff"), std::string_view::npos) << name;
    // The SVG is rasterised at the size asked for, here 24 by 24, so that size comes back as the
    // width.
    auto img = tovik_window::decode_image(src->bytes, tovik_window::Vec2{24, 24});
    ASSERT_TRUE(img) << name << ": " << img.error();
    EXPECT_EQ(img->width, 24);
  }
  std::string_view linkedin(reinterpret_cast<const char*>(social("LinkedIn")->bytes.data()), social("LinkedIn")->bytes.size());
  EXPECT_NE(linkedin.find("viewBox=\"-32 0 512 512\""), std::string_view::npos);
  for (std::string_view other : {"github", "GITHUB", "Twitter", ""}) EXPECT_FALSE(social(other)) << other;
}

TEST(Icons, GreyIsTheLuminanceAndKeepsAlpha) {
  // Weights 0.299, 0.587 and 0.114, rounded to nearest: pure red gives 76.2, so 76; pure green
  // 149.7, so 150; (10, 20, 30) gives 2.99 + 11.74 + 3.42 = 18.15, so 18. The fourth byte of each
  // pixel passes through unchanged.
  ColorImage img{5, 1, {255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 128, 0, 255, 0, 255, 10, 20, 30, 40}};
  auto g = grey(img);
  const std::uint8_t want[] = {255, 255, 255, 255, 0, 0, 0, 0, 76, 76, 76, 128, 150, 150, 150, 255, 18, 18, 18, 40};
  EXPECT_EQ(g.rgba, std::vector<std::uint8_t>(std::begin(want), std::end(want)));
}

TEST(Icons, GreyTextureIsMadeOncePerContext) {
  Context ctx;
  ctx.install_image_loaders();
  std::optional<tovik_window::Image> first, second;
  ctx.run(tovik_window::no_window(), [&](Context& c) {
    first = app_image(c, "orvo", false);
    second = app_image(c, "orvo", false);
  });
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->texture, second->texture);
  EXPECT_EQ(first->size, (tovik_window::Vec2{128, 128}));
  // The coloured picture (loaded ahead) and one grey texture.
  EXPECT_EQ(ctx.textures_uploaded(), 2);
  auto colored = app_image(ctx, "orvo", true);
  ASSERT_TRUE(colored);
  EXPECT_NE(colored->texture, first->texture);
  // Still two: the coloured texture was already uploaded when the grey one was asked for.
  EXPECT_EQ(ctx.textures_uploaded(), 2);
  EXPECT_FALSE(app_image(ctx, "nope", true));
  EXPECT_FALSE(app_image(ctx, "nope", false));
  // A second context can't use the first one's textures, so it uploads its own pair.
  Context other;
  other.install_image_loaders();
  EXPECT_TRUE(app_image(other, "orvo", false));
  EXPECT_EQ(other.textures_uploaded(), 2);
}

}  // namespace
}  // namespace zelvanor_launcher_ui::icons
