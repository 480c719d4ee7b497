// The process-wide cache of Chinese, Japanese and Korean system fonts over the CJK font search,
// and the search itself: the first candidate file holding the named face (its Regular one when it
// has several), placed against the embedded Inter.
#include <fstream>
#include <system_error>

#include "base/log.hpp"
#include "zelvanor_launcher_ui/cjk_font.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_ui::theme {
namespace log = base::log;
using namespace cjk_font;

namespace {

// The log names the font search, not the theme, as the place of these lines.
constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::cjk_font";

constexpr std::string_view CHINESE_LOOKED_FOR =
    "PingFang SC, Hiragino Sans GB, Heiti SC, Microsoft YaHei, SimSun, Noto Sans CJK SC, WenQuanYi and MiSans";
constexpr std::string_view JAPANESE_LOOKED_FOR =
    "Hiragino Sans, Yu Gothic, Meiryo, MS Gothic, Noto Sans CJK JP, Noto Sans JP, IPAGothic and TakaoGothic";
constexpr std::string_view KOREAN_LOOKED_FOR = "Malgun Gothic, Gulim, Noto Sans CJK KR, NanumGothic and WenQuanYi";

std::string_view looked_for(Script s) {
  return s == Script::Chinese ? CHINESE_LOOKED_FOR : s == Script::Korean ? KOREAN_LOOKED_FOR : JAPANESE_LOOKED_FOR;
}

// One search a key (a language's code) and process.
std::shared_ptr<const CjkFace> cached_font(std::string_view code, Script script) {
  if (script == Script::Other) return nullptr;
  CjkFonts& cache = CJK_FONTS();
  std::lock_guard lock(cache.mutex);
  if (auto it = cache.by_code.find(code); it != cache.by_code.end()) return it->second;
  auto face = search_cjk_font(script, candidates(script, font_folders()));
  cache.by_code.emplace(std::string(code), face);
  return face;
}

}  // namespace

CjkFonts& CJK_FONTS() {
  static CjkFonts fonts;
  return fonts;
}

std::shared_ptr<const CjkFace> search_cjk_font(Script script, const std::vector<Candidate>& list) {
  if (script == Script::Other) return nullptr;
  for (const Candidate& c : list) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(c.path, ec)) continue;
    std::uintmax_t size = std::filesystem::file_size(c.path, ec);
    if (ec) {
      log::warn(LOG_TARGET, "couldn't read {}: {}", base::files::to_utf8(c.path), ec.message());
      continue;
    }
    if (size > MAX_FONT_FILE) {
      log::warn(LOG_TARGET, "{} is too large to load as a font ({} bytes)", base::files::to_utf8(c.path), size);
      continue;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(size));
    std::ifstream in(c.path, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(size))) {
      log::warn(LOG_TARGET, "couldn't read {}: {}", base::files::to_utf8(c.path), std::generic_category().message(errno));
      continue;
    }
    std::optional<std::uint32_t> chosen;
    for (std::uint32_t index = 0; index < 64; ++index) {
      auto face = font_file::open(*bytes, index);
      if (!face) break;
      if (!has_name(*face, 16, 1, c.face)) continue;
      if (has_name(*face, 17, 2, "Regular")) {
        chosen = index;
        break;
      }
      if (!chosen) chosen = index;
    }
    if (!chosen) {
      log::debug(LOG_TARGET, "no {} face in {}", c.face, base::files::to_utf8(c.path));
      continue;
    }
    log::info(LOG_TARGET, "{} text uses {} from {} (face {})", script_word(script), c.face, base::files::to_utf8(c.path), *chosen);
    auto face = std::make_shared<CjkFace>();
    face->index = *chosen;
    face->script = script;
    face->y_offset_factor = offset_factor(face_metrics(embedded_font("Inter"), 0), face_metrics(*bytes, *chosen));
    face->bytes = std::move(bytes);
    return face;
  }
  log::warn(LOG_TARGET, "no {} font found on this system (looked for {})", script_word(script), looked_for(script));
  return nullptr;
}

std::string_view script_word(Script s) {
  return s == Script::Chinese ? "Chinese" : s == Script::Korean ? "Korean" : "Japanese";
}

std::shared_ptr<const CjkFace> cjk_font(const i18n::lang::LangInfo& language) {
  return cached_font(language.code, language.script);
}

std::shared_ptr<const CjkFace> script_font(Script script) {
  // The languages' own entries for Chinese and Japanese, so that either way finds one search.
  return cached_font(script == Script::Chinese ? "zh-CN" : script == Script::Japanese ? "ja" : "ko", script);
}

}  // namespace zelvanor_launcher_ui::theme
