// The dispatch's own guards, texts and state changes: what `send` decides on the window's thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "tovik_update/pins.hpp"
#include "base/thread.hpp"
#include "fixture.hpp"

namespace fs = std::filesystem;
namespace backend = zelvanor_launcher_native::backend;
using backend::Command;
using backend::Event;
using backend::Release;
using backend::VersionTrack;
using backend_fixture::Assembled;
using base::fail;
using zelvanor_launcher_native::http::Stop;
using zelvanor_launcher_native::http::StopState;

namespace {

// Fills in the location alone and leaves the other fields at their defaults, since the path is
// what the Launch and Reveal tests below vary.
backend::Installed at(const fs::path& location) {
  backend::Installed i;
  i.location = location.string();
  return i;
}

// Writes straight into the shared state, so no install has to run. A second call for the same app
// replaces its record.
void set_installed(Assembled& a, const std::string& app, const backend::Installed& copy) {
  a.shared().installed.with([&](auto& map) { map.insert_or_assign(app, copy); });
}

// The test and the map share one Stop, so the test can read the state that `send` sets on it.
// `emplace` keeps an entry already there: registering an id twice would hand back a Stop the
// backend never sees.
std::shared_ptr<Stop> register_job(Assembled& a, const std::string& id) {
  auto stop = std::make_shared<Stop>();
  a.shared().stops.with([&](auto& stops) { stops.emplace(id, stop); });
  return stop;
}

// The size is the caller's because the tests tie it to files on disk: it goes into the partial
// file's path in one test and equals the byte count of a kept file in another.
Release orvo_release(std::uint64_t size) {
  Release r;
  r.tag = "1.2.0";
  r.version = zelvanor_launcher_core::version::parse("1.2.0");
  r.assets = {{"orvo-1.2.0-windows-x64-portable.zip", size, "https://example.invalid/orvo.zip", std::nullopt}};
  return r;
}

}  // namespace

