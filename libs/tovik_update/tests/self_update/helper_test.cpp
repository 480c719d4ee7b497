/*
 * Runs the update helper on a temporary portable copy of the launcher, from its argument list to
 * the replaced files, the failure record and the restarted program. The fixture injects the
 * helper's own path, the signature check and the start function through the setup, so no real
 * launcher is started and trust is a list of digests. Success leaves no downloaded ZIP or work
 * folder behind; a refusal leaves the old launcher in place and writes its reason to the data
 * folder. The last tests check the name, cache and process-wait rules by themselves.
 */
#include "tovik_update/helper.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher_app.hpp"
#include "testsupport/testsupport.hpp"
#include "tovik_update/process_wait.hpp"
#include "tovik_update/sha256.hpp"
#include "zipfixture/zipfixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace su = tovik_update::self_update;
using su::Finish;
using base::Status;

// The launcher once named "zl-old".
const tovik_update::AppDescriptor APP_WITH_OLD_STEM{"zelvanor-launcher", "Zelvanor Launcher", "", "", "0.14.0", {"zl-old"}, {}, "Quembrel"};

// A portable copy with its helper copy, the downloaded ZIP and a list of trusted contents.
struct Portable {
  // Members are initialised in this order and later paths build on earlier ones, so dir must stay
  // first and target before the paths inside it.
  testsupport::TempDir dir{"zl-helper"};
  fs::path target = dir / "app";
  fs::path exe = target / "zelvanor-launcher";
  fs::path data = target / "ZelvanorLauncherData" / "data";
  fs::path cache = target / "ZelvanorLauncherData" / "cache";
  fs::path self = cache / "launcher-update-helper" / "zelvanor-launcher";
  fs::path zip = cache / "downloads" / "zelvanor-launcher-0.15.0-windows-x64-portable.zip";
  fs::path trusted = dir / "trusted";
  std::vector<fs::path> started;
  su::HelperSetup setup;

  Portable() {
    dir.write("app/portable.txt", "");
    dir.write("app/zelvanor-launcher", "old launcher");
    dir.write("app/ZelvanorLauncherData/cache/launcher-update-helper/zelvanor-launcher", "old launcher");
    fs::create_directories(cache / "downloads");
    zipfixture::write(zip, {zipfixture::Entry::file("zelvanor-launcher", "new launcher")});
    trust({"old launcher", "new launcher"});
    setup.self = self;
    setup.verify = tovik_update::authenticode::listed_verifier(trusted);
    // The function keeps a pointer to this object, so a Portable must not be copied or moved once
    // built.
    setup.start = [this](tovik_update::process::ProcessCommand c) -> Status {
      started.push_back(c.program);
      return {};
    };
  }
  void trust(const std::vector<std::string>& contents) {
    std::string list;
    for (const auto& c : contents) {
      // The list holds one hex digest per line. Calling trust again replaces the whole list, which
      // is how a case withdraws trust from the old launcher after the verifier has been made.
      tovik_update::sha256::Hasher h;
      h.update(c);
      list += h.finish_hex() + "\n";
    }
    testsupport::write_file(trusted, list);
  }
  // The cases below change single entries by index: 1 is the process id, 4 the ZIP and 5 the work
  // folder.
  std::vector<std::string> args(std::uint32_t pid = GONE) {
    return {"--finish-update", std::to_string(pid), exe.string(), "portable", zip.string(), (cache / "launcher-update").string()};
  }
  std::string failure() { return testsupport::read_file(data / "logs" / "self-update-error.txt"); }
};

TEST(UpdateHelper, NotTheHelpersArgumentsIsANormalStart) {
  EXPECT_FALSE(su::finish(APP_WITH_OLD_STEM, {}));
  EXPECT_FALSE(su::finish(APP_WITH_OLD_STEM, {"--hidden"}));
  auto r = su::finish(APP_WITH_OLD_STEM, {"--finish-update", "1"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error(), "the update helper's arguments are incomplete");
}

TEST(UpdateHelper, PortableUpdateReplacesTheFilesAndStartsTheLauncher) {
  Portable p;
  // Planted so that the check at the end can show a successful update keeps the marker.
  p.dir.write("app/ZelvanorLauncherData/data/self-update.txt", "v0.15.0\n1\n");
  auto r = su::finish(APP_WITH_OLD_STEM, p.args(), p.setup);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r) << r->error();
  EXPECT_EQ(testsupport::read_file(p.exe), "new launcher");
  EXPECT_FALSE(fs::exists(p.zip));
  EXPECT_FALSE(fs::exists(p.cache / "launcher-update"));
  EXPECT_EQ(p.started, std::vector<fs::path>{p.exe});
  EXPECT_TRUE(fs::exists(p.data / "self-update.txt"));
}

