#include "base/files.hpp"
#include "tovik_update/paths.hpp"

#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/obstacles.hpp>
#include <testsupport/testsupport.hpp>
#include "tovik_update/folders.hpp"
#include "base/log.hpp"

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

// The temporary files of atomic writes in a folder.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().filename().string());
  }
  return out;
}

TEST(WriteAtomic, CreatesFoldersAndReplacesWholeFiles) {
  TempDir t;
  fs::path target = t.path() / "a" / "b" / "installed.json";
  ASSERT_TRUE(base::files::write_atomic(target, "first"));
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(base::files::write_atomic(target, "second, longer"));
  EXPECT_EQ(read_file(target), "second, longer");
  ASSERT_TRUE(base::files::write_atomic(target, ""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  std::string binary("\0\xff\n", 3);
  ASSERT_TRUE(base::files::write_atomic(target, binary));
  EXPECT_EQ(read_file(target), binary);
  EXPECT_TRUE(leftovers(target.parent_path()).empty());
  // The private mode of the temporary file does not carry over to the target.
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // A name near the system's limit still leaves room for the temporary file's.
  const fs::path long_name = t.path() / std::string(250, 'n');
  ASSERT_TRUE(base::files::write_atomic(long_name, "long"));
  EXPECT_EQ(read_file(long_name), "long");
  EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(WriteAtomic, BareFileNameGoesToTheCurrentFolder) {
  TempDir t;
  fs::path old = fs::current_path();
  fs::current_path(t.path());
  auto r = base::files::write_atomic("versions.json", "x");
  fs::current_path(old);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(t.path() / "versions.json"), "x");
}

TEST(WriteAtomic, FailureTexts) {
  TempDir t;
  write_file(t.path() / "file", "keep");
  EXPECT_EQ(base::files::write_atomic("", "x"), base::fail("no parent folder"));
  EXPECT_EQ(base::files::write_atomic("/", "x"), base::fail("no parent folder"));

  // A separator at the end still leaves a parent: the folder is made and the rename onto a
  // name that asks for a folder fails.
  auto slash = base::files::write_atomic(t.path() / "a" / "b/", "x");
  ASSERT_FALSE(slash);
  EXPECT_EQ(slash.error().text(), "couldn't replace " + (t.path() / "a" / "b/").string() +
                               " (failed to persist temporary file: Not a directory (os error 20))");
  EXPECT_TRUE(fs::is_directory(t.path() / "a"));
  EXPECT_FALSE(fs::exists(t.path() / "a" / "b"));
  EXPECT_TRUE(leftovers(t.path() / "a").empty());

  fs::path under_file = t.path() / "file" / "sub" / "x.json";
  auto r = base::files::write_atomic(under_file, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't create " + (t.path() / "file" / "sub").string() + " (Not a directory (os error 20))");

  // A folder in the target's place can't be replaced; it stays and no temporary file is left.
  fs::create_directory(t.path() / "dir");
  r = base::files::write_atomic(t.path() / "dir", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't replace " + (t.path() / "dir").string() +
                           " (failed to persist temporary file: Is a directory (os error 21))");
  EXPECT_TRUE(fs::is_directory(t.path() / "dir"));
  EXPECT_TRUE(leftovers(t.path()).empty());
  EXPECT_EQ(read_file(t.path() / "file"), "keep");
}

TEST(WriteAtomic, TemporaryFileThatCannotBeCreated) {
  TempDir t;
  const fs::path old = fs::current_path();
  // A current folder so deep that the temporary file's absolute path passes the system's limit
  // while the relative parent can still be made.
  fs::current_path(t.path());
  const std::string step(100, 'd');
  while (fs::current_path().string().size() < 3950) {
    fs::create_directory(step);
    fs::current_path(step);
  }
  const fs::path deep = fs::current_path();
  const std::string name(200, 'x');
  auto r = base::files::write_atomic(fs::path("rel") / name, "x");
  fs::current_path(old);
  ASSERT_FALSE(r);
  // A relative parent is named as given; the temporary file's path is absolute.
  EXPECT_THAT(r.error().text(), StartsWith("couldn't create a temporary file in rel (File name too long (os error 36) at path \"" +
                                    (deep / "rel").string() + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-"));
  EXPECT_TRUE(leftovers(deep / "rel").empty());
}

TEST(WriteAtomic, WriteThatFailsHalfWayLeavesTheOldFileAndNoTemporaryFile) {
  TempDir t;
  fs::path target = t.path() / "installed.json";
  write_file(target, "old contents");
  std::string text = testsupport::in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = base::files::write_atomic(target, std::string(100000, 'n'));
    return r ? std::string("ok") : r.error().text();
  });
  const std::string tmp = t.path().string() + "/.installed.json.tmp-";
  EXPECT_THAT(text, StartsWith("couldn't write " + tmp));
  EXPECT_THAT(text, HasSubstr("File too large (os error 27) at path \"" + tmp));
  EXPECT_EQ(read_file(target), "old contents");
  EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(WriteAtomic, ConcurrentWritersEachLandWhole) {
  TempDir t;
  fs::path target = t.path() / "f";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) EXPECT_TRUE(base::files::write_atomic(target, std::string(1000, static_cast<char>('a' + i))));
    });
  }
  for (auto& th : threads) th.join();
  std::string end = read_file(target);
  ASSERT_EQ(end.size(), 1000u);
  EXPECT_EQ(end, std::string(1000, end[0]));
  EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(WriteAtomic, TemporariesOfDeadWritersOfTheTargetAreSweptUp) {
  TempDir t;
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), live = std::to_string(::getppid()), own = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool kept;
  };
  const Case cases[] = {
      {".state.json.tmp-" + dead + "-AbC123", false},
      {".state.json.tmp-" + live + "-AbC123", true},  // its writer may still rename it
      {".state.json.tmp-" + own + "-AbC123", true},   // so may another thread of this process
      {".other.json.tmp-" + dead + "-AbC123", true},  // another target's
      {".state.json.tmp-" + dead + "-AbC12", true},   // not the form
      {".state.json.tmp-" + dead + "-AbC123.bak", true},
      {".state.json.tmp--AbC123", true},
      {".tmpAbC123", true},  // no writer to ask
  };
  for (const auto& c : cases) write_file(t.path() / c.name, "left");
  fs::create_symlink(t.path() / "elsewhere", t.path() / (".state.json.tmp-" + dead + "-LnK123"));

  ASSERT_TRUE(base::files::write_atomic(t.path() / "state.json", "new"));
  EXPECT_EQ(read_file(t.path() / "state.json"), "new");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(t.path() / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_symlink(t.path() / (".state.json.tmp-" + dead + "-LnK123")));
}

