/*
 * Pins how an unpacked zip is judged to be a portable app: which file name counts as its program,
 * and whether its files start at the top or inside one folder. Tables feed the path lists to the
 * functions under test and compare the outcome, down to the exact error text. None of the paths is
 * created on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvo.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace fs = std::filesystem;
namespace portable = zelvanor_launcher_native::portable;
namespace text = portable::text;
using zelvanor_launcher_core::catalog::TovikApp;

namespace {

std::vector<fs::path> paths(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(RootExecutable, OneTopLevelFileNamedAfterTheAppInAnyAsciiCase) {
  // The extra stem is given in lower case, yet "ORVO-Writer.exe" has to match it; plain `orvo()`
  // refuses the same stem, so it counts only for an app that lists it.
  static constexpr std::string_view extra[] = {"orvo-writer"};
  TovikApp with_stems = orvo();
  with_stems.extra_stems = extra;
  const struct {
    const char* file;
    const TovikApp& app;
    bool expected;
  } cases[] = {
      {"orvo.exe", orvo(), true},
      {"Orvo.EXE", orvo(), true},
      {"ORVO.exe", orvo(), true},
      {"sub/orvo.exe", orvo(), false},
      {"/orvo.exe", orvo(), false},
      {"orvo.exe.txt", orvo(), false},
      {"orvo", orvo(), false},
      {"benlo.exe", orvo(), false},
      {"\xC3\x96rvo.exe", orvo(), false},  // only ASCII letters fold
      {"orvo\xFF.exe", orvo(), false},       // not UTF-8
      {"ORVO-Writer.exe", with_stems, true},
      {"orvo-writer.exe", orvo(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portable::is_root_executable(c.file, c.app), c.expected) << c.file;
  }
}

TEST(FlattenZipLayout, RootExecutableOrOneTopFolder) {
  // `files` holds files only, `entries` also the archive's folders, here "lib".
  const fs::path unpacked = "/staging/orvo-1/unpacked";
  auto at_root = portable::flatten_zip_layout(orvo(), unpacked, paths({"lib/a.dll", "Orvo.EXE"}),
                                              paths({"lib", "lib/a.dll", "Orvo.EXE"}));
  ASSERT_TRUE(at_root) << at_root.error();
  EXPECT_EQ(at_root->root, unpacked);
  EXPECT_EQ(at_root->files, paths({"lib/a.dll", "Orvo.EXE"}));

  auto in_folder = portable::flatten_zip_layout(orvo(), unpacked, paths({"orvo-1.2.0/orvo.exe", "orvo-1.2.0/d/x"}),
                                                paths({"orvo-1.2.0", "orvo-1.2.0/orvo.exe", "orvo-1.2.0/d/x"}));
  ASSERT_TRUE(in_folder) << in_folder.error();
  // The root moves down as the folder's name leaves each file: `unpacked / "orvo-1.2.0"` joined
  // with "d/x" is still the place where the file was unpacked.
  EXPECT_EQ(in_folder->root, unpacked / "orvo-1.2.0");
  EXPECT_EQ(in_folder->files, paths({"orvo.exe", "d/x"}));
}

TEST(FlattenZipLayout, RefusesEverythingElse) {
  // Both lists matter. "extra/" holds no file and shows only among the entries, yet it is a second
  // top-level name beside "orvo-1.2.0" and spoils the layout. In the last row "top" is a file and
  // a folder at once.
  const struct {
    std::vector<fs::path> files;
    std::vector<fs::path> entries;
    std::string_view error;
  } cases[] = {
      {{}, {}, text::NO_FILES},
      {{}, paths({"a", "a/b"}), text::NO_FILES},
      {paths({"orvo-1.2.0/orvo.exe", "notes.txt"}), paths({"orvo-1.2.0/orvo.exe", "notes.txt"}),
       text::UNSUPPORTED_LAYOUT},
      {paths({"orvo-1.2.0/orvo.exe"}), paths({"extra/", "orvo-1.2.0/orvo.exe"}), text::UNSUPPORTED_LAYOUT},
      {paths({"readme.txt"}), paths({"readme.txt"}), text::UNSUPPORTED_LAYOUT},
      {paths({"top/a", "top"}), paths({"top/a", "top"}), text::UNSUPPORTED_LAYOUT},
  };
  for (const auto& c : cases) {
    auto r = portable::flatten_zip_layout(orvo(), "/u", c.files, c.entries);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
