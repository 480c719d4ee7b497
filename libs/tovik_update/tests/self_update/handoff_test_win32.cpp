// The helper's command line on Windows: paths outside the ANSI code page reach it whole.
#include "tovik_update/handoff.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace su = tovik_update::self_update;
using su::Finish;

TEST(WindowsHelperArguments, PathsWithLettersOutsideTheCodePageRoundTrip) {
  const fs::path folder = LR"(C:\Outils légers\Zelvanor Launcher)";
  const fs::path cache = folder / L"ZelvanorLauncherData" / L"キャッシュ";
  const fs::path exe = folder / L"zelvanor-launcher.exe";
  const Finish portable = Finish::Portable{cache / L"downloads" / L"z.zip", cache / L"launcher-update"};
  const auto args = su::helper_arguments(7, exe, portable);
  ASSERT_EQ(args.size(), 6u);
  // UTF-8, the text the process layer turns into the wide command line.
  EXPECT_EQ(args[2], "C:\\Outils l\xC3\xA9gers\\Zelvanor Launcher\\zelvanor-launcher.exe");
  auto read = su::read_helper_arguments(args);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->old_exe.wstring(), exe.wstring());
  const auto& back = *(*read)->finish.get_if<Finish::Portable>();
  EXPECT_EQ(back.zip.wstring(), portable.get_if<Finish::Portable>()->zip.wstring());
  EXPECT_EQ(back.work.wstring(), portable.get_if<Finish::Portable>()->work.wstring());
  auto msi = su::read_helper_arguments(su::helper_arguments(7, exe, Finish::Msi{cache / L"downloads" / L"p.msi"}));
  ASSERT_TRUE(msi && *msi);
  EXPECT_EQ((*msi)->finish.get_if<Finish::Msi>()->package.wstring(), (cache / L"downloads" / L"p.msi").wstring());
}

}  // namespace
