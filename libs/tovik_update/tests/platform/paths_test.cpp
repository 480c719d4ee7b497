#include "tovik_update/paths.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "tovik_update/folders.hpp"

namespace fs = std::filesystem;
namespace paths = tovik_update::paths;
namespace folders = tovik_update::folders;
using testsupport::Env;
using testsupport::TempDir;
using testsupport::read_file;
using testsupport::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename().string());
  }
  return out;
}

TEST(WriteAtomic, CreatesFoldersAndReplacesWholeFiles) {
  TempDir t;
  fs::path target = t.path() / "a" / "b" / "installed.json";
  ASSERT_TRUE(paths::write_atomic(target, "first"));
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(paths::write_atomic(target, "second, longer"));
  EXPECT_EQ(read_file(target), "second, longer");
  ASSERT_TRUE(paths::write_atomic(target, ""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  std::string binary("\0\xff\n", 3);
  ASSERT_TRUE(paths::write_atomic(target, binary));
  EXPECT_EQ(read_file(target), binary);
  EXPECT_TRUE(leftovers(target.parent_path()).empty());
  // The private mode of the temporary file does not carry over to the target.
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(WriteAtomic, BareFileNameGoesToTheCurrentFolder) {
  TempDir t;
  fs::path old = fs::current_path();
  fs::current_path(t.path());
  auto r = paths::write_atomic("versions.json", "x");
  fs::current_path(old);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(t.path() / "versions.json"), "x");
}

TEST(WriteAtomic, FailureTexts) {
  TempDir t;
  write_file(t.path() / "file", "keep");
  EXPECT_EQ(paths::write_atomic("", "x"), zelvanor_launcher_core::fail("no parent folder"));
  EXPECT_EQ(paths::write_atomic("/", "x"), zelvanor_launcher_core::fail("no parent folder"));

  fs::path under_file = t.path() / "file" / "sub" / "x.json";
  auto r = paths::write_atomic(under_file, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "couldn't create " + (t.path() / "file" / "sub").string() + " (Not a directory (os error 20))");

  // A folder in the target's place can't be replaced; it stays and no temporary file is left.
  fs::create_directory(t.path() / "dir");
  r = paths::write_atomic(t.path() / "dir", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "couldn't replace " + (t.path() / "dir").string() +
                           " (failed to persist temporary file: Is a directory (os error 21))");
  EXPECT_TRUE(fs::is_directory(t.path() / "dir"));
  EXPECT_TRUE(leftovers(t.path()).empty());
  EXPECT_EQ(read_file(t.path() / "file"), "keep");
}

TEST(WriteAtomic, TemporaryFileThatCannotBeCreated) {
  TempDir t;
  fs::path old = fs::current_path();
  fs::current_path(t.path());
  // A relative parent is named as given; the temporary file's path is absolute.
  std::string text = testsupport::in_child([] {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);
    auto r = paths::write_atomic(fs::path("rel") / "x.json", "x");
    return r ? std::string("ok") : r.error();
  });
  fs::current_path(old);
  EXPECT_THAT(text, StartsWith("couldn't create a temporary file in rel (Too many open files (os error 24) at path \"" +
                               (t.path() / "rel").string() + "/.tmp"));
  EXPECT_FALSE(fs::exists(t.path() / "rel" / "x.json"));
  EXPECT_TRUE(leftovers(t.path() / "rel").empty());
}

TEST(WriteAtomic, WriteThatFailsHalfWayLeavesTheOldFileAndNoTemporaryFile) {
  TempDir t;
  fs::path target = t.path() / "installed.json";
  write_file(target, "old contents");
  std::string text = testsupport::in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = paths::write_atomic(target, std::string(100000, 'n'));
    return r ? std::string("ok") : r.error();
  });
  EXPECT_THAT(text, StartsWith("couldn't write " + t.path().string() + "/.tmp"));
  EXPECT_THAT(text, HasSubstr("File too large (os error 27) at path \"" + t.path().string() + "/.tmp"));
  EXPECT_EQ(read_file(target), "old contents");
  EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(WriteAtomic, ConcurrentWritersEachLandWhole) {
  TempDir t;
  fs::path target = t.path() / "f";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) EXPECT_TRUE(paths::write_atomic(target, std::string(1000, static_cast<char>('a' + i))));
    });
  }
  for (auto& th : threads) th.join();
  std::string end = read_file(target);
  ASSERT_EQ(end.size(), 1000u);
  EXPECT_EQ(end, std::string(1000, end[0]));
  EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(Quoted, EscapesLikeADebugString) {
  EXPECT_EQ(paths::quoted("C:\\a \"b\"\n\x01"), "\"C:\\\\a \\\"b\\\"\\n\\u{1}\"");
}

