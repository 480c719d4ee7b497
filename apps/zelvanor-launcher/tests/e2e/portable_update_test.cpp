// The portable self-update end to end with the real program: a portable copy in a temporary
// folder, a release on "github.com" served over loopback TLS, the old launcher played by
// `old_launcher` (the launcher's own update wrapper with this copy's path and a lower pretend
// version), then the real program as the update helper and as the restarted launcher.
//
// Needs a build whose signer check trusts the files listed in ZL_TEST_TRUSTED_FILES
// (ZL_TEST_TRUST_LIST): ELF files carry no Authenticode signature.
//
// The test process is a child subreaper, so the helper and the launcher it starts end as its
// children once the old launcher is gone, and the test waits for every one of them. Which
// programs started is read from the dynamic loader's own record (LD_DEBUG=files writes one file
// per process that names the program), so the program needs no hook of its own for it.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "testserver/testserver.hpp"
#include "testserver/tls_front.hpp"
#include "testsupport/testsupport.hpp"
#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_native/self_update.hpp"
#include "zipfixture/zipfixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace su = zelvanor_launcher_native::self_update;
using testserver::Reply;
using testserver::Request;
using testsupport::read_file;

const fs::path LAUNCHER = ZL_LAUNCHER_EXE;
const fs::path OLD_LAUNCHER = ZL_OLD_LAUNCHER_EXE;
const std::string TAG = "v0.14.0";
const std::string ZIP = "zelvanor-launcher-0.14.0-windows-x64-portable.zip";
const std::string RELEASE_PATH = "/quenz/zelvanor-launcher/releases/download/" + TAG + "/" + ZIP;
const std::string OBJECT_PATH = "/github-production-release-asset/4242/" + ZIP;

std::string digest(std::string_view bytes) { return tovik_update::sha256::hex(bytes); }

// Reaps children until none is left; false when some still run after the limit.
bool reap_all(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 && errno == ECHILD) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct SelfUpdateEndToEnd : ::testing::Test {
  testsupport::TempDir dir{"zl-e2e"};
  fs::path folder = dir / "Zelvanor Launcher";
  fs::path exe = folder / "zelvanor-launcher";
  // The new version is the program itself; the old copy is the same program with bytes after
  // its end, so the two differ while both run.
  std::string fresh = read_file(LAUNCHER);
  std::string old = fresh + std::string("\0old copy\n", 10);
  std::string zip;
  testserver::Server github{[this](const Request& r) { return serve(r); }};
  testserver::TlsFront front{github.port()};
  su::Paths paths = su::Paths::under(folder / "ZelvanorLauncherData");

  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    dir.write("Zelvanor Launcher/zelvanor-launcher", old);
    fs::permissions(exe, fs::perms::owner_all);
    dir.write("Zelvanor Launcher/portable.txt", "");
    dir.write("Zelvanor Launcher/readme.txt", "old readme");
    dir.write("trusted", digest(old) + "\n" + digest(fresh) + "\n");
  }
  void TearDown() override { EXPECT_TRUE(reap_all(std::chrono::seconds(5))); }

  Reply serve(const Request& r) {
    const auto host = r.header("host").value_or("");
    if (host == "github.com" && r.path() == RELEASE_PATH) {
      return Reply::text(302, "", {{"Location", "https://objects.githubusercontent.com" + OBJECT_PATH}});
    }
    if (host == "objects.githubusercontent.com" && r.path() == OBJECT_PATH) return testserver::serve_range(r, zip);
    return Reply::text(404, "not found");
  }

  // The old launcher's run, then every process it left behind.
  testsupport::ProgramRun update(const std::vector<zipfixture::Entry>& entries) {
    zip = zipfixture::build(entries);
    std::vector<std::string> args = {exe.string(), front.trust_file().string(), TAG, ZIP,
                                     "https://github.com" + RELEASE_PATH, std::to_string(zip.size()), digest(zip)};
    for (auto& r : front.resolve()) args.push_back(std::move(r));
    fs::create_directories(dir / "loader");
    testsupport::Env env;
    env.set("ZELVANOR_LAUNCHER_PRETEND_VERSION", "0.13.0");
    env.set("ZL_TEST_TRUSTED_FILES", (dir / "trusted").string());
    env.set("LD_DEBUG", "files");
    env.set("LD_DEBUG_OUTPUT", (dir / "loader" / "process").string());
    auto run = testsupport::run_program(OLD_LAUNCHER, args);
    EXPECT_TRUE(reap_all(std::chrono::seconds(120))) << "the helper or the launcher it started still runs";
    return run;
  }

  // How many processes ran the program in the portable folder.
  int starts_of_exe() const {
    int n = 0;
    const std::string mark = "needed by " + exe.string() + " [";
    for (const auto& entry : fs::directory_iterator(dir / "loader")) {
      if (read_file(entry.path()).find(mark) != std::string::npos) ++n;
    }
    return n;
  }

  void expect_work_folders_gone() const {
    EXPECT_FALSE(fs::exists(paths.cache / "launcher-update"));
    EXPECT_FALSE(fs::exists(paths.cache / "downloads" / ZIP));
    for (const auto& entry : fs::directory_iterator(paths.cache)) {
      EXPECT_EQ(entry.path().filename().string().find("recovery"), std::string::npos) << entry.path();
    }
  }
};

