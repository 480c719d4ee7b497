// A portable update over a file that Windows won't let go (a running program's executable is
// held so: no delete, no writing) fails with the system's text and leaves the old version whole,
// with no staging folder; once the file is let go, the same update goes through.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>
#include <zipfixture/zipfixture.hpp>
#include "portable/place_and_commit.hpp"
#include "portable/trees.hpp"
#include "zelvanor_launcher_native/portable.hpp"
// After the project headers: windows.h defines macros that could rename their names.
#include <windows.h>

namespace fs = std::filesystem;
namespace portable = zelvanor_launcher_native::portable;
using base::Status;
using portable_test::tree;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_native::manifest::Record;
using zipfixture::Entry;

namespace {

// An open handle that shares reading only, as the loader holds a running image.
class Held {
 public:
  explicit Held(const fs::path& file)
      : handle_(::CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() { release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (held()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST(PortableInstallWindows, AFileWindowsHoldsFailsTheUpdateAndLeavesTheOldVersionWhole) {
  const TovikApp& orvo = *TovikApp::by_id("orvo");
  testsupport::TempDir t{"zl-locked"};
  const fs::path base = fs::canonical(t.path());
  const auto paths = zelvanor_launcher_native::paths::Paths::under(base / "Launcher");
  const fs::path folder = paths.data / "apps" / "orvo";
  const auto zip = [&](const std::string& name, const std::vector<Entry>& entries) {
    const fs::path p = base / name;
    zipfixture::write(p, entries);
    return p;
  };
  const auto keep = [](const Record&) -> Status { return {}; };
  const auto v1 = portable::install(orvo, zip("v1.zip", {Entry::file("data/a.txt", "a1"), Entry::file("orvo.exe", "exe v1"),
                                                          Entry::file("data/b.txt", "b1")}),
                                    "1.0.0", std::nullopt, paths, std::nullopt, false, keep);
  ASSERT_TRUE(v1) << v1.error();
  const auto before = tree(folder);
  const fs::path v2 =
      zip("v2.zip", {Entry::file("data/a.txt", "a2"), Entry::file("orvo.exe", "exe v2"), Entry::file("data/b.txt", "b2")});

  // The executable is not the first file: one file has already left when the removal stops.
  Held exe(folder / "orvo.exe");
  ASSERT_TRUE(exe.held());
  const auto refused = portable::install(orvo, v2, "2.0.0", *v1, paths, std::nullopt, false, keep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().find("could not restore"), std::string::npos) << refused.error();
  EXPECT_EQ(tree(folder), before);
  EXPECT_TRUE(portable_test::staging_folders(paths).empty());

  exe.release();
  const auto updated = portable::install(orvo, v2, "2.0.0", *v1, paths, std::nullopt, false, keep);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(tree(folder), (std::map<std::string, std::string>{
                              {"data\\a.txt", "a2"}, {"data\\b.txt", "b2"}, {"orvo.exe", "exe v2"}}));
  EXPECT_TRUE(portable_test::staging_folders(paths).empty());
}

}  // namespace
