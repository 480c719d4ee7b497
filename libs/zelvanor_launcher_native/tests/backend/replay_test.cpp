// What the backend reports from the machine alone. Sections: the saved feed · the start-up
// replay · detection runs.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "tovik_update/detect.hpp"
#include "tovik_update/registry.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/source.hpp"

namespace {

using namespace backend_fixture;
namespace fs = std::filesystem;
namespace registry = tovik_update::registry;
namespace zlog = base::log;
using zelvanor_launcher_core::release::Release;

// A release cache holding the suite repository's v0.8.0, as GitHub's source writes it.
void write_cache(Harness& h, const std::string& tag) {
  // Uses the harness's cache path and clock, so that the backend started later finds this very
  // file and judges its age on the same time.
  zelvanor_launcher_native::source::GitHubSource source(http::Http(http::Http::Options{}), h.paths().release_cache(),
                                                         {h.gh.api_base(), h.gh.web_origin(), h.clock.clock()});
  h.gh.set_latest(SUITE_REPO, fakegithub::ApiReply::ok(h.gh.release_json(SUITE_REPO, tag)));
  // Stops the helper if the fetch failed, before a cache without the release is saved.
  ASSERT_NE(found(source.latest(SUITE_REPO, false).latest), nullptr);
  source.save();
  // The fetch above went to the fake server as well. Counting starts again here, so a test can
  // claim that the backend itself sent no request.
  h.gh.reset_counters();
}

// ---- the saved feed

TEST(LoadFeed, ReadsOnlyAWholeFeedDocument) {
  // Whatever isn't a whole, valid feed gives no value: a missing file, cut-off JSON, a byte-order
  // mark, bytes that aren't UTF-8, or a folder of that name.
  testsupport::TempDir dir;
  EXPECT_EQ(backend::load_feed(dir.path()), std::nullopt);  // missing
  const std::vector<std::pair<std::string, bool>> cases = {
      {feed_json(all_entries("v1.0.0")), true},
      {"{\"release_info\": ", false},
      {"\xEF\xBB\xBF" + feed_json(all_entries("v1.0.0")), false},  // byte-order mark
      {std::string("{\"release_info\":{\"apps\":{}},\"x\":\"\xff\"}"), false},  // not UTF-8
  };
  for (const auto& [text, reads] : cases) {
    dir.write("feed.json", text);
    EXPECT_EQ(backend::load_feed(dir.path()).has_value(), reads) << text.substr(0, 20);
  }
  fs::remove(dir / "feed.json");
  fs::create_directory(dir / "feed.json");
  EXPECT_EQ(backend::load_feed(dir.path()), std::nullopt);
}

// ---- the start-up replay

TEST(Replay, OldSavedFeedAndCacheShowReleasesBeforeAnyRequest) {
  Harness h;
  // The cache has to be on disk before the backend starts, as the replay has nothing else to take
  // Benlo's and Castren's releases from.
  write_cache(h, "v0.8.0");
  // Orvo's entry is fresh; Benlo's is two days old, so the cache speaks for it; Castren has no
  // entry; Wefta has none published.
  h.dir.write("cache/feed.json", feed_json({{"orvo", "v1.0.0", T0 - 600},
                                            {"benlo", "v0.9.0", T0 - 2 * 86400},
                                            {"wefta", std::nullopt, T0 - 600}},
                                           "Saved"));
  h.start().replay_cache();
  // One poll is enough: the replay has queued its events by the time it returns.
  const auto events = h.backend->poll();

  // Four answers, one for each app, and then the feed's announcements.
  ASSERT_EQ(events.size(), 5u);
  // In catalog order, with the source that spoke for the app. Orvo's entry is 600 seconds old and
  // is used; Benlo's, at 2 × 86,400 seconds, gives way to the cached v0.8.0.
  const std::vector<std::tuple<std::string, std::optional<std::string>, AnswerSource>> want = {
      {"orvo", "v1.0.0", AnswerSource::Feed},
      {"benlo", "v0.8.0", AnswerSource::GitHub},
      {"castren", "v0.8.0", AnswerSource::GitHub},
      {"wefta", std::nullopt, AnswerSource::Feed},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& [app, tag, source] = want[i];
    const auto* l = events[i].get_if<Event::Latest>();
    ASSERT_NE(l, nullptr) << i;
    EXPECT_EQ(l->app, app);
    EXPECT_EQ(l->source, source) << app;
    if (tag) {
      ASSERT_NE(found(l->latest), nullptr) << app;
      EXPECT_EQ(found(l->latest)->tag, *tag);
    } else {
      // A fresh entry without a version is an answer too. Wefta is reported as having no release,
      // and the cache's v0.8.0 isn't used for it.
      EXPECT_TRUE(l->latest.is<LatestRelease::NoRelease>());
    }
  }
  const auto* notices = events[4].get_if<Event::Notices>();
  ASSERT_NE(notices, nullptr);
  EXPECT_EQ(notices->announcements.at(0).title, "Saved");

  const auto releases = h.backend->shared()->releases.copy();
  // Wefta's answer carries no release to install, so it has no place in the map.
  EXPECT_EQ(releases.size(), 3u);
  EXPECT_FALSE(releases.contains("wefta"));
  EXPECT_EQ(releases.at("benlo").tag, "v0.8.0");
  EXPECT_EQ(h.github_requests(), 0u);
  EXPECT_EQ(h.feed_requests(), 0u);
  // The check's bookkeeping is untouched.
  EXPECT_TRUE(h.backend->shared()->answered.copy().empty());
  EXPECT_TRUE(h.backend->shared()->asked_at.copy().empty());
}

TEST(Replay, UnreadableOrMissingFeedFallsBackOnTheCacheSilently) {
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached);
    Harness h;
    if (cached) write_cache(h, "v0.8.0");
    h.dir.write("cache/feed.json", "{not json");
    zlog::Capture logs;
    h.start().replay_cache();
    const auto events = h.backend->poll();
    // With a cache, all four apps are answered from it. Without one nothing is sent at all, not
    // even a "no release", since nothing is known.
    EXPECT_EQ(events.size(), cached ? 4u : 0u);
    for (const auto& l : all_of<Event::Latest>(events)) EXPECT_EQ(l.source, AnswerSource::GitHub);
    EXPECT_TRUE(all_of<Event::Notices>(events).empty());
    // The start-up has something to fall back on, so a broken feed file isn't worth a warning.
    EXPECT_TRUE(logs.messages(zlog::Level::Warn).empty());
  }
}