TEST_F(SelfUpdateEndToEnd, PortableCopyReplacesItselfAndStartsTheNewCopy) {
  auto run = update({zipfixture::Entry::file("zelvanor-launcher/zelvanor-launcher", fresh, true),
                     zipfixture::Entry::file("zelvanor-launcher/readme.txt", "new readme")});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, "handed off\n");
  // Both hops of the download went through the front, to the real host names.
  const auto requests = github.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("host"), "github.com");
  EXPECT_EQ(requests[1].header("host"), "objects.githubusercontent.com");

  EXPECT_TRUE(read_file(exe) == fresh) << "the program file was not replaced";
  EXPECT_EQ(read_file(folder / "readme.txt"), "new readme");
  EXPECT_TRUE(fs::exists(folder / "portable.txt"));
  EXPECT_EQ(starts_of_exe(), 1);
  EXPECT_EQ(su::take_failure(paths), std::nullopt);
  zelvanor_launcher_core::release::Release release;
  release.tag = TAG;
  EXPECT_TRUE(su::just_updated_to(paths, release));
  expect_work_folders_gone();
  // The new copy answers as itself, without the old one's pretend version.
  auto version = testsupport::run_program(exe, {"--version"});
  EXPECT_EQ(version.out, "zelvanor-launcher 0.14.0\n");
}

TEST_F(SelfUpdateEndToEnd, FileThatCannotBeReplacedPutsTheOldCopyBackAndReportsOnce) {
  // A folder where the release has a file: the copy over it fails after the program file was
  // already replaced.
  dir.write("Zelvanor Launcher/docs/guide.txt", "guide");
  auto run = update({zipfixture::Entry::file("zelvanor-launcher", fresh, true),
                     zipfixture::Entry::file("readme.txt", "new readme"), zipfixture::Entry::file("docs", "a file")});
  ASSERT_EQ(run.exit_code, 0) << run.out;

  EXPECT_TRUE(read_file(exe) == old) << "the old program file is not back";
  EXPECT_EQ(read_file(folder / "readme.txt"), "old readme");
  EXPECT_EQ(read_file(folder / "docs" / "guide.txt"), "guide");
  // The helper started the old copy again.
  EXPECT_EQ(starts_of_exe(), 1);
  EXPECT_FALSE(fs::exists(paths.data / "self-update.txt"));
  expect_work_folders_gone();
  // The next start takes the failure exactly once.
  auto failure = su::take_failure(paths);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("couldn't replace " + (folder / "docs").string() + " (", 0), 0u) << *failure;
  EXPECT_FALSE(su::take_failure(paths));
}

}  // namespace