// A writer killed at any moment leaves the target whole, with its old or its new contents, and
// at most its temporary file, which the next write of the target removes. ZL_STRESS_KILLS sets
// the number of kills (the suite runs 20; 200 for a stress run).
TEST(WriteAtomic, KilledWritersLeaveWholeTargetsAndNoTemporariesForLong) {
  const char* configured = std::getenv("ZL_STRESS_KILLS");
  const int kills = configured ? std::atoi(configured) : 20;
  constexpr std::size_t MIB = 1 << 20;
  // Eight versions of 1 to 8 MiB, each of one byte that tells its size; made before the writers
  // start, so that a writer spends its time writing.
  std::vector<std::string> versions;
  for (int i = 0; i < 8; ++i) versions.emplace_back((1 + i) * MIB, static_cast<char>('a' + i));
  auto whole = [&](const std::string& data) {
    if (data.empty() || data[0] < 'a' || data[0] > 'h') return false;
    return data == versions[static_cast<std::size_t>(data[0] - 'a')];
  };

  TempDir t;
  const fs::path target = t.path() / "cache.bin";
  ASSERT_TRUE(base::files::write_atomic(target, versions[0]));
  std::mt19937 rng(12345);
  int kills_that_left_a_file = 0;
  // A loaded machine may let every kill land between writes; kill on (up to ten times as often)
  // until one has left a temporary behind, so the sweep below has something to sweep.
  for (int i = 0; i < kills || (kills >= 20 && kills_that_left_a_file == 0 && i < 10 * kills); ++i) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(started[0]);
      (void)!::write(started[1], "w", 1);
      for (std::size_t k = static_cast<std::size_t>(i);; ++k) (void)base::files::write_atomic(target, versions[k % 8]);
    }
    // The kill lands at a random moment of the writes, however slowly the writer started.
    ::close(started[1]);
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ::close(started[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng() % 40));
    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    ASSERT_TRUE(whole(read_file(target))) << "after kill " << i;
    const auto left = leftovers(t.path());
    ASSERT_LE(left.size(), 1u) << "after kill " << i << ": " << ::testing::PrintToString(left);
    kills_that_left_a_file += !left.empty();
  }
  RecordProperty("kills_that_left_a_file", kills_that_left_a_file);
  // Without this the sweep below would prove nothing.
  if (kills >= 20) {
    EXPECT_GT(kills_that_left_a_file, 0);
  }

  ASSERT_TRUE(base::files::write_atomic(target, versions[3]));
  EXPECT_TRUE(leftovers(t.path()).empty());
  EXPECT_TRUE(whole(read_file(target)));
}

