// The per-app release resolution over a scripted release source. Sections: the mapping of the
// source's answers · mirror mode · normal mode (asking GitHub, the feed's trust, tracks) · the
// launcher's own entry.
#include <mutex>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "zelvanor_launcher_native/self_update.hpp"

namespace {

using namespace backend_fixture;
using backend::Shared;
using backend::SweepInput;
using zelvanor_launcher_core::feed::Feed;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Release;
using zelvanor_launcher_native::source::Answer;
using zelvanor_launcher_native::source::AnswerRoute;

// The version is parsed from the tag rather than passed in, so a tag that is no version makes a
// release without one, a state the launcher test relies on.
Release rel(const std::string& tag, bool prerelease = false) {
  Release r;
  r.name = tag;
  r.tag = tag;
  r.version = zelvanor_launcher_core::version::parse(tag);
  r.prerelease = prerelease;
  return r;
}

// Answers as scripted per repository and records every call.
class RecordingSource final : public zelvanor_launcher_native::source::ReleaseSource {
 public:
  // A repository without an entry here gets a successful "no release" over the Api route, so a
  // test that scripts nothing still sees GitHub asked and answering.
  std::map<std::string, Answer> latest_answers;
  // An entry that holds an empty optional is different from no entry: it means the cache knows
  // that the repository has no release.
  std::map<std::string, std::optional<Release>> cache;  // absent: nothing cached
  std::map<std::string, std::string> tags;
  std::map<std::string, std::vector<Release>> lists;

