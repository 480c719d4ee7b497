/*
 * Maps an asset path to the bytes compiled into the program. One constant table pairs each path
 * with a view of its data, and the lookup walks it from the top and returns a view of the match,
 * so no bytes are copied.
 */
#include "assets.hpp"

#include <array>
#include <utility>

// The files are far longer than the string literals the standard promises to support; both
// compilers here take them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverlength-strings"
#include "embedded_assets.hpp"
#pragma GCC diagnostic pop

namespace zelvanor_launcher_ui::assets {

std::span<const std::uint8_t> find(std::string_view path) {
  using namespace embedded;
  // Built on the first call and kept for later ones. The count must follow the rows: a 23rd row
  // does not compile under 22, and a missing one leaves an empty pair at the end.
  static const std::array<std::pair<std::string_view, std::string_view>, 22> files{{
      {"fonts/Inter.ttf", Inter},
      {"fonts/Inter-Medium.ttf", Inter_Medium},
      {"fonts/Inter-SemiBold.ttf", Inter_SemiBold},
      {"fonts/Archivo-Display.ttf", Archivo_Display},
      {"fonts/GeistMono.ttf", GeistMono},
      {"fonts/GeistMono-Medium.ttf", GeistMono_Medium},
      {"fonts/GeistMono-Bold.ttf", GeistMono_Bold},
      {"social/x.svg", x},
      {"social/youtube.svg", youtube},
      {"social/discord.svg", discord},
      {"social/globe.svg", globe},
      {"social/tiktok.svg", tiktok},
      {"social/github.svg", github},
      {"social/linkedin.svg", linkedin},
      {"social/instagram.svg", instagram},
      {"app-icons/orvo.png", orvo},
      {"app-icons/benlo.png", benlo},
      {"app-icons/castren.png", castren},
      {"app-icons/wefta.png", wefta},
      {"brand/mark.png", mark},
      {"brand/wordmark-dark.png", wordmark_dark},
      {"brand/wordmark-white.png", wordmark_white},
  }};
  for (const auto& [p, bytes] : files) {
    // The match is exact and case-sensitive: "fonts/inter.ttf" does not find "fonts/Inter.ttf".
    if (p == path) return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  }
  return {};
}

}  // namespace zelvanor_launcher_ui::assets
