// A portable update past Windows' MAX_PATH. "Maximum Path Length Limitation" (Naming Files, Paths,
// and Namespaces): without the long-paths policy, which is off by default, a path of 260
// characters or more works only in the "\\?\" form, and an app's files sit under the account's
// profile, the launcher's folders and their own folders. Shared by both builds; the Windows suite
// is where it tells.
#include "tovik_update/portable_update.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include <testsupport/temp_dir.hpp>
#include <zipfixture/zipfixture.hpp>

namespace {

namespace fs = std::filesystem;
namespace files = base::files;
namespace portable = tovik_update::portable;
using zipfixture::Entry;
using base::Status;

std::string content(const fs::path& file) {
  auto read = files::read_file(file);
  return read && *read ? **read : "(nothing)";
}

TEST(PortableUpdateLongPaths, AFilePastMaxPathIsReplacedAndPutBack) {
  testsupport::TempDir dir("zl-long-update");
  const fs::path target = dir.path() / "app", work = dir.path() / "cache" / "launcher-update";
  const fs::path zip = dir.path() / "new.zip";
  std::string deep = "data";
  for (int i = 0; i < 6; ++i) deep += "/level-" + std::to_string(i) + "-of-a-folder-path-past-the-old-limit";
  deep += "/last.txt";
  const fs::path old_file = target / files::from_utf8(deep);
  ASSERT_GT(old_file.native().size(), 300u);
  ASSERT_TRUE(files::create_folders(old_file.parent_path()));
  ASSERT_TRUE(files::write_atomic(old_file, "old"));
  ASSERT_TRUE(files::write_atomic(target / "zelvanor-launcher", "old"));
  zipfixture::write(zip, {Entry::file("zelvanor-launcher", "new"), Entry::file(deep, "new")});

  // Refused once placed: everything goes back, the long file too.
  const auto after_placing = [&](const fs::path& file) -> Status {
    if (file == old_file) return base::fail("refused");
    return {};
  };
  auto refused = portable::unpack_over(zip, work, target, "zelvanor-launcher", after_placing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "refused");
  EXPECT_EQ(content(old_file), "old");
  EXPECT_EQ(content(target / "zelvanor-launcher"), "old");

  auto updated = portable::unpack_over(zip, work, target, "zelvanor-launcher", [](const fs::path&) -> Status { return {}; });
  ASSERT_TRUE(updated) << updated.error().text();
  EXPECT_EQ(content(old_file), "new");
  EXPECT_EQ(content(target / "zelvanor-launcher"), "new");
  EXPECT_EQ(files::own_kind(work).value(), files::Own::Nothing);
  // The C++ library's removal at the folder's end is held to MAX_PATH on Windows.
  EXPECT_TRUE(files::remove_tree(target));
}

}  // namespace
