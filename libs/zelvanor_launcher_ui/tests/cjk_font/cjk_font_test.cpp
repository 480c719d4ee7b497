/*
 * Tests the font reader, the metrics taken from a face and the search for a Chinese, Japanese or
 * Korean system font. font_builder makes small fonts in memory, which go straight to font_file and
 * face_metrics or are written to a temporary folder for search_cjk_font. The search tests also
 * read the captured log, because which candidates are passed over silently and which with a
 * warning is part of the behaviour checked. Environment variables steer the default folders, and
 * the last test needs an installed system font and is skipped without it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "font_builder.hpp"
#include "testsupport/testsupport.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_ui/cjk_font.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui {
namespace {
using namespace cjk_font;
using font_builder::FaceSpec;
namespace log = base::log;

// The stream is a temporary, so it is flushed and closed by the end of the statement and the font
// can be read as soon as this returns.
void write_bytes(const std::filesystem::path& p, const font_builder::Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Gives a face its family under name id 1 and its style under id 2, the two legacy ids; ids 16 and
// 17 stay absent.
FaceSpec named(std::string family, std::string sub) { return FaceSpec{{{1, std::move(family)}, {2, std::move(sub)}}}; }

TEST(FontFile, ReadsFacesOfSingleFontsAndCollections) {
  auto single = font_builder::sfnt(named("SimSun", "Regular"));
  EXPECT_EQ(font_file::face_count(single), 1u);
  auto face = font_file::open(single, 0);
  ASSERT_TRUE(face) << face.error();
  EXPECT_EQ(face->units_per_em, 1000);
  // The face has no name with id 16, so the match has to come through the second id, 1.
  EXPECT_TRUE(has_name(*face, 16, 1, "simsun"));  // ASCII case ignored
  EXPECT_FALSE(has_name(*face, 16, 1, "SimSu"));  // both texts must end together
  // A single font has one face, so index 1 is out of range and must fail.
  EXPECT_FALSE(font_file::open(single, 1));

  auto ttc = font_builder::collection({named("A", "Bold"), named("B", "Regular")});
  EXPECT_EQ(font_file::face_count(ttc), 2u);
  auto second = font_file::open(ttc, 1);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(has_name(*second, 16, 1, "B"));
  EXPECT_TRUE(has_name(*second, 17, 2, "regular"));
}

TEST(FontFile, RefusesDamagedFilesWithoutReadingPastThem) {
  // Every prefix of a good file opens or fails; none reads past its end (the sanitizers watch).
  auto good = font_builder::sfnt(named("X", "Regular"));
  int opened = 0;
  // The loop stops one byte short of the whole file, so each part is truly cut. Opening may still
  // work when the lost bytes aren't needed, which is why the check below asks just that some cuts
  // fail.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    font_builder::Bytes part(good.begin(), good.begin() + std::ptrdiff_t(cut));
    if (font_file::open(part, 0)) ++opened;
  }
  EXPECT_LT(opened, int(good.size()));
  // The header claims 0xffffffff faces in a file of 12 bytes, so a count taken on trust would lead
  // far past the end.
  font_builder::Bytes huge_ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(font_file::face_count(huge_ttc), 0u);
  auto bad_offset = font_builder::collection({named("A", "Regular")});
  // Byte 12 is the first entry of the collection's offset table, so face 0 now points far outside
  // the file.
  font_builder::u32(bad_offset, 12, 0x7fffffff);
  EXPECT_FALSE(font_file::open(bad_offset, 0));
}

TEST(CjkFont, FaceMetricsFollowTheReaderRules) {
  struct Case {
    const char* what;
    FaceSpec spec;
    std::pair<float, float> want;
  };
  // hhea keeps its defaults of 800 and -200 here, so the expected 0.88 shows that the flag in
  // fs_selection makes the typographic values win over usable hhea ones.
  FaceSpec typo = named("T", "Regular");
  typo.fs_selection = 0x80;
  typo.typo_asc = 880;
  typo.typo_desc = -120;
  typo.typo_gap = 100;
  // With the flag off and hhea zero, the same typographic values must be reached as a fallback
  // instead.
  FaceSpec hhea_zero = typo;
  hhea_zero.fs_selection = 0;
  hhea_zero.hhea_asc = hhea_zero.hhea_desc = 0;
  FaceSpec win = hhea_zero;
  win.typo_asc = win.typo_desc = win.typo_gap = 0;
  win.win_asc = 900;
  win.win_desc = 300;
  FaceSpec no_upem = typo;
  no_upem.upem = 0;
  // The pair is ascent and line height, both divided by units per em. The line height is ascent
  // plus depth plus gap: 880 + 120 + 100 over 1000 gives 1.1. Zero units per em yields zeros
  // rather than a division by zero.
  const Case cases[] = {
      {"hhea", named("H", "Regular"), {0.8f, 1.0f}},
      {"typographic flag", typo, {0.88f, 1.1f}},
      {"hhea zero: OS/2 typographic", hhea_zero, {0.88f, 1.1f}},
      {"hhea and typographic zero: Windows", win, {0.9f, 1.2f}},
      {"no units per em", no_upem, {0, 0}},
  };
  for (const Case& c : cases) {
    auto m = face_metrics(font_builder::sfnt(c.spec), 0);
    EXPECT_FLOAT_EQ(m.first, c.want.first) << c.what;
    EXPECT_FLOAT_EQ(m.second, c.want.second) << c.what;
  }
  EXPECT_EQ(face_metrics(font_builder::Bytes{1, 2, 3}, 0), (std::pair<float, float>{0, 0}));
}

TEST(CjkFont, OffsetFactorAgainstTheEmbeddedInter) {
  auto inter = face_metrics(theme::embedded_font("Inter"), 0);
  EXPECT_FLOAT_EQ(inter.first, 0.96875f);
  EXPECT_FLOAT_EQ(inter.second, 1.2099609375f);
  // A face with ascent 0.88 and line height 1.1 is drawn 0.0337 of the size down.
  EXPECT_NEAR(offset_factor(inter, {0.88f, 1.1f}), 0.5f * (1.1f - 1.2099609375f) + (0.96875f - 0.88f), 1e-6);
  EXPECT_FLOAT_EQ(offset_factor(inter, inter), 0);
}

TEST(CjkFont, CandidatesFollowTheWindowsListThenTheLinuxFolders) {
  FontFolders f{"/win/Fonts", std::filesystem::path("/local/Microsoft/Windows/Fonts"), {"/usr/share/fonts"}};
  auto zh = candidates(Script::Chinese, f);
  ASSERT_GE(zh.size(), 8u);
  EXPECT_EQ(zh[0], (Candidate{"/win/Fonts/msyh.ttc", "Microsoft YaHei"}));
  EXPECT_EQ(zh[1], (Candidate{"/win/Fonts/simsun.ttc", "SimSun"}));
  // MiSans comes as three files, each tried in the user's folder and then in the system's, so they
  // fill places 2 to 7. Without a user folder three entries drop out.
  EXPECT_EQ(zh[2], (Candidate{"/local/Microsoft/Windows/Fonts/MiSans-Regular.ttf", "MiSans"}));
  EXPECT_EQ(zh[3], (Candidate{"/win/Fonts/MiSans-Regular.ttf", "MiSans"}));
  EXPECT_EQ(zh[7], (Candidate{"/win/Fonts/MiSans-Medium.ttf", "MiSans"}));
  EXPECT_EQ(zh.back(), (Candidate{"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei"}));
  f.user.reset();
  EXPECT_EQ(candidates(Script::Chinese, f).size(), zh.size() - 3);  // no per-user MiSans
  auto ja = candidates(Script::Japanese, f);
  EXPECT_EQ(ja[0], (Candidate{"/win/Fonts/YuGothR.ttc", "Yu Gothic"}));
  EXPECT_EQ(ja[2], (Candidate{"/win/Fonts/msgothic.ttc", "MS Gothic"}));
  auto ko = candidates(Script::Korean, f);
  EXPECT_EQ(ko[0], (Candidate{"/win/Fonts/malgun.ttf", "Malgun Gothic"}));
  EXPECT_EQ(ko.back(), (Candidate{"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei"}));
  EXPECT_TRUE(candidates(Script::Other, f).empty());

  testsupport::Env env;
  env.set("SystemRoot", std::nullopt);
  env.set("LOCALAPPDATA", std::nullopt);
  FontFolders defaults = font_folders();
  // The expected path is joined the same way on each platform, so the separator before Fonts
  // matches on Linux too.
  EXPECT_EQ(defaults.system, std::filesystem::path("C:\\Windows") / "Fonts");
  EXPECT_FALSE(defaults.user);
}

TEST(CjkFont, SearchTakesTheRegularFaceAndSkipsWhatItCannotUse) {
  testsupport::TempDir dir;
  auto fonts = dir.path() / "Fonts";
  std::filesystem::create_directories(fonts / "msyh.ttc");  // a folder: passed over silently
  // 150 MiB: too large, with a warning; the next candidate is tried.
  std::filesystem::path big = dir.path() / "big.ttc";
  { std::ofstream(big, std::ios::binary); }
  // The file must exist and be closed before it can be resized. 150 shifted left by 20 is the
  // 157286400 bytes named in the warning.
  std::filesystem::resize_file(big, 150ull << 20);
  write_bytes(fonts / "simsun.ttc",
              font_builder::collection({named("Other", "Regular"), named("SimSun", "Bold"), named("SimSun", "Regular")}));
  log::Capture capture;
  auto face = theme::search_cjk_font(Script::Chinese, {{fonts / "msyh.ttc", "Microsoft YaHei"},
                                                          {big, "Microsoft YaHei"},
                                                          {fonts / "simsun.ttc", "SimSun"}});
  ASSERT_TRUE(face);
  // Face 0 has another family and face 1 is the bold SimSun, so the search must go on to the
  // regular one at 2.
  EXPECT_EQ(face->index, 2u);
  EXPECT_EQ(face->script, Script::Chinese);
  std::vector<std::string> messages;
  for (const auto& r : capture.records()) {
    if (r.target == "zelvanor_launcher_ui::cjk_font") messages.push_back(r.message);
  }
  // Two messages for three candidates: the folder named msyh.ttc leaves none.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], big.string() + " is too large to load as a font (157286400 bytes)");
  EXPECT_EQ(messages[1], "Chinese text uses SimSun from " + (fonts / "simsun.ttc").string() + " (face 2)");

  // No face named Regular: the first matching face.
  write_bytes(fonts / "meiryo.ttc", font_builder::collection({named("Meiryo", "Bold"), named("Meiryo", "Italic")}));
  auto first = theme::search_cjk_font(Script::Japanese, {{fonts / "meiryo.ttc", "meiryo"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index, 0u);
}

TEST(CjkFont, NothingFoundWarnsOnceAndIsCachedPerLanguage) {
  testsupport::TempDir dir;
  testsupport::Env env;
  // The Windows and per-user folders now lie in the empty temporary folder or are unset, so fonts
  // installed there can't change the result.
  env.set("SystemRoot", dir.path().string());
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_DATA_HOME", (dir.path() / "data").string());
  log::Capture capture;
  for (i18n::lang::Lang other : i18n::lang::Lang::for_picker()) {
    if (other->script == Script::Other) {
      EXPECT_FALSE(theme::cjk_font(other.info())) << other->code;
    }
  }
  EXPECT_TRUE(capture.records().empty());
  // The search may still find a Linux system font for Japanese; what is checked is the cache.
  const auto& japanese = i18n::lang::Lang::from_code("ja")->info();
  auto ja = theme::cjk_font(japanese);
  std::size_t after_first = capture.records().size();
  // A cached answer logs nothing, so the record count must stay as it was, whether or not a font
  // was found.
  EXPECT_EQ(theme::cjk_font(japanese), ja);
  EXPECT_EQ(capture.records().size(), after_first);
  if (!ja) {
    // This needs the call above to be the first one for Japanese, as an answer from the cache
    // would leave the log empty.
    ASSERT_EQ(after_first, 1u);
    EXPECT_EQ(capture.records()[0].message,
              "no Japanese font found on this system (looked for Hiragino Sans, Yu Gothic, Meiryo, MS Gothic, Noto "
              "Sans CJK JP, Noto Sans JP, IPAGothic and TakaoGothic)");
  }
}

TEST(CjkFont, FindsTheInstalledWenQuanYiCollection) {
  std::filesystem::path wqy = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
  if (!std::filesystem::exists(wqy)) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
  auto face = theme::search_cjk_font(Script::Chinese, {{wqy, "WenQuanYi Zen Hei"}});
  ASSERT_TRUE(face);
  auto m = face_metrics(*face->bytes, face->index);
  EXPECT_GT(m.first, 0.5f);
  // The line height holds the ascent and the depth below the baseline, so it must be the larger
  // value.
  EXPECT_GT(m.second, m.first);
}

}  // namespace
}  // namespace zelvanor_launcher_ui
