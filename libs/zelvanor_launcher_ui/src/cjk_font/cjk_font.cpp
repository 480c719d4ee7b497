/*
 * Lists the places where a system font for Chinese, Korean or Japanese text may lie. The folders
 * come from the environment first, then each script's file names are joined to them, each with the
 * face name wanted from that file. No file is opened or looked for here, so an entry may name one
 * that does not exist.
 */
#include "zelvanor_launcher_ui/cjk_font.hpp"

#include "base/ascii.hpp"
#include "base/environment.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_ui::cjk_font {

using base::env;

FontFolders font_folders() {
  FontFolders f;
  // Set on every system, as there is no platform check; so `candidates` tests only the user folder
  // before use.
  f.system = base::files::from_utf8(env("SystemRoot").value_or("C:\\Windows")) / "Fonts";
  if (auto local = env("LOCALAPPDATA")) f.user = base::files::from_utf8(*local) / "Microsoft" / "Windows" / "Fonts";
  // A relative or empty XDG_DATA_HOME counts as unset: "/data" gives "/data/fonts", while "data"
  // falls through to the folder under HOME.
  if (auto data = env("XDG_DATA_HOME"); data && data->starts_with('/')) {
    f.linux_dirs.push_back(base::files::from_utf8(*data) / "fonts");
  } else if (auto home = env("HOME"); home && home->starts_with('/')) {
    f.linux_dirs.push_back(base::files::from_utf8(*home) / ".local" / "share" / "fonts");
  }
  f.linux_dirs.push_back("/usr/local/share/fonts");
  f.linux_dirs.push_back("/usr/share/fonts");
  return f;
}

std::vector<Candidate> candidates(Script script, const FontFolders& folders) {
  std::vector<Candidate> out;
  if (script == Script::Other) return out;
  // Folders are the outer loop, so every file of one folder comes before the next folder: the
  // second file in the user's folder precedes the first file in /usr/share/fonts.
  auto linux_files = [&](std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    for (const auto& dir : folders.linux_dirs) {
      for (auto [file, face] : files) out.push_back({dir / base::files::from_utf8(file), face});
    }
  };
  if (script == Script::Chinese) {
    out.push_back({folders.system / "msyh.ttc", "Microsoft YaHei"});
    out.push_back({folders.system / "simsun.ttc", "SimSun"});
    for (std::string_view file : {"MiSans-Regular.ttf", "MiSans-Normal.ttf", "MiSans-Medium.ttf"}) {
      if (folders.user) out.push_back({*folders.user / base::files::from_utf8(file), "MiSans"});
      out.push_back({folders.system / base::files::from_utf8(file), "MiSans"});
    }
    linux_files({{"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"},
                 {"truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei"}});
  } else if (script == Script::Korean) {
    out.push_back({folders.system / "malgun.ttf", "Malgun Gothic"});
    out.push_back({folders.system / "gulim.ttc", "Gulim"});
    // The same Noto collection is listed for all three scripts; only the face name (SC, KR or JP)
    // tells the entries apart.
    linux_files({{"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK KR"},
                 {"truetype/nanum/NanumGothic.ttf", "NanumGothic"},
                 {"truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei"}});
  } else {
    // Reached by any script other than Chinese and Korean, since `Other` returned at the top.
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