// ---- detection runs

class DetectionRun : public testing::Test {
 protected:
  void SetUp() override {
    // Points the registry at a JSON file in the test's folder, so that detection never sees the
    // programs of the real machine.
    registry::set_location(h.dir / "registry.json");
    // Without these variables, detection has no real program folders to look in.
    for (const char* v : {"LOCALAPPDATA", "ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) h.env.set(v, std::nullopt);
  }
  // The location is global to the process, so it has to be put back for the tests that follow.
  void TearDown() override { registry::set_location(std::nullopt); }

  // Through the last kept-download report.
  std::vector<Event> run() {
    // Detection runs on a worker, so its events have to be waited for.
    h.backend->detect_all();
    int kept = 0;
    // Each of the four apps ends with one `DownloadKept`, so the fourth marks the end of the run.
    // Stopping any earlier would cut off reports that the tests count.
    return h.until([&](const Event& e) { return e.is<Event::DownloadKept>() && ++kept == 4; });
  }

  Harness h;
};

TEST_F(DetectionRun, ReportsEveryAppInCatalogOrder) {
  // Orvo: a launcher install still on disk; Benlo: a Windows Installer registration; Castren: a
  // record whose folder was deleted outside the launcher; Wefta: nothing.
  const fs::path orvo_exe = h.dir.write("apps/Orvo/orvo.exe", "MZ");
  const std::string key = std::string(tovik_update::detect::UNINSTALL_KEY) + "\\{3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05}";
  // The three values together make the entry count as Benlo: its name, the publisher and the
  // version that detection reports.
  ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "DisplayName", registry::sz("Benlo")));
  ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "Publisher", registry::sz("Zelvanor")));
  ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "DisplayVersion", registry::sz("2.0.0")));

  auto& b = h.start();
  // Writes the records straight into the shared manifest. Castren's path is never created on disk,
  // so its record points to nothing.
  b.shared()->manifest.with([&](auto& m) {
    m.apps["orvo"].path = orvo_exe;
    m.apps["orvo"].version = "1.0.0";
    m.apps["castren"].path = h.dir / "apps" / "Castren" / "castren.exe";
  });
  // Castren starts out as installed from an earlier run, so the test shows that a run also clears
  // what is gone.
  zelvanor_launcher_core::status::Installed earlier;
  earlier.location = "gone";
  b.shared()->installed.set({{"castren", earlier}});

  // Stale downloads go; a fresh one stays.
  const fs::path old_part = h.dir.write("cache/downloads/orvo.zip.10.part", "x");
  const fs::path fresh = h.dir.write("cache/downloads/benlo.msi", "x");
  // Sets the file's time back by 31 days, long enough for the run to delete it as stale.
  fs::last_write_time(old_part, fs::file_time_type::clock::now() - std::chrono::hours(24 * 31));

  const auto events = run();
  const auto installed = all_of<Event::Installed>(events);
  // 4 detections, then 4 apps × 2 events (`Partial` and `DownloadKept`), which makes 12.
  ASSERT_EQ(installed.size(), 4u);
  // The four detections first, then the kept-download reports.
  ASSERT_EQ(events.size(), 12u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(events[i].is<Event::Installed>());
  EXPECT_EQ(kept_reports(events), kept_reports_for_all());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(installed[i].app, APPS[i]);
  ASSERT_TRUE(installed[0].installed);
  EXPECT_EQ(installed[0].installed->version, zelvanor_launcher_core::version::parse("1.0.0"));
  ASSERT_TRUE(installed[1].installed);
  EXPECT_EQ(installed[1].installed->version, zelvanor_launcher_core::version::parse("2.0.0"));
  // The record alone isn't enough: with its program missing, Castren is reported as not installed.
  EXPECT_FALSE(installed[2].installed);
  EXPECT_FALSE(installed[3].installed);

  EXPECT_TRUE(b.installed("orvo"));
  EXPECT_TRUE(b.installed("benlo"));
  EXPECT_FALSE(b.installed("castren"));
  EXPECT_FALSE(fs::exists(old_part));
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(DetectionRun, RequestDuringARunIsDropped) {
  auto& b = h.start();
  {
    // Takes the detection worker's place for this block, which to the backend looks like a run
    // that is still going on.
    auto running = backend::BusyGuard::claim(b.shared(), backend::Worker::Detect);
    ASSERT_TRUE(running);
    b.detect_all();
    // Gives a worker that was started by mistake the time to send something before the poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(b.poll().empty());
  }
  // The claim ended with the block, so a new request is accepted and reports all four apps.
  EXPECT_EQ(all_of<Event::Installed>(run()).size(), 4u);
}

}  // namespace
