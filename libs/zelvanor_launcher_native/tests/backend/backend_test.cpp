/*
 * Exercises the backend's shared state and its start-up without a network server. The first tests
 * drive the event queue, the busy flags and the worker wrapper on a bare shared state, where a
 * wake callback signals that events can be taken. The later ones assemble a whole backend over a
 * temporary folder, usually with a client factory that fails, and look at what it loads, sets
 * aside and reports. Files a start should find have to be written before the backend is created.
 */
#include "backend/shared.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <testsupport/fake_clock.hpp>
#include <testsupport/obstacles.hpp>
#include <testsupport/testsupport.hpp>

#include "base/log.hpp"
#include "zelvanor_launcher_native/self_update.hpp"
#include "fixture.hpp"

namespace fs = std::filesystem;
namespace backend = zelvanor_launcher_native::backend;
namespace zlog = base::log;
using backend::Event;
using backend::NativeBackend;
using backend::Shared;
using backend_fixture::Assembled;
using base::fail;
using zelvanor_launcher_core::platform::Arch;
using zelvanor_launcher_core::platform::Os;
using zelvanor_launcher_core::platform::Platform;

namespace {

// Starts from an empty manifest and throttle, so the caller's wake callback is the one thing that
// varies.
std::shared_ptr<Shared> shared_with(std::function<void()> wake) {
  return std::make_shared<Shared>(std::move(wake), zelvanor_launcher_native::manifest::Manifest{},
                                  zelvanor_launcher_native::feed_throttle::FeedThrottle{});
}

// The total is fixed at 100, so two events are equal exactly when app and count match.
Event progress(std::string app, std::uint64_t n) {
  return Event::Progress{std::move(app), zelvanor_launcher_core::protocol::JobPhase::Downloading{n, 100}};
}

}  // namespace

TEST(Backend, EventsComeOutInEmitOrderWithOneWakeEach) {
  std::atomic<int> wakes{0};
  auto shared = shared_with([&] { ++wakes; });
  // Joining before the second thread starts fixes the emit order, so the exact list can be
  // compared below.
  std::thread([&] { shared->emit(progress("orvo", 1)); }).join();
  std::thread([&] { shared->emit(progress("benlo", 2)); }).join();
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(shared->events.take(), (std::vector<Event>{progress("orvo", 1), progress("benlo", 2)}));
  // Taking the events emptied the queue; the counts further down rely on that.
  EXPECT_TRUE(shared->events.take().empty());

  // Two workers at once: each one's events keep their order, every emit wakes once.
  constexpr int N = 2000;
  // Takes the app by value, so each thread owns its name and counts from 0 to N - 1.
  auto worker = [&](std::string app) {
    for (int i = 0; i < N; ++i) shared->emit(progress(app, static_cast<std::uint64_t>(i)));
  };
  std::thread a(worker, "orvo"), b(worker, "benlo");
  a.join();
  b.join();
  // The counter still holds the two wakes from the first part: 2 + 2 * 2000 = 4002.
  EXPECT_EQ(wakes, 2 + 2 * N);
  std::map<std::string, std::uint64_t> next;
  const auto events = shared->events.take();
  ASSERT_EQ(events.size(), 2u * N);
  for (const Event& e : events) {
    const auto* p = e.get_if<Event::Progress>();
    ASSERT_NE(p, nullptr);
    // The map starts each app at 0 and moves on by one per event, so a lost or swapped event of
    // one app fails here, while the mixing of the two apps is left free.
    EXPECT_EQ(p->phase.get_if<zelvanor_launcher_core::protocol::JobPhase::Downloading>()->done, next[p->app]++);
  }
}

TEST(Backend, WakeRunsWithoutTheQueueLock) {
  // A wake that polls at once (as a window on the same thread would) must not deadlock.
  std::vector<Event> seen;
  // Declared before it is assigned because the callback captures it by reference; the first wake
  // comes from the emit below, when it is already set.
  std::shared_ptr<Shared> shared;
  shared = shared_with([&] {
    // Takes from inside the wake, so an emit that still held the queue's lock here would block
    // itself for good.
    auto got = shared->events.take();
    seen.insert(seen.end(), got.begin(), got.end());
  });
  shared->emit(progress("orvo", 7));
  EXPECT_EQ(seen, std::vector<Event>{progress("orvo", 7)});
}

TEST(Backend, BusyFlagsAreClaimedOnce) {
  auto shared = shared_with({});
  {
    // Holds the claim until the block ends; the Detect claim below is a temporary that lets go
    // within its own statement.
    auto first = backend::BusyGuard::claim(shared, backend::Worker::Check);
    ASSERT_TRUE(first);
    EXPECT_FALSE(backend::BusyGuard::claim(shared, backend::Worker::Check));
    EXPECT_TRUE(backend::BusyGuard::claim(shared, backend::Worker::Detect));
  }
  // Succeeds because the first guard's destructor gave the flag back.
  EXPECT_TRUE(backend::BusyGuard::claim(shared, backend::Worker::Check));
}