TEST(Paths, PortableMarkerMustBeAFile) {
  TempDir t;
  fs::path exe = t.path() / "app.exe";
  EXPECT_FALSE(paths::portable_marker(exe));
  fs::create_directory(t.path() / "portable.txt");
  EXPECT_FALSE(paths::portable_marker(exe));
  fs::remove(t.path() / "portable.txt");
  write_file(t.path() / "real", "");
  fs::create_symlink(t.path() / "real", t.path() / "portable.txt");
  EXPECT_TRUE(paths::portable_marker(exe));  // links are followed
  fs::remove(t.path() / "real");
  EXPECT_FALSE(paths::portable_marker(exe));  // a dangling link is not a file
  EXPECT_FALSE(paths::portable_marker("/"));  // no parent folder
  EXPECT_FALSE(paths::portable_marker(""));
}

TEST(Paths, BareProgramNameIsTestedInTheCurrentFolder) {
  TempDir t;
  Env env;
  env.set("XDG_DATA_HOME", (t.path() / "share").string());
  tovik_update::AppDescriptor app{"abc", "A B C", "", "o/abc", "1.0.0"};
  fs::path old = fs::current_path();
  fs::current_path(t.path());
  auto per_user = paths::Paths::for_exe(app, "abc.exe");
  write_file(t.path() / "portable.txt", "");
  bool marker = paths::portable_marker("abc.exe");
  auto portable = paths::Paths::for_exe(app, "abc.exe");
  fs::current_path(old);
  EXPECT_EQ(per_user, (paths::Paths{t.path() / "share" / "A B C", t.path() / "share" / "A B C"}));
  EXPECT_TRUE(marker);
  // The root stays relative, like the program path it came from.
  EXPECT_EQ(portable, (paths::Paths{fs::path("ABCData") / "data", fs::path("ABCData") / "cache"}));
}

TEST(Paths, ForExeIsPortableBesideAMarkerElsePerUser) {
  TempDir t;
  Env env;
  env.set("XDG_DATA_HOME", (t.path() / "share").string());
  tovik_update::AppDescriptor app{"abc", "A B C", "", "o/abc", "1.0.0"};
  fs::path exe = t.path() / "bin" / "abc.exe";
  fs::create_directories(exe.parent_path());

  auto per_user = paths::Paths::for_exe(app, exe);
  ASSERT_TRUE(per_user);
  EXPECT_EQ(*per_user, (paths::Paths{t.path() / "share" / "A B C", t.path() / "share" / "A B C"}));

  write_file(t.path() / "bin" / "portable.txt", "");
  auto portable = paths::Paths::for_exe(app, exe);
  ASSERT_TRUE(portable);
  EXPECT_EQ(*portable, (paths::Paths{t.path() / "bin" / "ABCData" / "data", t.path() / "bin" / "ABCData" / "cache"}));

  // Portable mode never needs the per-user folder.
  env.set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt).set("LOCALAPPDATA", std::nullopt);
  EXPECT_TRUE(paths::Paths::for_exe(app, exe));
  EXPECT_EQ(paths::Paths::for_exe(app, "abc.exe"), zelvanor_launcher_core::fail("no per-user data folder on this system"));
}

TEST(Paths, PerUserFailsWithoutAnAbsoluteBase) {
  Env env;
  env.set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt).set("LOCALAPPDATA", "relative\\path");
  EXPECT_EQ(paths::Paths::per_user("Tovik"), zelvanor_launcher_core::fail("no per-user data folder on this system"));
  env.set("LOCALAPPDATA", "/lad");
  EXPECT_EQ(paths::Paths::per_user("Tovik"), (paths::Paths{"/lad/Tovik", "/lad/Tovik"}));
}

TEST(Paths, SecondLookupFailingNamesTheCacheFolder) {
  static int calls;
  calls = 0;
  paths::Layout layout{std::nullopt, "XData", "X",
                       [] { return ++calls == 1 ? std::optional<fs::path>("/base") : std::nullopt; }};
  EXPECT_EQ(paths::resolve(layout), zelvanor_launcher_core::fail("no per-user cache folder on this system"));
}

TEST(Paths, UnderJoinsWithoutResolving) {
  EXPECT_EQ(paths::Paths::under("rel"), (paths::Paths{fs::path("rel") / "data", fs::path("rel") / "cache"}));
}

}  // namespace
