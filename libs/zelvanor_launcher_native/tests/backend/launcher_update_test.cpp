// The launcher's own update through the backend: its worker waits for running app jobs, stops new
// ones once it goes on, gives up after its limit on the injected clock, and ends with
// `QuitForUpdate` or one failure. The self-update preparation itself is scripted here (its own
// suites are in the update library); app jobs are real portable installs from loopback.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>
#include <winroot/kit.hpp>
#include <zipfixture/zipfixture.hpp>

#include "base/log.hpp"
#include "fixture.hpp"
#include "zl_paths.hpp"

namespace fs = std::filesystem;
namespace backend = zelvanor_launcher_native::backend;
using backend::Command;
using backend::Event;
using backend::Install;
using backend::JobPhase;
using backend::NativeBackend;
using backend::Release;
using backend_fixture::ReleaseServer;
using base::fail;
using base::Status;

namespace {

// The id the launcher's own update goes by in events, in `stops` and in `Command::Cancel`, just as
// an app's id does for its jobs.
const std::string LAUNCHER = "zelvanor-launcher";

// A clock whose time stands still while `frozen` (sleeps then take a real millisecond, so a
// waiting worker spins without reaching its limit) and otherwise jumps by each sleep.
struct HeldClock {
  testsupport::FakeClock fake{1'700'000'000};
  // Shared, because the backend gets its clock once at creation: flipping this flag later still
  // reaches the copy captured in that clock's `sleep`.
  std::shared_ptr<std::atomic<bool>> frozen = std::make_shared<std::atomic<bool>>(true);

  // Replaces just `sleep` in the fake's clock. The lambda holds a copy of `fake`, and the tests
  // rely on that copy moving the same time that `clock.fake.now()` reads.
  zelvanor_launcher_core::clock::Clock clock() const {
    auto c = fake.clock();
    c.sleep = [f = fake, frozen = frozen](std::chrono::milliseconds d) {
      // While frozen, the real one-millisecond sleep keeps a waiting worker from using a whole
      // core, and the fake time doesn't move.
      if (frozen->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        // A wait of minutes passes in almost no real time, since each sleep is added to the fake
        // time at once.
        f.advance(d);
      }
    };
    return c;
  }
};

using Preparation =
    std::function<Status(const tovik_update::self_update::PhaseReport&, const tovik_update::self_update::Readiness&)>;

// A backend whose launcher update runs `prepare` in place of the preparation.
struct Launcher {
  // Declared before `backend`, so it is destroyed after it and the folder is still there while the
  // backend shuts down.
  testsupport::TempDir dir;
  testsupport::Env env;
  HeldClock clock;
  std::unique_ptr<NativeBackend> backend;
  // All the events polled so far, in order. The helpers below look at this history, so an event
  // taken in by an earlier `wait` isn't lost to a later check.
  std::vector<Event> seen;
  // Atomic because the update's worker counts it up while the test thread reads it.
  std::atomic<int> prepared{0};
  // By default the preparation does nothing but call `ready`, and its result becomes the outcome.
  // That call is where the worker waits for app jobs and sets `restart_pending`.
  Preparation prepare = [](const auto&, const auto& ready) { return ready(); };

  // Without `with_http`, creating the HTTP client fails; without `offered`, neither the launcher's
  // install nor its release is known to the backend.
  explicit Launcher(bool with_http = true, bool offered = true) {
    // Keeps the versions file inside this test's temporary folder.
    env.set("TOVIK_VERSIONS_FILE", (dir / "shared" / "versions.json").string());
    NativeBackend::Parts parts;
    parts.http = [with_http] {
      using Client = zelvanor_launcher_native::http::Http;
      if (!with_http) return base::Result<Client>(fail("no TLS library"));
      return base::Result<Client>(Client(Client::Options{}));
    };
    parts.clock = clock.clock();
    // Captures `this` and looks up `prepare` when the update runs, so a test may replace it after
    // construction but has to do so before it sends the command.
    parts.self_update = [this](const Install&, const Release& release, auto, const auto&, const auto&,
                               const auto& progress, const auto& ready) {
      EXPECT_EQ(release.tag, "v0.15.0");
      ++prepared;
      return prepare(progress, ready);
    };
    backend = NativeBackend::create(zelvanor_launcher_native::paths::Paths::under(dir.path()), [] {}, std::move(parts));
    if (offered) {
      // Both values are set straight into the shared state, so an update is on offer without any
      // detection or check having run.
      shared().launcher_install.get([] { return std::optional<Install>(Install::Msi{"/x/zelvanor-launcher.exe"}); });
      Release r;
      r.tag = "v0.15.0";
      shared().launcher_release.set(r);
    }
  }
  backend::Shared& shared() const { return *backend->shared(); }

