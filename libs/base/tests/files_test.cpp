// Canonical paths as the portable code uses them, on every system: taken apart into components
// and joined again, a canonical path is the same absolute path.
#include "base/files.hpp"

#include <string>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>

namespace fs = std::filesystem;
namespace files = base::files;
using testsupport::TempDir;

namespace {

TEST(ExtendedPrefix, GoesWhereThePlainFormNamesTheSameFile) {
  const struct {
    const char* native;
    const char* plain;
  } cases[] = {
      {R"(\\?\C:\Apps\orvo)", R"(C:\Apps\orvo)"},
      {R"(\\?\c:\)", R"(c:\)"},
      {R"(\\?\UNC\server\share\x)", R"(\\server\share\x)"},
      // Not a drive path after the prefix: only the prefixed form names it.
      {R"(\\?\Volume{1234}\x)", R"(\\?\Volume{1234}\x)"},
      {R"(\\?\C:)", R"(\\?\C:)"},
      {R"(C:\Apps)", R"(C:\Apps)"},
      {"/home/user", "/home/user"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(files::without_extended_prefix(std::string_view(c.native)), c.plain);
    const std::string native(c.native), plain(c.plain);
    EXPECT_EQ(files::without_extended_prefix(std::wstring(native.begin(), native.end())),
              std::wstring(plain.begin(), plain.end()));
  }
}

TEST(Canonical, AJoinOfItsComponentsIsTheSameAbsolutePath) {
  TempDir t;
  fs::create_directories(t / "Apps" / "orvo");
  auto c = files::canonical(t / "Apps" / "orvo");
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(c->has_value());
  const fs::path& path = **c;
  EXPECT_TRUE(path.is_absolute()) << path.string();
  fs::path joined;
  for (const fs::path& part : path) {
    if (!part.empty()) joined /= part;
  }
  EXPECT_EQ(joined, path);
  EXPECT_TRUE(joined.is_absolute()) << joined.string();
  EXPECT_TRUE(fs::is_directory(joined));
  auto missing = files::canonical(t / "Apps" / "nope");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());
}

}  // namespace
