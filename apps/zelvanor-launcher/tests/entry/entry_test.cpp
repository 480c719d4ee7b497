/*
 * Tests how the launcher starts and ends, first through functions called in the test process, then
 * through the built program run as a child. The in-process tests point the environment at a fresh
 * TempDir and read log records through log::Capture, so what they expect depends on the
 * environment being set before the call. The program test gathers plain text facts in a forked
 * child, and the parent then checks that text. The last test drives end_run against a detached
 * thread that either reacts to a pause or hangs until released.
 */
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "entry/entry.hpp"
#include "shell/settings_file.hpp"
#include "shell/shell_fakes.hpp"
#include "base/thread.hpp"
#include "testsupport/private_network.hpp"
#include "testsupport/testsupport.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "zl_paths.hpp"

namespace zelvanor_launcher::entry {
namespace {

namespace fs = std::filesystem;
namespace log = base::log;
using testsupport::TempDir;

TEST(EntryArguments, ExactMatchesAnywhere) {
  struct Case {
    std::vector<std::string> args;
    bool version;
    bool hidden;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"--hidden", "--version"}, true, true},
      {{"--version", "--hidden"}, true, true},
      {{"x", "-V"}, true, false},
      // Case matters, and nothing else is read.
      {{"-v", "--Hidden", "--VERSION", "--hidden=1", "-hidden"}, false, false},
  };
  for (const Case& c : cases) {
    const Arguments a = read_arguments(c.args);
    EXPECT_EQ(a.version, c.version) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(a.hidden, c.hidden) << fmt::format("{}", fmt::join(c.args, " "));
  }

  log::Capture capture;
  // The byte ff can't occur in UTF-8. That argument is dropped with one warning, in which the byte
  // shows as U+FFFD (ef bf bd), and reading goes on, so --hidden after it still counts.
  const Arguments a = read_arguments({"bad\xff", "--hidden"});
  EXPECT_TRUE(a.hidden);
  EXPECT_THAT(capture.messages(log::Level::Warn, "zelvanor_launcher"),
              testing::ElementsAre("ignoring an argument that is not valid UTF-8: bad\xef\xbf\xbd"));
  EXPECT_EQ(version_line(), "zelvanor-launcher " + std::string(zelvanor_launcher_core::build_info::VERSION) + "\n");
}

TEST(EntryTemporaryFolder, OnlyAPrivateFolderOfThisUser) {
  TempDir dir;
  // Made fresh with mode 0700, and taken again as it is.
  const fs::path fresh = dir / "fresh";
  ASSERT_TRUE(system::private_folder(fresh));
  struct stat st {};
  // lstat doesn't follow links, so this looks at the entry itself; the mask 0777 leaves just the
  // permission bits to compare.
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(system::private_folder(fresh), fresh);

  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  testsupport::write_file(dir / "file", "");
  // The link's target is `fresh`, which was accepted above, so the refusal can only come from the
  // entry being a link.
  fs::create_directory_symlink(fresh, dir / "link");
  for (const char* name : {"open", "file", "link"}) {
    auto r = system::private_folder(dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().text(), (dir / name).string() + " isn't a private folder of this user");
  }
  // Giving a folder to another user normally needs root, so this part runs just there. The mode is
  // the accepted 0700, which leaves the owner as the one reason to refuse.
  if (::geteuid() == 0) {
    fs::create_directory(dir / "theirs");
    ::chmod((dir / "theirs").c_str(), 0700);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(system::private_folder(dir / "theirs"));
  }
}