TEST(Backend, AThrowingWorkerEndsItsJobWithAFailureEvent) {
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  auto shared = shared_with([&] {
    // Runs on the worker's thread, so the flag is set under the mutex that the waiting test holds
    // when it checks it.
    std::lock_guard lock(m);
    woken = true;
    cv.notify_all();
  });
  zlog::Capture capture;
  backend::start_worker(shared, "job-orvo", [] { throw std::runtime_error("disk on fire"); },
                        backend::job_failure("orvo", "install"));
  std::unique_lock lock(m);
  // The predicate covers a worker that finished before the wait began; the 30 s limit turns a lost
  // event into a failure instead of a hang.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return woken; }));
  const std::vector<Event> expected{Event::Finished{"orvo", fail("the job stopped unexpectedly (disk on fire)")}};
  EXPECT_EQ(shared->events.take(), expected);
}

TEST(Backend, HostArchitecture) {
  using S = std::optional<std::string>;
  struct Case {
    S w6432, arch;
    Arch expected;
  };
  // The first value decides when it is usable: "AMD64" with "ARM64" gives X64. "arm64" with "x86"
  // gives Arm64, so letter case doesn't matter. With neither value the answer is X64.
  const Case cases[] = {
      {"AMD64", "ARM64", Arch::X64},   {"arm64", "x86", Arch::Arm64}, {std::nullopt, "ARM64", Arch::Arm64},
      {std::nullopt, "x86", Arch::X64}, {std::nullopt, std::nullopt, Arch::X64},
      {"\xff", "ARM64", Arch::Arm64},  // not valid text: the second variable decides
      {"", "ARM64", Arch::X64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backend::native_platform_from(c.w6432, c.arch), (Platform{Os::Windows, c.expected}))
        << c.w6432.value_or("-") << " " << c.arch.value_or("-");
  }
}