  // Polls until `done` accepts the whole history, and gives up with false after two minutes. The
  // limit runs on the real clock, because the fake one may be standing still. `done` is asked
  // before the time is looked at, so events from the last poll still count.
  bool wait(const std::function<bool(const std::vector<Event>&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      auto got = backend->poll();
      seen.insert(seen.end(), got.begin(), got.end());
      if (done(seen)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static bool quit(const std::vector<Event>& events) {
    return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.is<Event::QuitForUpdate>(); });
  }
  // True for either ending, a quit or a finished report for the launcher. A test has to check
  // afterwards which of the two it was.
  bool ended() {
    return wait([](const auto& events) { return quit(events) || !backend_fixture::Assembled::finished(events, LAUNCHER).empty(); });
  }
  std::vector<base::Result<std::string>> finished(const std::string& app) const {
    return backend_fixture::Assembled::finished(seen, app);
  }
  // Counts the launcher's own `Waiting` reports, whatever other progress lies between them; the
  // comparison adds 0 or 1 for each event.
  std::size_t waiting_reports() const {
    std::size_t n = 0;
    for (const Event& e : seen) {
      const auto* p = e.get_if<Event::Progress>();
      n += p != nullptr && p->app == LAUNCHER && p->phase.is<JobPhase::Waiting>();
    }
    return n;
  }
  // Enters stop handles for `apps` without starting any job, so the update's worker takes them for
  // running jobs. They stay until `stopped` takes them out, which lets a test decide how long the
  // waiting lasts.
  void running(const std::vector<std::string>& apps) const {
    shared().stops.with([&](auto& stops) {
      for (const auto& app : apps) stops.emplace(app, std::make_shared<zelvanor_launcher_native::http::Stop>());
    });
  }
  void stopped(const std::string& app) const { shared().stops.with([&](auto& stops) { stops.erase(app); }); }
};

// A portable copy of Orvo with 400,000 patterned bytes beside the program, so that a slowed server
// needs some time to deliver it.
std::string orvo_portable_zip() {
  std::string filler(400000, '\0');
  testserver::pattern(0, filler.data(), filler.size());
  return zipfixture::build({zipfixture::Entry::file("orvo.exe", testsupport::read_file(fs::path(NATIVE_FIXTURES) / "orvo-1.2.0.exe"), true),
                            zipfixture::Entry::file("lib/filler.bin", filler)});
}

// The text an app job is refused with while the launcher is about to restart.
const std::string RESTARTING(backend::RESTARTING);

}  // namespace

TEST(LauncherUpdate, WaitsForARunningInstallThenQuitsAndRefusesNewJobs) {
  winroot::Kit kit;
  ReleaseServer server;
  // Slows the download so that the install is still running when the update looks for jobs.
  server.slow(true);
  Launcher l;
  // Puts the release straight into the shared state, so the install needs no check for updates
  // first.
  l.shared().releases.with([&](auto& map) {
    map.insert_or_assign("orvo", server.publish("1.2.0", {{"orvo-1.2.0-windows-x64-portable.zip", orvo_portable_zip()}}));
  });

  // The install has to go first: the single `Waiting` report expected below comes about only if
  // its job is already running when the update gets to `ready`. The frozen clock keeps that wait
  // from reaching its limit, however long the download takes.
  l.backend->send(Command::Install{"orvo"});
  l.backend->send(Command::UpdateLauncher{});
  ASSERT_TRUE(l.ended());
  EXPECT_TRUE(Launcher::quit(l.seen));
  EXPECT_TRUE(l.finished(LAUNCHER).empty());
  // It waited, announcing that once, until the install was done.
  EXPECT_EQ(l.waiting_reports(), 1u);
  // The install's own report may already be in `seen` or may still be on its way; `wait` looks at
  // the whole history, so either order passes.
  ASSERT_TRUE(l.wait([](const auto& events) { return !backend_fixture::Assembled::finished(events, "orvo").empty(); }));
  ASSERT_EQ(l.finished("orvo").size(), 1u);
  EXPECT_TRUE(l.finished("orvo")[0]) << l.finished("orvo")[0].error();
  // After a successful update the flag stays set, since the program is expected to quit. That is
  // what refuses the next job.
  EXPECT_TRUE(l.shared().restart_pending.load());
  EXPECT_TRUE(l.shared().stops.copy().empty());

  // No release of Benlo is known here, so getting exactly this text also shows that the pending
  // restart decides before the missing release does.
  l.backend->send(Command::Install{"benlo"});
  ASSERT_TRUE(l.wait([](const auto& events) { return !backend_fixture::Assembled::finished(events, "benlo").empty(); }));
  EXPECT_EQ(l.finished("benlo")[0].error().text(), RESTARTING);
}

TEST(LauncherUpdate, GivesUpAfterTheLimitAndAppJobsStartAgain) {
  Launcher l;
  // Nothing takes these two entries out while the update runs, so the waiting can end only at its
  // limit.
  l.running({"wefta", "benlo"});
  *l.clock.frozen = false;
  const auto start = l.clock.fake.now();
  l.backend->send(Command::UpdateLauncher{});
  ASSERT_TRUE(l.ended());
  EXPECT_FALSE(Launcher::quit(l.seen));
  ASSERT_EQ(l.finished(LAUNCHER).size(), 1u);
  // The ids went in as wefta, benlo; the text gives display names in alphabetical order.
  EXPECT_EQ(l.finished(LAUNCHER)[0].error().text(),
            "Zelvanor Launcher didn't restart to update: Benlo, Wefta were still installing. Answer or close any "
            "password prompt, let them finish or cancel them, then press Update and restart again.");
  // The limit is 600 seconds of fake time. The last sleep may go past it, but by less than a
  // second.
  EXPECT_GE(l.clock.fake.now() - start, std::chrono::seconds(600));
  EXPECT_LT(l.clock.fake.now() - start, std::chrono::seconds(601));
  EXPECT_EQ(l.waiting_reports(), 1u);
  // Giving up has to leave the flag clear, or the app job below would be refused.
  EXPECT_FALSE(l.shared().restart_pending.load());
  EXPECT_EQ(l.shared().stops.copy().size(), 2u);  // the waiting never stops an app job

  l.stopped("benlo");
  l.backend->send(Command::Install{"benlo"});
  ASSERT_TRUE(l.wait([](const auto& events) { return !backend_fixture::Assembled::finished(events, "benlo").empty(); }));
  // The job still ends in an error, as no release of Benlo is known; what counts is that the
  // restart isn't the reason.
  EXPECT_NE(l.finished("benlo")[0].error().text(), RESTARTING);
}

// The names are sorted and repeated ones merged before the wording is chosen. Two jobs both called
// "another app" therefore become one name and take "was" and "it", while two different names take
// "were" and "them".
TEST(LauncherUpdate, StillInstallingTexts) {
  struct Case {
    std::vector<std::string> names;
    std::string start;
    std::string pronoun;
  } cases[] = {
      {{"Orvo"}, "Orvo was", "it"},
      {{"Wefta", "Benlo"}, "Benlo, Wefta were", "them"},
      {{"another app", "another app"}, "another app was", "it"},
      {{"Orvo", "another app", "Castren"}, "Castren, Orvo, another app were", "them"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backend::still_installing(c.names),
              "Zelvanor Launcher didn't restart to update: " + c.start +
                  " still installing. Answer or close any password prompt, let " + c.pronoun + " finish or cancel " +
                  c.pronoun + ", then press Update and restart again.");
  }
}

TEST(LauncherUpdate, ASecondUpdateWhileOneRunsDoesNothing) {
  Launcher l;
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  // Holds the worker inside the preparation until `go` is set, so the first update can't be over
  // when the second command arrives.
  l.prepare = [&](const auto&, const auto& ready) {
    std::unique_lock lock(m);
    // The predicate covers both orders: if `go` is already set when the worker gets here, it
    // doesn't wait for a notification that has already been sent.
    cv.wait(lock, [&] { return go; });
    return ready();
  };
  l.backend->send(Command::UpdateLauncher{});
  l.backend->send(Command::UpdateLauncher{});
  // Makes sure that the first update has reached the preparation before it is let go.
  ASSERT_TRUE(l.wait([&](const auto&) { return l.prepared.load() == 1; }));
  {
    // `go` is changed under the mutex the worker waits with, so the change can't slip in between
    // its check and its sleep.
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  ASSERT_TRUE(l.ended());
  // A second preparation would have made this 2.
  EXPECT_EQ(l.prepared.load(), 1);
  EXPECT_EQ(std::count_if(l.seen.begin(), l.seen.end(), [](const Event& e) { return e.is<Event::QuitForUpdate>(); }), 1);
  EXPECT_TRUE(l.finished(LAUNCHER).empty());
}

TEST(LauncherUpdate, OutcomesAndTheFlag) {
  struct Case {
    std::string name;
    bool with_http = true;
    bool offered = true;
    // Left empty, the case keeps the default that just calls `ready`.
    Preparation prepare;
    std::function<void(Launcher&)> during;  // after the command
    std::string expected;                    // the failure; empty: QuitForUpdate or nothing
    // Whether the preparation was reached at all; the first two cases fail before it.
    bool ran = true;
    base::ErrorKind kind = base::ErrorKind::Other;  // the failure's, as the window decides on it
  } cases[] = {
      {"not offered yet", true, false, {}, {},
       "this copy of Zelvanor Launcher can't update itself; download the new version instead", false},
      {"no HTTPS client", false, true, {}, {}, "secure connections aren't available on this system", false},
      {"fails after the flag was set", true, true,
       [](const auto&, const auto& ready) -> Status {
         // `ready` succeeds and sets `restart_pending`, so the failure that follows has to clear
         // it again, which the loop checks.
         EXPECT_TRUE(ready());
         return fail("couldn't schedule the update (no room)");
       },
       {}, "couldn't schedule the update (no room)"},
      {"cancelled while waiting", true, true, {},
       [](Launcher& l) {
         // Cancels only after the worker has announced its waiting, so that the cancel meets the
         // wait itself and not an earlier step.
         ASSERT_TRUE(l.wait([&](const auto&) { return l.waiting_reports() == 1; }));
         l.backend->send(Command::Cancel{LAUNCHER});
       },
       "cancelled", true, base::ErrorKind::Cancelled},
  };
  for (auto& c : cases) {
    Launcher l(c.with_http, c.offered);
    if (c.prepare) l.prepare = c.prepare;
    // The other cases have no running job and go straight through `ready`. This one never sees its
    // job end, and the frozen clock keeps the limit away, so the cancel is what ends it.
    if (c.name == "cancelled while waiting") l.running({"orvo"});
    base::log::Capture capture;
    l.backend->send(Command::UpdateLauncher{});
    if (c.during) c.during(l);
    ASSERT_TRUE(l.ended()) << c.name;
    EXPECT_FALSE(Launcher::quit(l.seen)) << c.name;
    // Compares the whole list, so one failure with the right kind and text has to be there and
    // nothing besides.
    EXPECT_EQ(l.finished(LAUNCHER), (std::vector<base::Result<std::string>>{fail(c.kind, c.expected)}))
        << c.name;
    EXPECT_EQ(l.prepared.load() == 1, c.ran) << c.name;
    EXPECT_FALSE(l.shared().restart_pending.load()) << c.name;
    // The update takes its own entry out when it fails, too. The last case's `orvo` entry is still
    // there, so just the launcher's is looked for.
    EXPECT_EQ(l.shared().stops.copy().count(LAUNCHER), 0u) << c.name;
    // Logged once; a cancel the user asked for is no warning.
    const bool failed = c.kind == base::ErrorKind::Other;
    EXPECT_EQ(capture.messages(failed ? base::log::Level::Warn : base::log::Level::Info, "zelvanor_launcher_native::backend"),
              (std::vector<std::string>{"Zelvanor Launcher: update " + std::string(failed ? "failed: " : "stopped: ") +
                                        c.expected}))
        << c.name;
  }

  // No release known: nothing at all.
  Launcher none(true, false);
  // Here the install is known and only the release is missing: the command is ignored without a
  // report. In "not offered yet" above, where the install is unknown as well, it ends in a
  // failure.
  none.shared().launcher_install.get([] { return std::optional<Install>(Install::Msi{"/x/zelvanor-launcher.exe"}); });
  none.backend->send(Command::UpdateLauncher{});
  EXPECT_TRUE(none.backend->poll().empty());
  EXPECT_TRUE(none.shared().stops.copy().empty());
}

TEST(LauncherUpdate, ProgressIsThinnedUnderTheLaunchersId) {
  Launcher l;
  l.prepare = [](const auto& progress, const auto& ready) {
    // Of the four download reports, 0 and 100 of 100 bytes reach the window; those at 10 and 50
    // are left out. The clock stands still the whole time.
    for (std::uint64_t done : {0, 10, 50, 100}) progress(JobPhase::Downloading{done, 100});
    progress(JobPhase::Verifying{});
    // With no app job running, `ready` returns without a `Waiting` report. The comparison of the
    // whole list below would show one.
    EXPECT_TRUE(ready());
    progress(JobPhase::Installing{});
    return Status{};
  };
  l.backend->send(Command::UpdateLauncher{});
  ASSERT_TRUE(l.ended());
  std::vector<Event> expected;
  for (JobPhase p : {JobPhase{JobPhase::Downloading{0, 100}}, JobPhase{JobPhase::Downloading{100, 100}},
                     JobPhase{JobPhase::Verifying{}}, JobPhase{JobPhase::Installing{}}}) {
    expected.push_back(Event::Progress{LAUNCHER, p});
  }
  expected.push_back(Event::QuitForUpdate{});
  EXPECT_EQ(l.seen, expected);
}