  // The flag is ignored and the call is recorded first, so count() sees each request whatever the
  // answer turns out to be.
  Answer latest(std::string_view repo, bool) override {
    note("latest " + std::string(repo));
    const auto it = latest_answers.find(std::string(repo));
    return it != latest_answers.end() ? it->second : Answer{LatestRelease::NoRelease{}, AnswerRoute::Api};
  }
  base::Result<std::vector<Release>> versions(std::string_view repo) override {
    note("versions " + std::string(repo));
    const auto it = lists.find(std::string(repo));
    return it == lists.end() ? std::vector<Release>{} : it->second;
  }
  // The two optional levels must stay apart. Returning it->second wraps it once more, so an empty
  // inner value arrives as a filled outer one and only a missing entry gives nullopt.
  std::optional<std::optional<Release>> cached(std::string_view repo, bool) const override {
    note("cached " + std::string(repo));
    const auto it = cache.find(std::string(repo));
    if (it == cache.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> newest_tag(std::string_view repo) override {
    note("tag " + std::string(repo));
    const auto it = tags.find(std::string(repo));
    return it == tags.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // No test here runs under a rate limit.
  std::optional<std::int64_t> rate_limited_until() const override { return std::nullopt; }
  void save() override {}

  // Matches the whole recorded text, so the argument has to be the method's word, one space and
  // the repository, as note() receives it.
  std::size_t count(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
  }
  std::size_t total() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

 private:
  // Const, with mutable members behind it, because cached() is const and must be recorded too. The
  // lock keeps the list whole if calls come from several threads.
  void note(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

// Runs backend::sweep against the recording source and reads back its events, its answer kinds and
// the shared state. `shared`, `source` and `input` live for the whole test, so a later run() sees
// what an earlier one left, and loops over cases have to reset whatever would carry over.
class Sweep : public testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the environment would change which launcher releases count as newer.
    env.set("ZELVANOR_LAUNCHER_PRETEND_VERSION", std::nullopt);
    input.now = T0;
    input.source = source;
    input.paths = zelvanor_launcher_native::paths::Paths::under(dir.path());
  }

  // Call mirror_mode() first: the mirror is applied to the feed only if it is already set at this
  // point. A failed assertion leaves just this helper, not the calling test.
  void with_feed(const std::vector<FeedEntry>& entries, bool trusted = true) {
    input.feed = Feed::parse(feed_json(entries));
    ASSERT_TRUE(input.feed);
    if (input.mirror) input.feed = input.feed->with_mirror(*input.mirror);
    input.feed_trusted = trusted;
  }
  // The .invalid domain is reserved and never resolves, so nothing can be fetched from it by
  // accident.
  void mirror_mode() { input.mirror = "https://mirror.invalid/"; }

  // Overwrites `kinds` and takes the collected events out, so both describe this run alone.
  std::vector<Event> run() {
    kinds = backend::sweep(*shared, input);
    return shared->events.take();
  }
  // Returns a list rather than one event so that tests can tell silence about an app from a
  // duplicate answer.
  static std::vector<Event::Latest> latest_for(const std::vector<Event>& events, const std::string& app) {
    std::vector<Event::Latest> out;
    for (const auto& l : all_of<Event::Latest>(events))
      if (l.app == app) out.push_back(l);
    return out;
  }
  // Failed answers leave this false, while a definite "no release" sets it.
  bool answered(const std::string& app) const {
    return shared->answered.with([&](const auto& ids) { return ids.contains(app); });
  }
  std::optional<Release> stored(const std::string& app) const {
    return shared->releases.with([&](const auto& map) -> std::optional<Release> {
      const auto it = map.find(app);
      return it == map.end() ? std::nullopt : std::optional<Release>(it->second);
    });
  }

  testsupport::TempDir dir;
  testsupport::Env env;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>(nullptr, zelvanor_launcher_native::manifest::Manifest{},
                                                            zelvanor_launcher_native::feed_throttle::FeedThrottle{});
  std::shared_ptr<RecordingSource> source = std::make_shared<RecordingSource>();
  SweepInput input;
  // One entry for each app that got an answer plus one for the launcher, so a full sweep of the
  // four apps gives five.
  std::vector<AnswerKind> kinds;
};

// ---- mapping

TEST(AnswerMapping, RoutesCachedAnswersAndSummary) {
  EXPECT_EQ(backend::answer_kind(AnswerRoute::Feed), AnswerKind::Feed);
  EXPECT_EQ(backend::answer_kind(AnswerRoute::Api), AnswerKind::Api);
  EXPECT_EQ(backend::answer_kind(AnswerRoute::Pages), AnswerKind::Web);
  EXPECT_EQ(backend::answer_kind(AnswerRoute::Cache), AnswerKind::Held);

  // The three cache states stay distinct: nothing cached gives no answer, a cached absence gives
  // NoRelease, and a cached release gives Found.
  EXPECT_EQ(backend::cached_latest(std::nullopt), std::nullopt);
  EXPECT_EQ(backend::cached_latest(std::optional<Release>{}), LatestRelease{LatestRelease::NoRelease{}});
  EXPECT_EQ(backend::cached_latest(std::optional<Release>{rel("v1.0.0")}), LatestRelease{LatestRelease::Found{rel("v1.0.0")}});

  using K = AnswerKind;
  // The summary is the highest kind in the order Feed, Api, Web, Held, wherever it stands in the
  // list: Held comes first in one case and last in another and wins both times. An empty list
  // counts as Feed.
  const std::vector<std::pair<std::vector<K>, K>> cases = {
      {{}, K::Feed},
      {{K::Feed, K::Feed}, K::Feed},
      {{K::Feed, K::Api}, K::Api},
      {{K::Api, K::Web, K::Feed}, K::Web},
      {{K::Held, K::Web, K::Api}, K::Held},
      {{K::Web, K::Held}, K::Held},
  };
  for (const auto& [list, want] : cases) EXPECT_EQ(backend::summarise(list), want);
}

// ---- mirror mode

TEST_F(Sweep, MirrorModeTakesTheFeedThroughEachTrack) {
  struct Case {
    VersionTrack track;
    std::string tag;
    bool prerelease;
    bool stands;
  };
  // A stable track takes the feed's entry even when it is a prerelease, whereas a nightly track
  // refuses a release that isn't one: v1.0.0 turns into NoRelease for it.
  const std::vector<Case> cases = {
      {VersionTrack::Stable{}, "v1.0.0", false, true},
      {VersionTrack::Stable{}, "v1.1.0-nightly.3", true, true},
      {VersionTrack::Nightly{}, "v1.1.0-nightly.3", true, true},
      {VersionTrack::Nightly{}, "v1.0.0", false, false},
      {VersionTrack::Pinned{"v1.0.0"}, "v1.0.0", false, true},
  };
  mirror_mode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Without this reset the mark set by the previous case would satisfy the answered() check
    // below.
    shared->answered.set({});
    input.options.versions = {{"orvo", c.track}};
    // Old entries still speak for their app under a mirror.
    with_feed({{"orvo", c.tag, T0 - 5 * 86400, c.prerelease}, {"benlo", std::nullopt}});
    const auto events = run();

    const auto orvo = latest_for(events, "orvo");
    ASSERT_EQ(orvo.size(), 1u);
    EXPECT_EQ(orvo[0].source, AnswerSource::Feed);
    if (c.stands) {
      ASSERT_NE(found(orvo[0].latest), nullptr);
      EXPECT_EQ(found(orvo[0].latest)->tag, c.tag);
    } else {
      EXPECT_TRUE(orvo[0].latest.is<LatestRelease::NoRelease>());
    }
    // Holds for the refused release as well: the feed settled the question, even if with nothing
    // to install.
    EXPECT_TRUE(answered("orvo"));
    // Said to have none, or not listed: no release either way.
    for (const char* app : {"benlo", "castren"}) EXPECT_TRUE(latest_for(events, app).at(0).latest.is<LatestRelease::NoRelease>());
    // Four apps and the launcher, each settled by the feed.
    EXPECT_EQ(kinds, std::vector<AnswerKind>(5, AnswerKind::Feed));
  }
  // cached() is recorded too, so zero means that not even the source's cache was consulted.
  EXPECT_EQ(source->total(), 0u);
}

TEST_F(Sweep, MirrorModeFindsAPinnedTagItsFeedLacksOnGitHub) {
  Release old = rel("v0.9.0");
  old.assets.push_back({"orvo-0.9.0-windows-x64.msi", 1, "https://github.com/x", std::nullopt});
  // Both rounds pin a tag other than the feed's v1.0.0. v0.9.0 is in this list and is found;
  // v0.8.0 is in neither place, so GitHub's answer is NoRelease, which still counts as answered.
  source->lists[SUITE_REPO] = {rel("v1.0.0"), old};
  mirror_mode();
  struct Case {
    std::string pinned;
    std::optional<std::string> found;
  };
  for (const Case& c : {Case{"v0.9.0", "v0.9.0"}, Case{"v0.8.0", std::nullopt}}) {
    SCOPED_TRACE(c.pinned);
    input.options.versions = {{"orvo", VersionTrack::Pinned{c.pinned}}};
    with_feed({{"orvo", "v1.0.0"}, {"benlo", "v2.0.0"}});
    const auto events = run();
    const auto orvo = latest_for(events, "orvo").at(0);
    EXPECT_EQ(orvo.source, AnswerSource::GitHub);
    if (c.found) {
      ASSERT_NE(found(orvo.latest), nullptr);
      EXPECT_EQ(*found(orvo.latest), old);  // its assets as GitHub lists them, for the job
      EXPECT_EQ(stored("orvo"), old);
    } else {
      EXPECT_TRUE(orvo.latest.is<LatestRelease::NoRelease>());
    }
    EXPECT_TRUE(answered("orvo"));
    // The other entries stay with the mirror's feed.
    EXPECT_EQ(latest_for(events, "benlo").at(0).source, AnswerSource::Feed);
    std::vector<AnswerKind> sorted = kinds;
    // Sorting makes the check independent of the order in which the sweep reports its kinds: one
    // Api for orvo, and Feed for the three other apps and the launcher.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<AnswerKind>{AnswerKind::Feed, AnswerKind::Feed, AnswerKind::Feed, AnswerKind::Feed,
                                               AnswerKind::Api}));
  }
  // One list request per round, and the equal total shows that no other call was made for the
  // other apps or the launcher.
  EXPECT_EQ(source->count(std::string("versions ") + SUITE_REPO), 2u);
  EXPECT_EQ(source->total(), 2u);
}