TEST(EntryTemporaryFolder, SquattedNameGivesANewUniqueFolder) {
  TempDir dir;
  testsupport::Env env;
  env.set("TMPDIR", dir.path().string());
  // The name is predictable, as it ends in the effective user id; that is why another entry may
  // already stand there.
  const fs::path named = dir / fmt::format("zelvanor-launcher-{}", ::geteuid());
  EXPECT_EQ(system::temporary_root(), named);

  // fs::remove takes away an empty folder only, so the call above must have left nothing inside.
  fs::remove(named);
  fs::create_directory_symlink(dir.path(), named);  // someone's link in the way
  log::Capture capture;
  auto other = system::temporary_root();
  ASSERT_TRUE(other);
  EXPECT_NE(*other, named);
  // The replacement stays in TMPDIR and keeps the prefix; just the rest of its name differs from
  // the taken one.
  EXPECT_EQ(other->parent_path(), dir.path());
  EXPECT_TRUE(other->filename().string().starts_with("zelvanor-launcher-"));
  EXPECT_TRUE(capture.contains(log::Level::Warn, "isn't a private folder of this user; using a new temporary folder"));
}

TEST(EntryBackend, NoDataFolderKeepsFilesInTheTemporaryFolder) {
  TempDir dir;
  testsupport::Env env;
  // With HOME and XDG_DATA_HOME both unset there is nothing to derive a data folder from. TMPDIR
  // keeps the folders that are used instead inside this test's own directory.
  env.set("HOME", std::nullopt).set("XDG_DATA_HOME", std::nullopt).set("TMPDIR", dir.path().string());
  log::Capture capture;
  auto paths = backend_paths();
  ASSERT_TRUE(paths);
  const fs::path root = dir / fmt::format("zelvanor-launcher-{}", ::geteuid());
  EXPECT_EQ(paths->data, root / "data");
  EXPECT_EQ(paths->cache, root / "cache");
  const auto errors = capture.messages(log::Level::Error, BACKEND_TARGET);
  // Must stop the test on a mismatch, since errors[0] is read next.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].ends_with("; keeping files in the temporary folder")) << errors[0];
}

TEST(EntryWindow, Options) {
  // The argument asks for a hidden start, so true has to give visible == false and false the
  // opposite.
  const auto o = window_options(true);
  EXPECT_EQ(o.title, "Zelvanor Launcher");
  EXPECT_EQ(o.app_id, APPLICATION_ID);
  EXPECT_EQ(o.inner_size.x, 1120);
  EXPECT_EQ(o.inner_size.y, 760);
  ASSERT_TRUE(o.min_inner_size);
  EXPECT_EQ(o.min_inner_size->x, 720);
  EXPECT_EQ(o.min_inner_size->y, 500);
  EXPECT_FALSE(o.decorated);
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(window_options(false).visible);
  ASSERT_TRUE(o.icon);
  EXPECT_EQ(o.icon->width, 256);
  EXPECT_EQ(o.icon->height, 256);
  EXPECT_FALSE(o.system_font_fallback);
  EXPECT_TRUE(o.open_url);
}

// ---- the real program ----

const fs::path PROGRAM = ZL_LAUNCHER_EXE;

using testsupport::private_network;

// A private account: home, data, configuration and cache folders in `home`, no display (the
// window framework draws off screen), no session bus.
void private_account(testsupport::Env& env, const fs::path& home) {
  // A value of nullopt unsets the variable. The bus address names a socket that nothing here
  // creates, so a connection to it fails. Leak detection is off because an AddressSanitizer build
  // could otherwise add a report and change the exit code that the tests compare.
  env.set("HOME", home.string())
      .set("XDG_DATA_HOME", (home / "data").string())
      .set("XDG_CONFIG_HOME", (home / "config").string())
      .set("XDG_CACHE_HOME", (home / "cache").string())
      .set("DISPLAY", std::nullopt)
      .set("WAYLAND_DISPLAY", std::nullopt)
      .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string())
      .set("ZELVANOR_LAUNCHER_LOG", std::nullopt)
      .set("ASAN_OPTIONS", "detect_leaks=0");
}

