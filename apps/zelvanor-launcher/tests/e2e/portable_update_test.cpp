// The portable self-update end to end with the real program: a portable copy in a temporary
// folder, a release on "github.com" served over loopback TLS, the old launcher played by
// `old_launcher` (the launcher's own update wrapper with this copy's path and a lower pretend
// version), then the real program as the update helper and as the restarted launcher.
//
// Needs a build whose signer check trusts the files listed in ZL_TEST_TRUSTED_FILES
// (ZL_TEST_TRUST_LIST): ELF files carry no Authenticode signature.
//
// The test process is a child subreaper, so the helper and the launcher it starts end as its
// children once the old launcher is gone. The restarted launcher is the whole program (its
// window drawn off screen, as there is no display): the test sees it start in its log file, then
// ends it and waits for every process left. Which programs started is read from the dynamic
// loader's own record (LD_DEBUG=files writes one file per process that names the program), so
// the program needs no hook of its own for it.
//
// Every process runs with a private account (home, XDG folders) and, where one can be made, in a
// network of the test's own, so the account's fixed single-instance port is free whatever else
// runs. Without one, the private account's token still keeps a launcher left running elsewhere
// from taking the start over: the restarted copy then runs on its own.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "testserver/testserver.hpp"
#include "testserver/tls_front.hpp"
#include "testsupport/private_network.hpp"
#include "testsupport/testsupport.hpp"
#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_native/self_update.hpp"
#include "zipfixture/zipfixture.hpp"
#include "zl_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace su = zelvanor_launcher_native::self_update;
using testserver::Reply;
using testserver::Request;
using testsupport::read_file;

const fs::path LAUNCHER = ZL_LAUNCHER_EXE;
const fs::path OLD_LAUNCHER = ZL_OLD_LAUNCHER_EXE;
const std::string TAG = "v" + std::string(zelvanor_launcher_core::build_info::VERSION);
const std::string ZIP = "zelvanor-launcher-" + std::string(zelvanor_launcher_core::build_info::VERSION) + "-windows-x64-portable.zip";
const std::string RELEASE_PATH = "/quenz/zelvanor-launcher/releases/download/" + TAG + "/" + ZIP;
const std::string OBJECT_PATH = "/github-production-release-asset/4242/" + ZIP;

std::string digest(std::string_view bytes) { return tovik_update::sha256::hex(bytes); }

using testsupport::private_network;