TEST(Dispatch, LaunchNeedsAnInstalledSuiteApp) {
  Assembled a;
  base::log::Capture capture;
  // The launcher's own id and an unknown id are dropped without an event. The comparison below
  // covers the whole event list, so an answer to either would fail it.
  a.backend->send(Command::Launch{"zelvanor-launcher"});
  a.backend->send(Command::Launch{"nobody"});
  a.backend->send(Command::Launch{"orvo"});
  EXPECT_EQ(a.take(), (std::vector<Event>{Event::Finished{"orvo", fail("Orvo isn't installed")}}));

  // A record that names a program starts it, once, and says nothing.
  const fs::path script = a.dir.write("Orvo/orvo.sh", "#!/bin/sh\necho started >> \"$0.log\"\n");
  // The script is started as a program, so it needs the execute permission.
  fs::permissions(script, fs::perms::owner_all);
  set_installed(a, "orvo", at(script));
  a.backend->send(Command::Launch{"orvo"});
  const fs::path log = script.string() + ".log";
  // The program runs on its own after `send` returns, so the test looks for its log every 10 ms,
  // for 1000 rounds or about 10 s at the longest.
  for (int i = 0; i < 1000 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Leaves time for a second, unwanted start to show. The script appends, so two starts would
  // leave "started" in the log twice and fail the comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(testsupport::read_file(log), "started\n");
  EXPECT_TRUE(a.take().empty());

  // Nothing creates this path, so there is a record but no file: a different failure from having
  // no record, with the path in its text.
  set_installed(a, "benlo", at(a.dir / "gone" / "benlo.exe"));
  a.backend->send(Command::Launch{"benlo"});
  EXPECT_EQ(a.take(), (std::vector<Event>{Event::Finished{
                          "benlo", fail("Benlo isn't where it was installed (" + (a.dir / "gone" / "benlo.exe").string() + ")")}}));
  // Each failure is in the log too, with the app and what was asked.
  EXPECT_THAT(capture.messages(base::log::Level::Warn, "zelvanor_launcher_native::backend"),
              ::testing::ElementsAre("Orvo: open failed: Orvo isn't installed",
                                     "Benlo: open failed: Benlo isn't where it was installed (" +
                                         (a.dir / "gone" / "benlo.exe").string() + ")"));
}

TEST(Dispatch, RevealOfAMissingLocation) {
  Assembled a;
  base::log::Capture capture;
  a.backend->send(Command::Reveal{"orvo"});  // nothing installed: nothing to show
  // With a record present the request gets past the first guard and fails on the missing file
  // instead. The single event expected below shows that the earlier Reveal stayed silent.
  set_installed(a, "orvo", at(a.dir / "nowhere" / "orvo.exe"));
  a.backend->send(Command::Reveal{"orvo"});
  EXPECT_EQ(a.take(), (std::vector<Event>{Event::Finished{"orvo", fail("Couldn't show it: it isn't a file on this computer")}}));
  EXPECT_THAT(capture.messages(base::log::Level::Warn),
              ::testing::ElementsAre("Orvo: show failed: Couldn't show it: it isn't a file on this computer"));
}

TEST(Dispatch, PauseAndCancelReachOnlyARegisteredJob) {
  Assembled a;
  const auto orvo = register_job(a, "orvo");
  a.backend->send(Command::Pause{"orvo"});
  // Pause isn't a toggle: asking again leaves the job paused.
  a.backend->send(Command::Pause{"orvo"});
  EXPECT_EQ(orvo->state(), StopState::Paused);
  a.backend->send(Command::Cancel{"orvo"});
  // Cancelled is final, so a late Pause must not turn the job back into one that could be resumed.
  a.backend->send(Command::Pause{"orvo"});
  EXPECT_EQ(orvo->state(), StopState::Cancelled);

  const auto launcher = register_job(a, "zelvanor-launcher");
  // Benlo has no job, so this does nothing and the launcher's job stays untouched.
  a.backend->send(Command::Pause{"benlo"});
  a.backend->send(Command::Cancel{"zelvanor-launcher"});
  EXPECT_EQ(launcher->state(), StopState::Cancelled);
  // With a job registered, `send` just sets its Stop and reports nothing itself. Without one,
  // Cancel answers with events, as the next test shows.
  EXPECT_TRUE(a.take().empty());
}

TEST(Dispatch, CancelWithoutAJobDeletesThePlannedDownload) {
  Assembled a;
  // Has to equal the asset name in `orvo_release`, because the planned download is found on disk
  // by that name.
  const std::string zip = "orvo-1.2.0-windows-x64-portable.zip";
  a.set_release("orvo", orvo_release(1000));
  const fs::path downloads = a.paths().cache / "downloads";
  const fs::path complete = downloads / zip;
  // The path is made from the expected size too, so 1000 must match the size given to
  // `orvo_release` above.
  const fs::path partial = zelvanor_launcher_native::http::part_path(complete, 1000);
  const fs::path other = downloads / "wefta-1.0.0-windows-x64.msi";
  fs::create_directories(downloads);
  for (const auto& f : {complete, partial, other}) testsupport::write_file(f, "bytes");

  // The launcher's own id has no planned download: only the two events.
  a.backend->send(Command::Cancel{"zelvanor-launcher"});
  a.backend->send(Command::Cancel{"orvo"});
  EXPECT_EQ(a.take(), (std::vector<Event>{Event::Partial{"zelvanor-launcher", std::nullopt},
                                          Event::DownloadKept{"zelvanor-launcher", false},
                                          Event::Partial{"orvo", std::nullopt}, Event::DownloadKept{"orvo", false}}));
  EXPECT_FALSE(fs::exists(complete));
  EXPECT_FALSE(fs::exists(partial));
  // Another app's file in the same folder survives: Cancel removes the planned files and doesn't
  // clear the folder.
  EXPECT_TRUE(fs::exists(other));
}

// Each case gets a fresh backend that starts with Orvo pinned to 1.2.0 and applies one change to a
// copy of those options. A check that starts can then be put down to that change.
TEST(Dispatch, ConfigureChecksAgainOnlyWhenTheReleasesItPicksCanChange) {
  struct Case {
    std::string name;
    std::function<void(backend::BackendOptions&)> change;
    bool checks;
  };
  const std::vector<Case> cases = {
      {"nothing", [](auto&) {}, false},
      {"install folders", [](auto& o) { o.install_locations.root = "/apps"; o.install_locations.per_app["orvo"] = "/o"; }, false},
      {"preferred kinds", [](auto& o) { o.preferred_kinds = {zelvanor_launcher_core::platform::PackageKind::PortableZip}; }, false},
      {"pre-releases", [](auto& o) { o.prereleases = true; }, true},
      {"an app's track", [](auto& o) { o.versions["benlo"] = VersionTrack::Nightly{}; }, true},
      {"a pinned tag", [](auto& o) { o.versions["orvo"] = VersionTrack::Pinned{"1.3.0"}; }, true},
      {"a track removed", [](auto& o) { o.versions.erase("orvo"); }, true},
      {"the launcher's track", [](auto& o) { o.launcher_version = VersionTrack::Nightly{}; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Assembled a;
    backend::BackendOptions before;
    before.versions["orvo"] = VersionTrack::Pinned{"1.2.0"};
    // Sets the starting options directly, not through Configure, so no check or report from them
    // mixes with the events examined below.
    a.set_options(before);
    backend::BackendOptions after = before;
    c.change(after);
    a.backend->send(Command::Configure{after});
    // Read before the wait for workers: the new options are in force as soon as `send` returns.
    EXPECT_EQ(a.backend->options(), after);
    // The version choices and the kept downloads follow the options, once their workers are done.
    ASSERT_TRUE(base::thread::wait_for_detached(std::chrono::seconds(30)));
    auto events = a.take();
    // The four apps' downloads, in catalog order.
    std::vector<Event> downloads, expected;
    // A started check adds events of its own, so the download reports are picked out first.
    // `copy_if` keeps their order, which the comparison relies on.
    std::copy_if(events.begin(), events.end(), std::back_inserter(downloads),
                 [](const Event& e) { return e.is<Event::Partial>() || e.is<Event::DownloadKept>(); });
    for (const char* app : {"orvo", "benlo", "castren", "wefta"}) {
      expected.push_back(Event::Partial{app, std::nullopt});
      expected.push_back(Event::DownloadKept{app, false});
    }
    EXPECT_EQ(downloads, expected);
    // Without HTTPS a started check answers each app with its failure at once.
    const bool checked = std::any_of(events.begin(), events.end(), [](const Event& e) { return e.is<Event::Latest>(); });
    EXPECT_EQ(checked, c.checks);

    std::map<std::string, VersionTrack> file;
    for (auto& [id, track] : tovik_update::pins::Pins::load(*a.backend->versions_file()).tracks()) file[id] = track;
    for (const auto& [id, track] : after.versions) EXPECT_EQ(file[id], track) << id;
  }
}

// The window's thread hands the choices over and goes on; a burst of changes ends with the last one
// in the file.
TEST(Dispatch, ConfigureWritesTheVersionChoicesOnAWorkerAndTheLastOneStays) {
  Assembled a;
  // The test's thread stands in for the window's thread.
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::thread::id> writers;
  // Lets records of all levels through, so the sink sees the write message whatever level it is
  // logged at.
  base::log::set_filter([](base::log::Level, std::string_view) { return true; });
  base::log::set_sink([&](const base::log::Record& r) {
    if (!r.message.starts_with("version choices written")) return;
    // The sink runs on whichever thread logs, so the list needs the lock while workers may be
    // adding to it.
    std::lock_guard lock(mutex);
    writers.push_back(std::this_thread::get_id());
  });
  backend::BackendOptions options;
  for (int i = 0; i < 20; ++i) {
    options.versions.insert_or_assign("orvo", VersionTrack::Pinned{"1.0." + std::to_string(i)});
    a.backend->send(Command::Configure{options});
  }
  ASSERT_TRUE(base::thread::wait_for_detached(std::chrono::seconds(30)));
  // The sink holds references to locals of this test, so it is removed before they go. The wait
  // above also lets `writers` be read without the lock.
  base::log::set_sink({});
  base::log::set_filter({});
  // Asks for at least one write, not twenty, which leaves room for choices overtaken by a newer
  // one to be skipped.
  EXPECT_FALSE(writers.empty());
  for (const auto id : writers) EXPECT_NE(id, caller);
  const auto tracks = tovik_update::pins::Pins::load(*a.backend->versions_file()).tracks();
  EXPECT_THAT(tracks, testing::Contains(std::pair<std::string, VersionTrack>{"orvo", VersionTrack::Pinned{"1.0.19"}}));
}

// A shared file far larger than the launcher's choices still takes them; a file that can't be
// written tells the window, which shows the choice as made.
TEST(Dispatch, AChoiceThatCouldNotBeSavedReachesTheWindow) {
  std::string large = R"({"apps":{)";
  // Doubled braces are `fmt`'s escape for single ones, and the comma is left out before the first
  // entry. For i = 1 this adds `,"app-000001":{"Pinned":"v1.0.1"}`.
  for (int i = 0; i < 56'000; ++i) large += fmt::format(R"({}"app-{:06}":{{"Pinned":"v1.0.{}"}})", i ? "," : "", i, i);
  large += "}}";  // 1.9 MB compact: about 2.9 MB pretty
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool saved;
  };
  const Case cases[] = {
      {"a large shared file",
       [&](const fs::path& file) {
         fs::create_directories(file.parent_path());
         testsupport::write_file(file, large);
       },
       true},
      {"a file in its folder's place",
       [](const fs::path& file) {
         // A plain file where the folder belongs makes the write fail for any user, whereas a
         // read-only folder wouldn't stop root.
         fs::remove_all(file.parent_path());
         testsupport::write_file(file.parent_path(), "");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assembled a;
    const fs::path file = *a.backend->versions_file();
    c.prepare(file);
    backend::BackendOptions options;
    options.versions.insert_or_assign("orvo", VersionTrack::Nightly{});
    a.backend->send(Command::Configure{options});
    ASSERT_TRUE(base::thread::wait_for_detached(std::chrono::seconds(30)));
    const auto unsaved = backend_fixture::all_of<Event::ChoicesNotSaved>(a.take());
    if (c.saved) {
      EXPECT_TRUE(unsaved.empty());
      EXPECT_THAT(tovik_update::pins::Pins::load(file).tracks(),
                  testing::Contains(std::pair<std::string, VersionTrack>{"orvo", VersionTrack::Nightly{}}));
    } else {
      ASSERT_EQ(unsaved.size(), 1u);
      // Checks the text up to the colon and leaves the reason after it open.
      EXPECT_THAT(unsaved[0].text,
                  testing::StartsWith("Couldn't save the version choice where the apps' own updates read it: "));
    }
  }
}

// The kept downloads' file checks are a worker's: while one runs, Configure only hands the work
// over, and the worker reports what lies on disk then.
TEST(Dispatch, ConfigureReportsTheKeptDownloadsOnAWorker) {
  Assembled a;
  a.set_release("orvo", orvo_release(4));
  // Marks a worker as already running, so Configure leaves its work in `pending` and starts no
  // thread. The test can then choose when that work runs.
  a.shared().kept_to_report.with([](backend::Shared::Newest& n) { n.running = true; });
  a.backend->send(Command::Configure{backend::BackendOptions{}});
  a.backend->send(Command::Configure{backend::BackendOptions{}});
  fs::create_directories(a.paths().cache / "downloads");
  // The temporary stream closes at the end of the statement, so the four bytes are on disk before
  // the work runs. They match the size 4 of the release.
  std::ofstream(a.paths().cache / "downloads" / "orvo-1.2.0-windows-x64-portable.zip") << "four";
  for (const Event& e : a.take()) {
    EXPECT_FALSE(e.is<Event::Partial>() || e.is<Event::DownloadKept>()) << "reported on the window's thread";
  }
  // Clears the running mark and takes the work out in one step, leaving `pending` null.
  const auto work = a.shared().kept_to_report.with([](backend::Shared::Newest& n) {
    n.running = false;
    return std::exchange(n.pending, nullptr);
  });
  ASSERT_TRUE(work);
  // Runs the work on the test's own thread in the worker's place. The file appeared after both
  // Configure commands, so reporting it as kept shows that the disk is read now and not when the
  // commands were sent.
  work();
  const auto events = a.take();
  EXPECT_THAT(events, testing::Contains(Event{Event::DownloadKept{"orvo", true}}));
}

TEST(Dispatch, ReservedIsAcceptedAndDropped) {
  Assembled a;
  a.backend->send(Command::Reserved{"anything"});
  EXPECT_TRUE(a.take().empty());
}
