/*
 * Checks the helpers around app descriptions and the reader that takes a picture size from JPEG
 * bytes. The small builders below put streams together from a start marker, segments, a frame
 * header and a scan marker. Each table row joins or damages such a stream and states the size
 * expected, or none. The last checks put the same streams through the screenshot limits.
 */
#include "zelvanor_launcher_core/details.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace details = zelvanor_launcher_core::details;

TEST(Details, NoneBuiltInAndTheirHelpers) {
  EXPECT_EQ(details::AppDetails::by_id("orvo"), nullptr);
  const details::Screenshot shots[] = {{"main"}};
  const details::AppDetails d{"orvo", "One.\n\nTwo\nlines.\n\n", shots};
  // Blank lines separate paragraphs and a single newline stays inside one. The blank line at the
  // end leaves an empty last paragraph.
  EXPECT_EQ(d.paragraphs(), (std::vector<std::string_view>{"One.", "Two\nlines.", ""}));
  EXPECT_EQ(d.screenshot_url("main"), "https://zelvanor.org/screenshots/v1/orvo/main.jpg");
  // A name missing from the screenshot list gives no address.
  EXPECT_FALSE(d.screenshot_url("other"));
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the left side by value, so a chain of + keeps appending to one growing buffer.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes SOI = {0xFF, 0xD8};
// The length of 2 covers just the length field itself, so this scan header has no content.
const Bytes SOS = {0xFF, 0xDA, 0x00, 0x02};

// A frame header segment of the given type: length 17, precision 8, three components.
Bytes frame(std::uint8_t code, std::uint16_t width, std::uint16_t height) {
  // JPEG stores the height before the width, high byte first, the reverse of the parameter order.
  // 1920 by 1080 is written as 04 38 07 80.
  return {0xFF, code, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x03, 1, 0x22, 0, 2, 0x11, 1, 3,
          0x11, 1};
}

Bytes segment(std::uint8_t code, std::size_t payload) {
  // A segment length includes its own two bytes: a payload of 14 is written as 00 10. The payload
  // can be at most 65533 for the field to hold it.
  Bytes s = {0xFF, code, static_cast<std::uint8_t>((payload + 2) >> 8), static_cast<std::uint8_t>(payload + 2)};
  s.resize(s.size() + payload, 0x00);
  return s;
}

Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

}  // namespace

TEST(Details, JpegMarkerWalk) {
  using Size = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  const Size none;
  const Bytes hd = SOI + segment(0xE0, 14) + frame(0xC0, 1920, 1080) + SOS;
  // Types C0, C1 and C2 give a size, while C3 and C9 do not. A second frame header before the scan
  // voids the result. Damage after a complete frame header leaves its size standing, but damage
  // before one gives none. The cut to 8 bytes ends in the middle of the height.
  const struct {
    const char* what;
    Bytes bytes;
    Size size;
  } cases[] = {
      {"baseline", hd, Size{{1920, 1080}}},
      {"nothing after the frame", SOI + frame(0xC0, 1920, 1080), Size{{1920, 1080}}},
      {"cut inside the frame header", cut(SOI + frame(0xC0, 1920, 1080), 8), none},
      {"two frame headers", SOI + frame(0xC0, 10, 10) + frame(0xC0, 10, 10) + SOS, none},
      {"progressive", SOI + segment(0xC4, 20) + frame(0xC2, 640, 480) + SOS, Size{{640, 480}}},
      {"extended", SOI + frame(0xC1, 3, 4) + SOS, Size{{3, 4}}},
      {"lossless", SOI + frame(0xC3, 640, 480) + SOS, none},
      {"arithmetic", SOI + frame(0xC9, 640, 480) + SOS, none},
      {"fill bytes and restart markers", SOI + Bytes{0xFF, 0xFF, 0xD0} + frame(0xC0, 7, 9) + SOS, Size{{7, 9}}},
      {"fill up to the end", SOI + Bytes{0xFF, 0xFF, 0xFF}, none},
      {"no frame before scan", SOI + segment(0xDB, 65) + SOS + frame(0xC0, 1, 1), none},
      {"frame after the scan is not read", SOI + frame(0xC0, 5, 6) + SOS + frame(0xC0, 1, 1), Size{{5, 6}}},
      {"not a marker after a segment", SOI + frame(0xC0, 5, 6) + Bytes{0x00, 0x00}, Size{{5, 6}}},
      {"length below 2", SOI + Bytes{0xFF, 0xE1, 0x00, 0x01, 0x00}, none},
      {"length cut off", SOI + Bytes{0xFF, 0xE1, 0x00}, none},
      {"segment running past the end", SOI + frame(0xC0, 5, 6) + Bytes{0xFF, 0xE1, 0x7F, 0xFF, 0x00}, Size{{5, 6}}},
      {"third byte not FF", Bytes{0xFF, 0xD8, 0x00, 0xC0, 0x00}, none},
      {"too short", Bytes{0xFF, 0xD8, 0xFF}, none},
      {"empty", Bytes{}, none},
      {"marker alone at the end", SOI + frame(0xC0, 2, 2) + Bytes{0xFF, 0xD9}, Size{{2, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(details::jpeg_dimensions(c.bytes), c.size) << c.what;

  // Three bytes are the minimum: the start marker and the FF that opens the next one.
  EXPECT_TRUE(details::looks_like_jpeg(Bytes{0xFF, 0xD8, 0xFF}));
  EXPECT_FALSE(details::looks_like_jpeg(Bytes{0xFF, 0xD8}));
  EXPECT_FALSE(details::looks_like_jpeg(Bytes{0xFF, 0xD8, 0xFE, 0x00}));

  // 8192 by 8192 still passes and one more column fails.
  EXPECT_TRUE(details::screenshot_within_budget(SOI + frame(0xC0, 8192, 8192) + SOS));
  EXPECT_FALSE(details::screenshot_within_budget(SOI + frame(0xC0, 8193, 8192) + SOS));
  // A zero side fails, and so does a frame type from which no size can be read.
  EXPECT_FALSE(details::screenshot_within_budget(SOI + frame(0xC0, 0, 100) + SOS));
  EXPECT_FALSE(details::screenshot_within_budget(SOI + frame(0xC0, 100, 0) + SOS));
  EXPECT_FALSE(details::screenshot_within_budget(SOI + frame(0xC3, 100, 100) + SOS));
}