// Returns at once with the child's process id, and the caller has to end and reap it. Standard
// output and standard error both go to `output`. A failed fork gives -1, which the caller must
// check for; a failed execv ends the child with 127.
pid_t start_in_background(const std::vector<std::string>& args, const fs::path& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<std::string> all{PROGRAM.string()};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, so `all` must not change from here until execv,
    // which also needs the null pointer at the end.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Without a line feed find gives npos and substr returns the whole text, so a line still being
// written comes back as far as it got.
std::string first_line(const fs::path& file) {
  const std::string text = testsupport::read_file(file);
  return text.substr(0, text.find('\n'));
}

TEST(EntryProgram, VersionWhereverItStands) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"-V"}, {"--hidden", "-V"},
                                              {"--version", "--hidden"}, {"other", "--version", "more"}}) {
    // Compares exit code and output as a whole, so anything printed besides the version line fails
    // the test.
    EXPECT_EQ(testsupport::run_program(PROGRAM, args), (testsupport::ProgramRun{0, "zelvanor-launcher " + std::string(zelvanor_launcher_core::build_info::VERSION) + "\n"}))
        << fmt::format("{}", fmt::join(args, " "));
  }
}

TEST(EntryProgram, FirstStartLogsSecondHandsOver) {
  TempDir home;
  const fs::path log_file = home / "data" / "Zelvanor Launcher" / "logs" / "zelvanor-launcher.log";
  // Each fact on a line of its own, from a child that has a network of its own.
  const std::string report = testsupport::in_child([&]() -> std::string {
    // A skip can't be raised from inside the child, so the word travels back as the report and the
    // parent skips on it.
    if (!private_network()) return "skip";
    testsupport::Env env;
    private_account(env, home.path());
    const pid_t first = start_in_background({"--hidden"}, home / "first.out");
    if (first <= 0) return "no first start";
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // A record opens with "[", so this waits until the first start has begun its log, for 90
    // seconds at most. Going on earlier would let the second start race the first.
    while (!first_line(log_file).starts_with("[") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    out += "first: " + first_line(log_file) + "\n";
    // Rotation renames the log and makes a new one, so an unchanged inode and first line show that
    // the second start left the log alone.
    struct stat before {};
    ::stat(log_file.c_str(), &before);
    const std::string text_before = first_line(log_file);

    const auto second = testsupport::run_program(PROGRAM, {});
    out += fmt::format("second: {} [{}]\n", second.exit_code, second.out);
    struct stat after {};
    ::stat(log_file.c_str(), &after);
    out += fmt::format("same file: {}\n", before.st_ino == after.st_ino && first_line(log_file) == text_before);
    out += fmt::format("rotated: {}\n", fs::exists(log_file.parent_path() / "zelvanor-launcher.1.log"));

    const auto version = testsupport::run_program(PROGRAM, {"--version"});
    // version.out brings its own line feed, so none is added here.
    out += fmt::format("version: {} {}", version.exit_code, version.out);

    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs. Asked after the two other starts,
    // it shows that neither of them ended the first.
    out += fmt::format("first alive: {}\n", ::waitpid(first, &status, WNOHANG) == 0);
    ::kill(first, SIGTERM);
    ::waitpid(first, &status, 0);

    // A window framework that can't start: its error is logged and the exit code is 1.
    env.set("SDL_VIDEODRIVER", "no-such-driver");
    // The first process has been reaped by now, so this start has nobody to hand over to and opens
    // a log of its own, which is what rotates the old one.
    const auto broken = testsupport::run_program(PROGRAM, {});
    const std::string log_text = testsupport::read_file(log_file);
    out += fmt::format("broken: {} {}\n", broken.exit_code,
                       log_text.find("ERROR zelvanor_launcher] ") != std::string::npos);
    out += fmt::format("rotated now: {}\n", fs::exists(log_file.parent_path() / "zelvanor-launcher.1.log"));
    return out;
  });
  if (report == "skip") GTEST_SKIP() << "no private network namespace here";
  // Level names are padded to five characters, hence the two blanks after INFO.
  const std::string expected_first = fmt::format(
      "INFO  zelvanor_launcher] Zelvanor Launcher {}, log file {}", zelvanor_launcher_core::build_info::VERSION, log_file.string());
  EXPECT_THAT(report, testing::ContainsRegex("first: \\[[0-9T:Z-]+ "));
  EXPECT_THAT(report, testing::HasSubstr(expected_first + "\n")) << testsupport::read_file(home / "first.out");
  EXPECT_THAT(report, testing::HasSubstr("second: 0 []\n"));
  EXPECT_THAT(report, testing::HasSubstr("same file: true\n"));
  EXPECT_THAT(report, testing::HasSubstr("rotated: false\n"));
  EXPECT_THAT(report, testing::HasSubstr("version: 0 zelvanor-launcher " + std::string(zelvanor_launcher_core::build_info::VERSION) + "\n"));
  EXPECT_THAT(report, testing::HasSubstr("first alive: true\n")) << testsupport::read_file(home / "first.out");
  EXPECT_THAT(report, testing::HasSubstr("broken: 1 true\n"));
  EXPECT_THAT(report, testing::HasSubstr("rotated now: true\n"));
}


// The end of a run pauses the downloads under way and waits for the job threads: here a job's
// thread ends only once its download was told to pause, and then takes a while to let go of what
// it held. A job past its download is not paused; a thread that never ends is given up on.
TEST(EntryEnd, PausesTheDownloadsAndWaitsForTheJobThreadsUpToItsLimit) {
  using zelvanor_launcher_core::protocol::Command;
  using zelvanor_launcher_core::protocol::JobPhase;
  for (const bool job_ends : {true, false}) {
    SCOPED_TRACE(job_ends ? "the job ends when paused" : "the job never ends");
    shell_test::Rig rig;
    const auto& entries = zelvanor_launcher_ui::app::testing::state(rig.launcher->ui).entries;
    // Copied into a string because `entries` refers into the launcher, which is moved into end_run
    // below, while the id is still compared afterwards.
    const std::string downloading(entries.at(0).app->id);
    rig.feed(zelvanor_launcher_core::protocol::Event::Progress{downloading, JobPhase::Downloading{10, 100}});
    rig.feed(zelvanor_launcher_core::protocol::Event::Progress{std::string(entries.at(1).app->id), JobPhase::Installing{}});

    auto log = rig.backend;
    // Shared with the detached thread, which may outlive this round of the loop; for the same
    // reason the lambda captures by value.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> give_up;
    std::shared_future<void> gone = give_up.get_future().share();
    base::thread::start_detached("job-test", [log, downloading, ended, job_ends, gone] {
      if (!job_ends) {
        gone.wait();
        return;
      }
      // Polls every 5 ms for a pause of this very app. If none came, the thread would not end and
      // end_run would run into its limit of 30 s.
      for (;;) {
        const auto pauses = log->sent_of<Command::Pause>();
        if (std::any_of(pauses.begin(), pauses.end(), [&](const auto& p) { return p.app == downloading; })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Keeps the thread alive a little after the pause, so `ended` is true at the check below
      // only if end_run really waited.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      *ended = true;
    });
    const auto limit = job_ends ? std::chrono::milliseconds(30'000) : std::chrono::milliseconds(100);
    // Here log:: still means the namespace: a name before :: is looked up without regard to
    // variables such as the local `log`.
    log::Capture capture;
    EXPECT_EQ(end_run(std::move(rig.launcher), limit), job_ends);
    EXPECT_EQ(*ended, job_ends);
    // A thread given up on is named, so the log says what the exit cut short.
    const auto warnings = capture.messages(log::Level::Warn, "zelvanor_launcher");
    if (job_ends) {
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_THAT(warnings, testing::ElementsAre("ending with threads still running after 100 ms: job-test"));
    }
    // One pause in both rounds, and none for the app that is installing.
    EXPECT_EQ(log->sent_of<Command::Pause>(), std::vector<Command::Pause>{Command::Pause{downloading}});
    // Lets the hanging thread go once the checks are done, then waits for it, so that it can't
    // count as still running in a later round or test. In the other round nobody waits on it.
    give_up.set_value();
    EXPECT_TRUE(base::thread::wait_for_detached(std::chrono::seconds(30)));
  }
}

}  // namespace
}  // namespace zelvanor_launcher::entry