TEST_F(Sweep, MirrorModeWithoutAFeedFailsEveryAppAndOffersNoLauncher) {
  mirror_mode();
  input.options.versions = {{"orvo", VersionTrack::Pinned{"v0.9.0"}}};  // GitHub isn't asked for it either
  const auto events = run();
  // Exactly four events, one failure per app, which leaves no room for a launcher offer.
  ASSERT_EQ(events.size(), 4u);
  for (const auto& l : all_of<Event::Latest>(events)) {
    EXPECT_EQ(l.latest, LatestRelease{LatestRelease::Failed{std::string(backend::MIRROR_SILENT)}});
    EXPECT_EQ(l.source, AnswerSource::Feed);
    EXPECT_FALSE(answered(l.app));
  }
  EXPECT_EQ(source->total(), 0u);
}

// ---- normal mode

TEST_F(Sweep, RecentAskServesTheCacheWithoutARequest) {
  // castren was asked 100 s ago, which is under the 300 s interval, so its answer may come only
  // from the cache. With nothing cached the sweep stays silent about it instead of reporting that
  // there is no release.
  input.ask_interval = 300;
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached);
    source->cache.clear();
    if (cached) source->cache[SUITE_REPO] = rel("v0.8.0");
    // Replaces the whole map, so the asks recorded in the previous round are forgotten and the
    // other apps are due again.
    shared->asked_at.set({{"castren", T0 - 100}});
    source->latest_answers[SUITE_REPO] = {LatestRelease::Found{rel("v0.9.0")}, AnswerRoute::Api};
    const auto events = run();

    const auto castren = latest_for(events, "castren");
    if (cached) {
      ASSERT_EQ(castren.size(), 1u);
      EXPECT_EQ(found(castren[0].latest)->tag, "v0.8.0");
      // A cached release still counts as GitHub's answer for the window.
      EXPECT_EQ(castren[0].source, AnswerSource::GitHub);
    } else {
      EXPECT_TRUE(castren.empty());
    }
    // The other apps and the launcher asked GitHub; castren added no kind.
    EXPECT_EQ(kinds, std::vector<AnswerKind>(4, AnswerKind::Api));
    EXPECT_EQ(found(latest_for(events, "orvo").at(0).latest)->tag, "v0.9.0");
    // An ask 300 s old is due again.
    shared->asked_at.set({{"castren", T0 - 300}});
    EXPECT_EQ(found(latest_for(run(), "castren").at(0).latest)->tag, "v0.9.0");
  }
}

TEST_F(Sweep, ForcedChecksAskGitHubEveryTime) {
  input.force = true;
  input.ask_interval = 3600;
  run();
  run();
  // Two runs of four apps that share one repository: requests are made per app, not once per
  // repository. The launcher adds one per run.
  EXPECT_EQ(source->count(std::string("latest ") + SUITE_REPO), 8u);
  EXPECT_EQ(source->count(std::string("latest ") + LAUNCHER_REPO), 2u);
  // An unforced check right after asks nobody.
  input.force = false;
  // `now` hasn't moved, so the last asks are 0 s old against an interval of 3600 s.
  run();
  EXPECT_EQ(source->count(std::string("latest ") + SUITE_REPO), 8u);
}

TEST_F(Sweep, ForcedCheckAsksGitHubWhenTheRedirectNamesANewerVersion) {
  struct Case {
    std::optional<std::string> feed_tag;  // none: the feed says no release is published
    std::optional<std::string> redirect;
    bool asks;
  };
  // Only a redirect tag that parses and is higher than the feed's makes the sweep ask. Equal,
  // lower, unparsable and missing tags leave the feed standing, and against a feed without a
  // release v1.0.0 already counts as newer.
  const std::vector<Case> cases = {
      {"v1.2.0", "v1.3.0", true},
      {"v1.2.0", "v1.2.0", false},
      {"v1.2.0", "v1.1.0", false},
      {"v1.2.0", "nightly", false},
      {"v1.2.0", std::nullopt, false},
      {std::nullopt, "v1.0.0", true},
  };
  input.force = true;
  source->latest_answers[SUITE_REPO] = {LatestRelease::Found{rel("v1.3.0")}, AnswerRoute::Api};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect.value_or("-"));
    // A tag left from the previous case would otherwise answer for the case without a redirect.
    source->tags.clear();
    if (c.redirect) source->tags[SUITE_REPO] = *c.redirect;
    with_feed({{"orvo", c.feed_tag}});
    const auto orvo = latest_for(run(), "orvo").at(0);
    EXPECT_EQ(orvo.source, c.asks ? AnswerSource::GitHub : AnswerSource::Feed);
    if (c.asks) {
      // The redirect decides only whether to ask. In the last case it names v1.0.0, yet the result
      // is v1.3.0, because the release itself comes from latest().
      EXPECT_EQ(found(orvo.latest)->tag, "v1.3.0");
    }
  }
}

TEST_F(Sweep, TrustedFeedStandsForStableAppsAndUntrustedAsksGitHub) {
  source->latest_answers[SUITE_REPO] = {LatestRelease::Found{rel("v2.0.0")}, AnswerRoute::Api};
  with_feed(all_entries("v1.0.0"), true);
  auto events = run();
  // The feed's older v1.0.0 stands although GitHub has v2.0.0, which shows that a trusted feed
  // isn't cross-checked in an unforced sweep.
  for (const auto& app : APPS) EXPECT_EQ(latest_for(events, app).at(0).source, AnswerSource::Feed);
  EXPECT_EQ(source->count(std::string("latest ") + SUITE_REPO), 0u);

  // The same entries without trust: each app now goes to GitHub, and the release found there is
  // what gets stored.
  with_feed(all_entries("v1.0.0"), false);
  events = run();
  for (const auto& app : APPS) {
    EXPECT_EQ(latest_for(events, app).at(0).source, AnswerSource::GitHub);
    EXPECT_EQ(stored(app)->tag, "v2.0.0");
  }
}

TEST_F(Sweep, PinnedAndNightlyTracksAreChosenFromGitHubsList) {
  Release nightly = rel("v1.1.0-nightly.1", true);
  nightly.assets.push_back({"benlo-1.1.0-nightly.1-windows-x64.msi", 1, "https://github.com/x", std::string(64, 'a')});
  source->lists[SUITE_REPO] = {rel("v1.0.0"), nightly, rel("v0.5.0")};
  input.options.versions = {{"wefta", VersionTrack::Pinned{"v0.5.0"}}, {"benlo", VersionTrack::Nightly{}}};
  // The feed is trusted and lists v1.0.0 for every app, so the two tracked apps show that a pin or
  // a nightly track bypasses it.
  with_feed(all_entries("v1.0.0"), true);
  const auto events = run();
  const auto wefta = latest_for(events, "wefta").at(0);
  EXPECT_EQ(found(wefta.latest)->tag, "v0.5.0");
  EXPECT_EQ(wefta.source, AnswerSource::GitHub);
  EXPECT_EQ(found(latest_for(events, "benlo").at(0).latest)->tag, "v1.1.0-nightly.1");
  // One list request for each of the two tracked apps; the list isn't shared between them.
  EXPECT_EQ(source->count(std::string("versions ") + SUITE_REPO), 2u);
}

TEST_F(Sweep, GitHubFailureReachesTheWindowAndKeepsTheKnownRelease) {
  // A release known from before, to show that a failed check neither removes nor replaces it.
  shared->releases.set({{"orvo", rel("v0.7.0")}});
  source->latest_answers[SUITE_REPO] = {LatestRelease::Failed{"GitHub answered HTTP 500"}, AnswerRoute::Cache};
  const auto events = run();
  const auto orvo = latest_for(events, "orvo").at(0);
  EXPECT_EQ(orvo.latest, LatestRelease{LatestRelease::Failed{"GitHub answered HTTP 500"}});
  EXPECT_EQ(orvo.source, AnswerSource::GitHub);
  EXPECT_EQ(stored("orvo")->tag, "v0.7.0");
  EXPECT_FALSE(answered("orvo"));
  // The launcher's repository isn't scripted and answers over Api, but the failed apps came by the
  // Cache route, and Held outranks the rest.
  EXPECT_EQ(backend::summarise(kinds), AnswerKind::Held);
}

// ---- the launcher's own entry

TEST_F(Sweep, OnlyANewerLauncherReleaseIsOffered) {
  struct Case {
    std::string tag;
    bool just_updated;
    bool offered;
  };
  // Being offered takes a parsable version above the running one, and no note that this very tag
  // was just installed. The offered case comes last because it fills slots in `shared` that the
  // other cases expect to be empty.
  const std::vector<Case> cases = {
      {"v0.14.0", false, false},
      {"v0.13.2", false, false},
      {"latest", false, false},  // no version
      {"v0.15.0-beta.1", true, false},
      {"v0.15.0-beta.1", false, true},
  };
  input.force = true;  // every round asks GitHub again
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The fourth case writes this file for the same tag as the fifth and would suppress its offer.
    std::filesystem::remove(input.paths.data / "self-update.txt");
    // The note is the tag on one line and the Unix time on the next, taken from the real clock
    // rather than from T0.
    if (c.just_updated)
      dir.write("data/self-update.txt",
                fmt::format("{}\n{}\n", c.tag, zelvanor_launcher_core::clock::Clock::unix_seconds()));
    source->latest_answers[LAUNCHER_REPO] = {LatestRelease::Found{rel(c.tag)}, AnswerRoute::Api};
    const auto events = run();
    // The launcher never appears among the app answers; it has an event of its own.
    EXPECT_TRUE(latest_for(events, "zelvanor-launcher").empty());
    const auto offers = all_of<Event::LauncherRelease>(events);
    ASSERT_EQ(offers.size(), c.offered ? 1u : 0u);
    if (c.offered) {
      EXPECT_EQ(offers[0].release.tag, c.tag);
      EXPECT_EQ(shared->launcher_release.copy()->tag, c.tag);
      EXPECT_NE(shared->launcher_install.filled(), nullptr);
    } else {
      EXPECT_EQ(shared->launcher_release.copy(), std::nullopt);
      EXPECT_EQ(shared->launcher_install.filled(), nullptr);
    }
  }
  // The running version may be pretended.
  env.set("ZELVANOR_LAUNCHER_PRETEND_VERSION", "0.16.0");
  // Clears the last offer. The source still answers v0.15.0-beta.1 and no note exists, so only the
  // pretended 0.16.0 can hold the offer back.
  shared->launcher_release.set(std::nullopt);
  EXPECT_TRUE(all_of<Event::LauncherRelease>(run()).empty());
}

}  // namespace