TEST(Backend, AssemblesWithoutHttpsAndReadsItsOneClock) {
  zlog::Capture capture;
  // Without the `true` argument the fixture has no HTTPS, so neither a client nor a release source
  // exists, yet the backend still starts.
  Assembled a;
  EXPECT_FALSE(a.backend->http());
  EXPECT_FALSE(a.backend->source());
  EXPECT_TRUE(capture.contains(zlog::Level::Error, "HTTPS unavailable: no TLS library"));
  EXPECT_EQ(a.backend->platform().os, Os::Windows);
  EXPECT_EQ(a.backend->versions_file(), a.dir / "shared" / "versions.json");
  EXPECT_TRUE(fs::is_directory(a.dir / "shared"));
  EXPECT_TRUE(a.backend->poll().empty());
  EXPECT_EQ(a.backend->options(), zelvanor_launcher_core::protocol::BackendOptions{});
  EXPECT_FALSE(a.backend->installed("orvo"));

  EXPECT_EQ(a.backend->now(), 1'700'000'000);
  a.clock.advance(std::chrono::milliseconds(2500));
  // 2500 ms have passed but only whole seconds count, so the time moves on by 2.
  EXPECT_EQ(a.backend->now(), 1'700'000'002);

  // A clock five seconds before the epoch reads as 0, not as a negative time.
  testsupport::FakeClock before_1970(-5);
  NativeBackend::Parts parts;
  parts.http = [] { return base::Result<zelvanor_launcher_native::http::Http>(fail("none")); };
  parts.clock = before_1970.clock();
  EXPECT_EQ(NativeBackend::create(zelvanor_launcher_native::paths::Paths::under(a.dir.path()), {}, parts)->now(), 0);
}

TEST(Backend, LoadsTheInstallationRecordAtStart) {
  testsupport::TempDir dir;
  const auto paths = zelvanor_launcher_native::paths::Paths::under(dir.path());
  fs::create_directories(paths.data);
  // Written before the backend is created, because the record is read during creation.
  testsupport::write_file(paths.manifest(),
                          R"({"apps":{"orvo":{"version":"1.0","kind":"PortableZip","path":"p","installed_at":3}}})");
  NativeBackend::Parts parts;
  parts.http = [] { return base::Result<zelvanor_launcher_native::http::Http>(fail("none")); };
  auto b = NativeBackend::create(paths, {}, parts);
  EXPECT_EQ(b->shared()->manifest.copy().apps.at("orvo").version, "1.0");
}

TEST(Backend, DataFilesThatArentPlainFilesAreSetAsideAtStart) {
  // Each one of these hung the start (a pipe), was read through (a link) or filled the memory (a
  // huge file); now it is kept aside with one warning and the start goes on without it.
  struct DataFile {
    const char* name;
    bool in_cache;
    std::string content;  // what a link's target holds: a file that would be used
  };
  // Each content would be usable if it were read. Following a link to the first would list "orvo",
  // and the throttle's `not_before` lies 9999 s past the time asked about below, so both checks
  // would notice.
  const DataFile files[] = {
      {"installed.json", false, R"({"apps":{"orvo":{"version":"1.0","kind":"PortableZip","path":"p","installed_at":3}}})"},
      {"feed.json", true, "{}"},
      {"releases.json", true, "{}"},
      {"feed-throttle.json", true, R"({"not_before":1700009999,"failures":3,"throttles":0})"},
  };
  for (const DataFile& f : files) {
    for (const testsupport::Obstacle o : testsupport::all_obstacles()) {
      SCOPED_TRACE(std::string(f.name) + " as " + std::string(testsupport::name(o)));
      testsupport::TempDir dir;
      const auto paths = zelvanor_launcher_native::paths::Paths::under(dir.path());
      const fs::path file = (f.in_cache ? paths.cache : paths.data) / f.name;
      const fs::path elsewhere = dir / "elsewhere" / f.name;
      testsupport::plant(o, file, elsewhere, f.content);

      // Made anew for each obstacle, so that the count of warnings covers this start alone.
      zlog::Capture capture;
      // Runs on another thread so that a start stuck on a pipe can be timed out.
      auto started = std::async(std::launch::async, [&] {
        NativeBackend::Parts parts;
        // A working client gives this backend a release source, which a failing factory would not.
        parts.http = [] {
          return base::Result<zelvanor_launcher_native::http::Http>(
              zelvanor_launcher_native::http::Http(zelvanor_launcher_native::http::Http::Options{}));
        };
        auto b = NativeBackend::create(paths, {}, parts);
        b->replay_cache();
        return b;
      });
      if (started.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Lets a reader stuck on the pipe go before failing.
        for (int i = 0; i < 100 && started.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
          // Opening the write end frees a reader blocked on the pipe, and closing it gives that
          // reader an end of file. O_NONBLOCK makes the open fail at once when nobody reads. The
          // reader has to be freed because the destructor of a future from std::async waits for
          // its thread.
          const int w = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
          if (w >= 0) ::close(w);
        }
        ADD_FAILURE() << "the start hung";
        continue;
      }
      auto b = started.get();
      EXPECT_TRUE(b->shared()->manifest.copy().apps.empty());
      EXPECT_EQ(b->shared()->feed_throttle.with([&](auto& t) { return t.wait(1'700'000'000); }), 0);

      std::vector<std::string> about;
      for (const auto& m : capture.messages(zlog::Level::Warn)) {
        // Counts only warnings that name this file; others don't disturb the check for exactly
        // one.
        if (m.find(file.string()) != std::string::npos) about.push_back(m);
      }
      EXPECT_EQ(about.size(), 1u) << ::testing::PrintToString(about);
      EXPECT_TRUE(testsupport::kept_as_planted(o, file.string() + ".damaged"));
      // symlink_status looks at the link itself, so a link left behind is noticed even if its
      // target is gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
      if (o == testsupport::Obstacle::Link) {
        // The link was moved aside, not its target, whose content must be untouched.
        EXPECT_EQ(testsupport::read_file(elsewhere), f.content);
      }
    }
  }
}

TEST(Backend, WithHttpsItHasAReleaseSource) {
  Assembled a(true);
  EXPECT_TRUE(a.backend->http());
  EXPECT_TRUE(a.backend->source());
}

TEST(Backend, CanUpdateSelfOnlyOnceTheLauncherInstallIsKnown) {
  Assembled a;
  EXPECT_EQ(a.backend->capabilities(), (zelvanor_launcher_core::protocol::Capabilities{"Show in Explorer", true, false}));
  // Filled by the first reader; a copy that can't update itself stays false.
  auto& slot = a.backend->shared()->launcher_install;
  // Fills the slot by hand, in place of a real lookup of the running program.
  slot.get([] { return std::optional<backend::Install>(backend::Install::Unmarked{"/x"}); });
  EXPECT_TRUE(a.backend->capabilities().can_update_self);
  // The slot is already filled, so this getter's empty answer is ignored and the first install
  // stays.
  EXPECT_EQ(slot.get([]() -> std::optional<backend::Install> { return std::nullopt; })->path(), "/x");

  // Needs a second backend, because the first one's slot keeps the install put there.
  Assembled b;
  // The test program lies in a CMake build tree, so it can't update itself.
  EXPECT_FALSE(zelvanor_launcher_native::self_update::current(*b.backend->shared()));
  EXPECT_FALSE(b.backend->capabilities().can_update_self);
}