TEST(UpdateHelper, RefusalsAreRecordedAndTheOldLauncherStartsAgain) {
  // An empty expected text means the wording isn't fixed here; the returned error must then merely
  // equal the recorded one.
  struct Case {
    std::string name;
    std::function<void(Portable&, std::vector<std::string>&)> arrange;
    std::string expected;
  } cases[] = {
      {"helper outside its folder", [](Portable& p, auto&) { p.setup.self = p.dir.write("elsewhere/zelvanor-launcher", "old launcher"); },
       "the update helper only finishes Zelvanor Launcher's own update"},
      {"zip in a subfolder of downloads",
       [](Portable& p, auto& a) {
         // The ZIP must lie directly in downloads. This copy has the same content, so its place
         // alone causes the refusal.
         fs::create_directories(p.cache / "downloads" / "sub");
         fs::copy_file(p.zip, p.cache / "downloads" / "sub" / "z.zip");
         a[4] = (p.cache / "downloads" / "sub" / "z.zip").string();
       },
       "the update helper only finishes Zelvanor Launcher's own update"},
      {"work folder outside the cache",
       [](Portable& p, auto& a) {
         fs::create_directories(p.dir / "launcher-update");
         a[5] = (p.dir / "launcher-update").string();
       },
       "the update helper only finishes Zelvanor Launcher's own update"},
      {"old launcher not signed like the helper", [](Portable& p, auto&) { p.trust({"new launcher"}); },
       ""},
      {"still running", [](Portable&, auto& a) { a[1] = std::to_string(::getpid()); },
       "Zelvanor Launcher was still running after a minute, so the update wasn't installed"},
  };
  for (auto& c : cases) {
    Portable p;
    // Shortens the wait for the still-running case to 50 ms; the message keeps its fixed wording
    // of a minute.
    p.setup.wait = std::chrono::milliseconds(50);
    auto args = p.args();
    c.arrange(p, args);
    auto r = su::finish(APP_WITH_OLD_STEM, args, p.setup);
    ASSERT_TRUE(r && !*r) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(r->error(), c.expected) << c.name;
    }
    EXPECT_EQ(testsupport::read_file(p.exe), "old launcher") << c.name;
    EXPECT_EQ(p.failure(), c.expected.empty() ? r->error() : c.expected) << c.name;
    // Even when the wait runs out, the download is removed and the untouched old launcher is
    // started.
    if (c.name == "still running") {
      EXPECT_FALSE(fs::exists(p.zip));
      EXPECT_EQ(p.started, std::vector<fs::path>{p.exe});
    }
  }
}

TEST(UpdateHelper, AStartFailureAfterASuccessIsTheAnswerAndTheRecord) {
  Portable p;
  p.setup.start = [](tovik_update::process::ProcessCommand) -> Status {
    return base::fail("couldn't start it (denied)");
  };
  auto r = su::finish(APP_WITH_OLD_STEM, p.args(), p.setup);
  ASSERT_TRUE(r && !*r);
  // The start error is wrapped with the program's path. The files are already replaced by then, so
  // the new launcher stays although the answer is a failure.
  const std::string expected = "couldn't start " + p.exe.string() + " (couldn't start it (denied))";
  EXPECT_EQ(r->error(), expected);
  EXPECT_EQ(p.failure(), expected);
  EXPECT_EQ(testsupport::read_file(p.exe), "new launcher");
}

// Only the last extension is cut off and case is ignored. So zelvanor-launcher.x.y leaves
// zelvanor-launcher.x and fails, while a trailing dot is an empty extension and passes. A former
// name such as zl-old counts as the launcher's own.
TEST(UpdateHelper, OwnExecutableTable) {
  struct Case {
    const char* path;
    bool yes;
  } cases[] = {{"/a/zelvanor-launcher", true}, {"/a/ZELVANOR-LAUNCHER.EXE", true}, {"/a/zelvanor-launcher.x.y", false},
               {"/a/zl-old.exe", true},        {"/a/zelvanor-launcher2", false},   {"/a/.zelvanor-launcher", false},
               {"/a/", false},                 {"/a/zelvanor-launcher.", true}};
  for (const auto& c : cases) EXPECT_EQ(su::is_own_executable(APP_WITH_OLD_STEM, c.path), c.yes) << c.path;
}

TEST(UpdateHelper, SameCacheAsHelper) {
  Portable p;
  EXPECT_TRUE(su::same_cache_as_helper(APP_WITH_OLD_STEM, p.cache, p.exe));
  // The folder above the portable copy isn't the cache the helper would work out from the
  // executable, so the update is refused before anything is handed off.
  auto r = su::same_cache_as_helper(APP_WITH_OLD_STEM, p.dir.path(), p.exe);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Zelvanor Launcher can't update itself while it keeps its files in " + p.dir.path().string() +
                           "; download the new version instead");
}

TEST(ProcessWait, EndsNotOpenedAndStillRunning) {
  namespace process = tovik_update::process;
  EXPECT_EQ(process::wait_for_exit(GONE, std::chrono::milliseconds(10)), process::Waited::NotOpened);
  EXPECT_EQ(process::wait_for_exit(static_cast<std::uint32_t>(::getpid()), std::chrono::milliseconds(30)),
            process::Waited::StillRunning);
  // The child sleeps 100 ms and leaves through _exit, which skips the exit handlers and buffers it
  // inherited from the test program.
  const pid_t child = ::fork();
  if (child == 0) {
    ::usleep(100000);
    ::_exit(0);
  }
  EXPECT_EQ(process::wait_for_exit(static_cast<std::uint32_t>(child), std::chrono::seconds(30)), process::Waited::Ended);
  // Reaps the child so that no zombie stays behind in the test process.
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace
