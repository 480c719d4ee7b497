/*
 * Serves an app's descriptive text and screenshot addresses, and judges screenshot bytes by their
 * headers. The size check walks the JPEG segments up to the frame header without decoding a pixel,
 * so an oversized picture can be turned down from its header alone. Bytes whose size cannot be
 * read count as over budget.
 */
#include "zelvanor_launcher_core/details.hpp"

#include "zelvanor_launcher_core/addresses.hpp"

namespace zelvanor_launcher_core::details {

const AppDetails* AppDetails::by_id(std::string_view) { return nullptr; }

// Cuts at each blank line and returns views into text. There is at least one paragraph, empty when
// text is; four newlines in a row yield an empty one between.
std::vector<std::string_view> AppDetails::paragraphs() const {
  std::vector<std::string_view> out;
  std::string_view rest = text;
  while (true) {
    const auto cut = rest.find("\n\n");
    if (cut == std::string_view::npos) {
      out.push_back(rest);
      return out;
    }
    out.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 2);
  }
}

std::optional<std::string> AppDetails::screenshot_url(std::string_view name) const {
  for (const Screenshot& s : screenshots) {
    if (s.name == name) {
      std::string out(addresses::SCREENSHOT_ASSETS);
      out += "/v1/";
      out += id;
      out += '/';
      out += name;
      out += ".jpg";
      return out;
    }
  }
  return std::nullopt;
}

bool looks_like_jpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> jpeg_dimensions(std::span<const std::uint8_t> bytes) {
  using Size = std::pair<std::uint16_t, std::uint16_t>;
  const std::size_t n = bytes.size();
  // Four bytes are the least that leave two for the first marker at pos 2.
  if (n < 4 || !looks_like_jpeg(bytes)) return std::nullopt;
  auto be16 = [&](std::size_t at) { return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]); };

  std::optional<Size> found;
  std::size_t pos = 2;  // at least two bytes remain at every marker start
  while (true) {
    if (bytes[pos] != 0xFF) return found;
    while (pos < n && bytes[pos] == 0xFF) ++pos;  // the marker's FF and any fill
    if (pos >= n) return std::nullopt;
    const std::uint8_t code = bytes[pos++];

    if (code == 0x01 || (code >= 0xD0 && code <= 0xD9)) {  // no length
      if (n - pos < 2) return found;
      continue;
    }
    if (code == 0xDA) return found;  // start of scan

    if (n - pos < 2) return std::nullopt;
    const std::size_t length = be16(pos);
    if (length < 2) return std::nullopt;

    if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
      if (found) return std::nullopt;
      // length (2), precision (1), height (2), width (2)
      if (n - pos < 7) return std::nullopt;
      // Height is stored before width, but the result is width first: 04 38 07 80 reads as height
      // 1080 and width 1920.
      found = Size{be16(pos + 5), be16(pos + 3)};
    } else if (code == 0xC3 || (code >= 0xC5 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCB) ||
               (code >= 0xCD && code <= 0xCF)) {
      return std::nullopt;  // frame types we do not read
    }

    // The length counts its own two bytes but not the marker, so this lands on the next marker. It
    // may also land past the end, hence the test of pos before n - pos, which would wrap.
    pos += length;
    if (pos >= n || n - pos < 2) return found;
  }
}

bool screenshot_within_budget(std::span<const std::uint8_t> bytes) {
  const auto size = jpeg_dimensions(bytes);
  if (!size || size->first == 0 || size->second == 0) return false;
  // Widened first, since two 16-bit values are multiplied as int and 65535 * 65535 does not fit
  // one.
  return std::uint64_t{size->first} * size->second <= SCREENSHOT_PIXEL_BUDGET;
}

}  // namespace zelvanor_launcher_core::details