// The processes whose parent is this one and that haven't ended yet.
std::vector<pid_t> live_children() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...", where the name may hold anything.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent == ::getpid() && state != 'Z') out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// How many times `needle` stands in `text`.
int occurrences(std::string_view text, std::string_view needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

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

// Asks every process left to end (SIGTERM, which the window framework turns into a quit) and
// kills those still there after `margin`: whether the program quits in time is the window
// tests' matter, this test only needs them gone. False when some never ended.
bool end_children(std::chrono::seconds margin) {
  for (pid_t pid : live_children()) ::kill(pid, SIGTERM);
  if (reap_all(margin)) return true;
  std::fprintf(stderr, "processes left still ran %lld s after SIGTERM; killing them\n",
               static_cast<long long>(margin.count()));
  for (pid_t pid : live_children()) ::kill(pid, SIGKILL);
  return reap_all(std::chrono::seconds(10));
}

struct SelfUpdateEndToEnd : ::testing::Test {
  // First, so that the servers below listen in the network the programs will use.
  bool own_network = private_network();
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
  fs::path log_file = paths.logs() / "zelvanor-launcher.log";
  // The program's first record, and the one of a start after a failed self-update.
  std::string start_line = "INFO  zelvanor_launcher] Zelvanor Launcher " + std::string(zelvanor_launcher_core::build_info::VERSION) + ", log file " + log_file.string() + "\n";
  std::string failure_line = "WARN  zelvanor_launcher] the last self-update didn't install: ";
  testsupport::Env account;

  void SetUp() override {
    if (!own_network) std::fprintf(stderr, "no private network here; a launcher running elsewhere is refused by token\n");
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const fs::path home = dir / "home";
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    account.set("HOME", home.string())
        .set("XDG_DATA_HOME", (home / "data").string())
        .set("XDG_CONFIG_HOME", (home / "config").string())
        .set("XDG_CACHE_HOME", (home / "cache").string())
        .set("XDG_STATE_HOME", (home / "state").string())
        .set("XDG_RUNTIME_DIR", (home / "runtime").string())
        .set("DISPLAY", std::nullopt)
        .set("WAYLAND_DISPLAY", std::nullopt)
        .set("SDL_VIDEODRIVER", std::nullopt)
        .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string())
        .set("ZELVANOR_LAUNCHER_LOG", std::nullopt);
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

  // Waits for the log file to hold every one of `texts`; false after the limit.
  bool log_shows(const std::vector<std::string>& texts, std::chrono::seconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::string text = fs::exists(log_file) ? read_file(log_file) : "";
      if (std::all_of(texts.begin(), texts.end(), [&](const auto& t) { return text.find(t) != std::string::npos; })) {
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // The old launcher's run; then, once the log file shows the restarted launcher got as far as
  // `seen`, every process left is ended.
  testsupport::ProgramRun update(const std::vector<zipfixture::Entry>& entries, const std::vector<std::string>& seen) {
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
    // Start-up of the whole program takes seconds under load; its quit may wait for workers.
    EXPECT_TRUE(log_shows(seen, std::chrono::seconds(180))) << "the restarted launcher wasn't seen starting";
    EXPECT_TRUE(end_children(std::chrono::seconds(90))) << "the helper or the launcher it started still runs";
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
                     zipfixture::Entry::file("zelvanor-launcher/readme.txt", "new readme")},
                    {start_line});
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
  const std::string log_text = read_file(log_file);
  EXPECT_EQ(occurrences(log_text, start_line), 1) << log_text;
  EXPECT_EQ(occurrences(log_text, failure_line), 0) << log_text;
  EXPECT_EQ(su::take_failure(paths), std::nullopt);
  zelvanor_launcher_core::release::Release release;
  release.tag = TAG;
  EXPECT_TRUE(su::just_updated_to(paths, release));
  expect_work_folders_gone();
  // The new copy answers as itself, without the old one's pretend version.
  auto version = testsupport::run_program(exe, {"--version"});
  EXPECT_EQ(version.out, "zelvanor-launcher " + std::string(zelvanor_launcher_core::build_info::VERSION) + "\n");
}

TEST_F(SelfUpdateEndToEnd, FileThatCannotBeReplacedPutsTheOldCopyBackAndReportsOnce) {
  // A folder where the release has a file: the copy over it fails after the program file was
  // already replaced.
  dir.write("Zelvanor Launcher/docs/guide.txt", "guide");
  const std::string failure = failure_line + "couldn't replace " + (folder / "docs").string() + " (";
  auto run = update({zipfixture::Entry::file("zelvanor-launcher", fresh, true),
                     zipfixture::Entry::file("readme.txt", "new readme"), zipfixture::Entry::file("docs", "a file")},
                    {start_line, failure});
  ASSERT_EQ(run.exit_code, 0) << run.out;

  EXPECT_TRUE(read_file(exe) == old) << "the old program file is not back";
  EXPECT_EQ(read_file(folder / "readme.txt"), "old readme");
  EXPECT_EQ(read_file(folder / "docs" / "guide.txt"), "guide");
  // The helper started the old copy again.
  EXPECT_EQ(starts_of_exe(), 1);
  EXPECT_FALSE(fs::exists(paths.data / "self-update.txt"));
  expect_work_folders_gone();
  // The restarted copy reported the failure, once, and took it.
  const std::string first_log = read_file(log_file);
  EXPECT_EQ(occurrences(first_log, start_line), 1) << first_log;
  EXPECT_EQ(occurrences(first_log, failure_line), 1) << first_log;
  EXPECT_FALSE(su::take_failure(paths));
  // A later start doesn't report it again. Its window framework can't start, so it ends by
  // itself (exit code 1) after every start-up step, with its log complete.
  testsupport::Env broken;
  broken.set("SDL_VIDEODRIVER", "no-such-driver");
  EXPECT_EQ(testsupport::run_program(exe, {}).exit_code, 1);
  EXPECT_EQ(read_file(paths.logs() / "zelvanor-launcher.1.log"), first_log) << "the first start's log wasn't kept";
  const std::string second_log = read_file(log_file);
  EXPECT_EQ(occurrences(second_log, start_line), 1) << second_log;
  EXPECT_NE(second_log.find("ERROR zelvanor_launcher] "), std::string::npos) << second_log;
  EXPECT_EQ(occurrences(second_log, failure_line), 0) << second_log;
}

}  // namespace