TEST(DataFile, ReadsOnlyRegularFilesWithinTheLimitWithoutFollowingLinks) {
  TempDir t;
  const fs::path plain = t.write("plain.json", "12345");
  auto whole = base::files::read_data_file(plain, 5);
  ASSERT_TRUE(whole && *whole) << (whole ? "" : whole.error().text());
  EXPECT_EQ(**whole, "12345");
  auto missing = base::files::read_data_file(t / "missing.json", 5);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  const fs::path dangling = t / "dangling.json";
  fs::create_symlink(t / "nowhere", dangling);
  struct Case {
    fs::path path;
    std::string why;
  } refused[] = {
      {plain, "it is larger than 4 bytes"},
      {dangling, "it is a link, not a file"},
  };
  for (const auto& c : refused) {
    auto r = base::files::read_data_file(c.path, 4);
    EXPECT_EQ(r ? std::string() : r.error().text(), c.why) << c.path;
  }
  for (const auto o : testsupport::all_obstacles()) {
    const fs::path file = t / std::string(testsupport::name(o));
    testsupport::plant(o, file, t / "target", "{}");
    auto r = base::files::read_data_file(file, 1 << 20);
    EXPECT_FALSE(r) << file;
  }
}

TEST(DataFile, SetAsideReplacesAnOlderCopyAndWarnsOnce) {
  TempDir t;
  const fs::path file = t / "state.json";
  const fs::path kept = t / "state.json.damaged";
  testsupport::plant(testsupport::Obstacle::Folder, kept, {}, {});
  testsupport::plant(testsupport::Obstacle::Folder, file, {}, {});
  base::log::Capture capture;
  EXPECT_EQ(base::files::load_data_file(file, 100, "test"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(kept));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(capture.messages(base::log::Level::Warn, "test"),
            std::vector<std::string>{file.string() + " can't be used (it is not a regular file); kept it as " +
                                     kept.string()});
  // A plain file over an older copy; nothing there is nothing to do.
  write_file(file, "new damage");
  EXPECT_TRUE(base::files::set_aside(file, "damaged", "test"));
  EXPECT_EQ(read_file(kept), "new damage");
  EXPECT_TRUE(base::files::set_aside(file, "damaged", "test"));
  EXPECT_EQ(capture.messages(base::log::Level::Warn).size(), 2u);
}

TEST(Quoted, EscapesLikeADebugString) {
  EXPECT_EQ(base::files::quoted("C:\\a \"b\"\n\x01"), "\"C:\\\\a \\\"b\\\"\\n\\u{1}\"");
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
  EXPECT_EQ(paths::Paths::for_exe(app, "abc.exe"), base::fail("no per-user data folder on this system"));
}

TEST(Paths, PerUserFailsWithoutAnAbsoluteBase) {
  Env env;
  env.set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt).set("LOCALAPPDATA", "relative\\path");
  EXPECT_EQ(paths::Paths::per_user("Tovik"), base::fail("no per-user data folder on this system"));
  env.set("LOCALAPPDATA", "/lad");
  EXPECT_EQ(paths::Paths::per_user("Tovik"), (paths::Paths{"/lad/Tovik", "/lad/Tovik"}));
}

TEST(Paths, SecondLookupFailingNamesTheCacheFolder) {
  static int calls;
  calls = 0;
  paths::Layout layout{std::nullopt, "XData", "X",
                       [] { return ++calls == 1 ? std::optional<fs::path>("/base") : std::nullopt; }};
  EXPECT_EQ(paths::resolve(layout), base::fail("no per-user cache folder on this system"));
}

TEST(Paths, UnderJoinsWithoutResolving) {
  EXPECT_EQ(paths::Paths::under("rel"), (paths::Paths{fs::path("rel") / "data", fs::path("rel") / "cache"}));
}

}  // namespace
