#include "zelvanor_launcher_ui/cjk_font.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::cjk_font {
namespace log = base::log;

namespace {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::cjk_font";

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

constexpr std::string_view CHINESE_LOOKED_FOR =
    "PingFang SC, Hiragino Sans GB, Heiti SC, Microsoft YaHei, SimSun, Noto Sans CJK SC, WenQuanYi and MiSans";
constexpr std::string_view JAPANESE_LOOKED_FOR =
    "Hiragino Sans, Yu Gothic, Meiryo, MS Gothic, Noto Sans CJK JP, Noto Sans JP, IPAGothic and TakaoGothic";

std::string_view script_word(Script s) { return s == Script::Chinese ? "Chinese" : "Japanese"; }

}  // namespace

FontFolders font_folders() {
  FontFolders f;
  f.system = std::filesystem::path(env("SystemRoot").value_or("C:\\Windows")) / "Fonts";
  if (auto local = env("LOCALAPPDATA")) f.user = std::filesystem::path(*local) / "Microsoft" / "Windows" / "Fonts";
  if (auto data = env("XDG_DATA_HOME"); data && data->starts_with('/')) {
    f.linux_dirs.push_back(std::filesystem::path(*data) / "fonts");
  } else if (auto home = env("HOME"); home && home->starts_with('/')) {
    f.linux_dirs.push_back(std::filesystem::path(*home) / ".local" / "share" / "fonts");
  }
  f.linux_dirs.push_back("/usr/local/share/fonts");
  f.linux_dirs.push_back("/usr/share/fonts");
  return f;
}

std::vector<Candidate> candidates(Script script, const FontFolders& folders) {
  std::vector<Candidate> out;
  if (script == Script::Other) return out;
  auto linux_files = [&](std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    for (const auto& dir : folders.linux_dirs) {
      for (auto [file, face] : files) out.push_back({dir / std::string(file), face});
    }
  };
  if (script == Script::Chinese) {
    out.push_back({folders.system / "msyh.ttc", "Microsoft YaHei"});
    out.push_back({folders.system / "simsun.ttc", "SimSun"});
    for (std::string_view file : {"MiSans-Regular.ttf", "MiSans-Normal.ttf", "MiSans-Medium.ttf"}) {
      if (folders.user) out.push_back({*folders.user / std::string(file), "MiSans"});
      out.push_back({folders.system / std::string(file), "MiSans"});
    }
    linux_files({{"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"},
                 {"truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei"}});
  } else {
    out.push_back({folders.system / "YuGothR.ttc", "Yu Gothic"});
    out.push_back({folders.system / "meiryo.ttc", "Meiryo"});
    out.push_back({folders.system / "msgothic.ttc", "MS Gothic"});
    linux_files({{"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"},
                 {"opentype/ipafont-gothic/ipag.ttf", "IPAGothic"},
                 {"truetype/fonts-japanese-gothic.ttf", "TakaoGothic"}});
  }
  return out;
}

}  // namespace zelvanor_launcher_ui::cjk_font

namespace zelvanor_launcher_ui::theme {
using namespace cjk_font;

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
      log::warn(LOG_TARGET, "couldn't read {}: {}", c.path.string(), ec.message());
      continue;
    }
    if (size > MAX_FONT_FILE) {
      log::warn(LOG_TARGET, "{} is too large to load as a font ({} bytes)", c.path.string(), size);
      continue;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(size));
    std::ifstream in(c.path, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(size))) {
      log::warn(LOG_TARGET, "couldn't read {}: {}", c.path.string(), std::generic_category().message(errno));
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
      log::debug(LOG_TARGET, "no {} face in {}", c.face, c.path.string());
      continue;
    }
    log::info(LOG_TARGET, "{} text uses {} from {} (face {})", script_word(script), c.face, c.path.string(), *chosen);
    auto face = std::make_shared<CjkFace>();
    face->index = *chosen;
    face->script = script;
    face->y_offset_factor = offset_factor(face_metrics(embedded_font("Inter"), 0), face_metrics(*bytes, *chosen));
    face->bytes = std::move(bytes);
    return face;
  }
  log::warn(LOG_TARGET, "no {} font found on this system (looked for {})", script_word(script),
            script == Script::Chinese ? CHINESE_LOOKED_FOR : JAPANESE_LOOKED_FOR);
  return nullptr;
}

std::shared_ptr<const CjkFace> cjk_font(const i18n::lang::LangInfo& language) {
  if (language.script == Script::Other) return nullptr;
  CjkFonts& cache = CJK_FONTS();
  std::lock_guard lock(cache.mutex);
  if (auto it = cache.by_code.find(language.code); it != cache.by_code.end()) return it->second;
  auto face = search_cjk_font(language.script, candidates(language.script, font_folders()));
  cache.by_code.emplace(std::string(language.code), face);
  return face;
}

}  // namespace zelvanor_launcher_ui::theme
