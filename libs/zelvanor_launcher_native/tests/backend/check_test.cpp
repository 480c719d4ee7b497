// The update check through the backend, against a scripted feed server and a fake GitHub.
// Sections: starting a check · mirror mode · normal mode (requests, back-off, trust) · GitHub's
// rate limit in the summary.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "testserver/tls_front.hpp"
#include "base/log.hpp"

namespace {

using namespace backend_fixture;
using fakegithub::ApiReply;
using testserver::Reply;
namespace zlog = base::log;

// What normal mode asks the feed server for; mirror mode asks for release_info.json under its own
// base instead.
constexpr const char* FEED_PATH = "/v1/tovik_apps/release_info";

// GitHub answers v0.9.0 for the suite and has nothing for the launcher.
void script_github(fakegithub::FakeGitHub& gh) {
  // The tag differs from the feed's usual v1.0.0, so a test can tell from it who answered.
  gh.set_latest(SUITE_REPO, ApiReply::ok(gh.release_json(SUITE_REPO, "v0.9.0")));
  gh.set_latest(LAUNCHER_REPO, ApiReply::status_only(404));
}

// Replaces the whole script, also in mid-test. One reply can serve several requests: the
// saved-copy test gives a single 500 and counts three.
void serve(Harness& h, std::vector<Reply> replies) { h.feed.set_handler(testserver::script(std::move(replies))); }

Reply feed_reply(const std::string& text) { return Reply::text(200, text, {{"Content-Type", "application/json"}}); }

// ---- starting a check

TEST(Check, WithoutHttpsEveryAppFailsAndNoCheckStarts) {
  // Built by hand because the harness's own start supplies a client that works.
  Harness h;
  NativeBackend::Parts parts;
  parts.http = [] { return base::Result<http::Http>(base::fail("no TLS")); };
  parts.clock = h.clock.clock();
  h.backend = NativeBackend::create(h.paths(), [] {}, std::move(parts));
  h.backend->check(true);
  // Polled without waiting: no worker was started, so the failures are already queued when the
  // check returns.
  const auto events = h.backend->poll();
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i], Event(Event::Latest{APPS[i], LatestRelease::Failed{std::string(backend::CHECK_WITHOUT_HTTPS)},
                                             AnswerSource::GitHub}));
  }
  EXPECT_FALSE(h.checking());
}

TEST(Check, UnforcedChecksAreSpacedAndOneRunsAtATime) {
  Harness h;
  script_github(h.gh);
  serve(h, {feed_reply(feed_json(all_entries("v1.0.0")))});
  h.start();
  h.check(false);

  // One second short of the 240 s between unforced checks, so this call leaves neither a busy flag
  // nor an event.
  h.clock.advance(std::chrono::seconds(239));
  h.backend->check(false);
  EXPECT_FALSE(h.checking());
  EXPECT_TRUE(h.backend->poll().empty());

  // Completes the 240 s, and the same unforced call now runs.
  h.clock.advance(std::chrono::seconds(1));
  const auto second = h.check(false);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.front(), Event(Event::CheckStarted{}));

  // A forced check runs at once (once the feed's minute has passed); a second one while it runs
  // is dropped.
  h.clock.advance(std::chrono::seconds(61));
  Reply slow = feed_reply(feed_json(all_entries("v1.0.0")));
  // Keeps the forced check busy for 300 ms, so that the calls right after it find it still
  // running.
  slow.head_delay = std::chrono::milliseconds(300);
  serve(h, {slow});
  h.backend->check(true);
  h.backend->check(true);
  h.backend->check(false);
  const auto third = h.check(false);  // also dropped: waits for the running one
  EXPECT_EQ(all_of<Event::CheckStarted>(third).size(), 1u);
  EXPECT_EQ(all_of<Event::CheckFinished>(third).size(), 1u);
  EXPECT_TRUE(h.backend->poll().empty());
  // One request each for the first, the second and the forced check; the dropped calls added none.
  EXPECT_EQ(h.feed_requests(), 3u);

  // The clock moved back: the last check lies ahead, so unforced checks wait.
  const auto last = *h.backend->shared()->last_check.copy();
  h.backend->shared()->last_check.set(last + 1000);
  h.backend->check(false);
  EXPECT_FALSE(h.checking());
}

// A source with nothing to say whose cache cannot be saved.
class FailingSave final : public zelvanor_launcher_native::source::ReleaseSource {
 public:
  using Answer = zelvanor_launcher_native::source::Answer;
  // Answers without a release, so the check gets past its questions and the failure comes from the
  // save.
  Answer latest(std::string_view, bool) override { return {LatestRelease::NoRelease{}, zelvanor_launcher_native::source::AnswerRoute::Api}; }
  base::Result<std::vector<zelvanor_launcher_core::release::Release>> versions(std::string_view) override {
    return std::vector<zelvanor_launcher_core::release::Release>{};
  }
  std::optional<std::optional<zelvanor_launcher_core::release::Release>> cached(std::string_view, bool) const override {
    return std::nullopt;
  }
  std::optional<std::string> newest_tag(std::string_view) override { return std::nullopt; }
  std::optional<std::int64_t> rate_limited_until() const override { return std::nullopt; }
  // Thrown on the check's worker thread, where it has to end in a closing event and not in a dead
  // process.
  void save() override { throw std::runtime_error("disk on fire"); }
};

TEST(Check, AFailingWorkerStillClosesTheCheck) {
  Harness h;
  // Set before the start, which hands it over in place of the GitHub source.
  h.source = std::make_shared<FailingSave>();
  serve(h, {Reply::text(500, "oops")});
  h.start();
  zlog::Capture logs;
  // The second round proves that the failed worker gave back its busy flag; otherwise this check
  // would be dropped and the wait for its end would run into the 60 s limit.
  for (int round = 0; round < 2; ++round) {
    h.clock.advance(std::chrono::hours(1));
    const auto events = h.check(true);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), Event(Event::CheckStarted{}));
    ASSERT_TRUE(events.back().is<Event::CheckFinished>());
    // A check cut off by an exception still closes, and reports its answers as held.
    EXPECT_EQ(events.back().get_if<Event::CheckFinished>()->answers, AnswerKind::Held);
  }
  EXPECT_TRUE(logs.contains(zlog::Level::Error, "disk on fire"));
}

// ---- mirror mode

TEST(Check, MirrorModeAnswersFromTheFeedAlone) {
  // Names under .invalid never resolve, so the feed is reached through the loopback address set in
  // the variable below.
  Harness h("https://mirror.invalid/tovik");
  h.env.set(std::string(backend::FEED_URL_VARIABLE), h.feed.url("/release_info.json"));
  script_github(h.gh);
  serve(h, {feed_reply(feed_json(all_entries("v1.0.0")))});
  h.start();
  const auto events = h.check(false);

  // Guards the fixed positions used below. A full run has 16 events: the start, the notices, four
  // apps, the launcher, eight kept-download reports and the end.
  ASSERT_GE(events.size(), 8u);
  EXPECT_EQ(events.front(), Event(Event::CheckStarted{}));
  const auto* notices = events[1].get_if<Event::Notices>();
  ASSERT_NE(notices, nullptr);
  ASSERT_EQ(notices->announcements.size(), 1u);
  EXPECT_EQ(notices->announcements[0].title, "News");
  const auto latest = all_of<Event::Latest>(events);
  ASSERT_EQ(latest.size(), 4u);
  for (const auto& l : latest) {
    EXPECT_EQ(l.source, AnswerSource::Feed);
    ASSERT_NE(found(l.latest), nullptr) << l.app;
    EXPECT_EQ(found(l.latest)->tag, "v1.0.0");
  }
  const auto offers = all_of<Event::LauncherRelease>(events);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].release.tag, "v1.0.0");
  // The kept-download reports come last but for the closing event.
  EXPECT_EQ(kept_reports(events), kept_reports_for_all());
  EXPECT_TRUE(events[events.size() - 2].is<Event::DownloadKept>());
  EXPECT_EQ(events.back(), Event(Event::CheckFinished{h.clock.unix_now(), std::nullopt, AnswerKind::Feed}));

  // GitHub was scripted with v0.9.0 but isn't asked, neither for the suite nor for the launcher.
  EXPECT_EQ(h.github_requests(), 0u);
  ASSERT_EQ(h.feed_requests(), 1u);
  EXPECT_EQ(h.feed.requests()[0].path(), "/release_info.json");
  // A mirror's answer is not saved, unlike the feed's answer in normal mode.
  EXPECT_FALSE(std::filesystem::exists(h.paths().cache / "feed.json"));
  EXPECT_TRUE(h.backend->shared()->all_answered.load());
  // The feed has five entries; the launcher's goes out as an event of its own and isn't counted
  // among the four apps.
  EXPECT_EQ(h.backend->shared()->releases.copy().size(), 4u);
}

TEST(Check, MirrorModeWithoutAnAnswerFailsEveryAppAfterOneRequest) {
  // Covers a server that is down and one that answers 200 with text that can't be read; the log
  // line checked at the end differs between them.
  for (Reply reply : {Reply::text(503, "down"), feed_reply("not a feed")}) {
    SCOPED_TRACE(reply.status);
    Harness h("https://mirror.invalid/");
    h.env.set(std::string(backend::FEED_URL_VARIABLE), h.feed.url("/release_info.json"));
    serve(h, {reply});
    h.start();
    zlog::Capture logs;
    const auto events = h.check(true);
    const auto latest = all_of<Event::Latest>(events);
    ASSERT_EQ(latest.size(), 4u);
    for (const auto& l : latest)
      EXPECT_EQ(l.latest, LatestRelease{LatestRelease::Failed{std::string(backend::MIRROR_SILENT)}});
    EXPECT_TRUE(all_of<Event::LauncherRelease>(events).empty());
    EXPECT_TRUE(all_of<Event::Notices>(events).empty());
    EXPECT_EQ(h.feed_requests(), 1u);
    EXPECT_EQ(h.github_requests(), 0u);
    // This counter decides in normal mode how long a saved copy is trusted; a silent mirror leaves
    // it alone.
    EXPECT_EQ(h.backend->shared()->feed_failures.copy(), 0u);
    EXPECT_TRUE(logs.contains(zlog::Level::Warn, reply.status == 503 ? "local mirror unavailable: " : "is unreadable"));
  }
}

TEST(Check, MirrorModeOverHttpsTrustsOnlyTheGivenAuthority) {
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    Harness h("https://mirror.zelvanor.test/tovik/");
    // Not loopback: ignored, the mirror's own address is asked.
    h.env.set(std::string(backend::FEED_URL_VARIABLE), "http://example.com/release_info.json");
    serve(h, {feed_reply(feed_json(all_entries("v1.0.0")))});
    // Puts TLS with a certificate for the mirror's name in front of the plain feed server.
    testserver::TlsFront front(h.feed.port(), {"mirror.zelvanor.test"});
    // Carries the same host name under another authority, so that in the second round trust alone
    // makes the difference.
    testserver::TestCertificates other({"mirror.zelvanor.test"});
    h.start([&] {
      http::Http::Options o;
      // The front serves the same certificate in both rounds; what changes is the authority the
      // client is told to trust.
      o.trust_file = trusted ? front.trust_file() : other.trust_file();
      o.resolve = front.resolve();
      return o;
    });
    const auto events = h.check(false);

    for (const auto& l : all_of<Event::Latest>(events)) {
      if (trusted) {
        ASSERT_NE(found(l.latest), nullptr) << l.app;
        EXPECT_EQ(found(l.latest)->tag, "v1.0.0");
      } else {
        EXPECT_EQ(l.latest, LatestRelease{LatestRelease::Failed{std::string(backend::MIRROR_SILENT)}});
      }
    }
    EXPECT_EQ(all_of<Event::Latest>(events).size(), 4u);
    EXPECT_EQ(all_of<Event::LauncherRelease>(events).size(), trusted ? 1u : 0u);
    // In mirror mode the check closes as answered by the feed even when the handshake failed.
    EXPECT_EQ(events.back().get_if<Event::CheckFinished>()->answers, AnswerKind::Feed);
    // Without trust the connection ends in the handshake, so no request gets through to the feed
    // server.
    ASSERT_EQ(h.feed_requests(), trusted ? 1u : 0u);
    if (trusted) {
      // The file name is appended to the mirror's base path, /tovik/, and the address in the
      // variable has no part in it.
      EXPECT_EQ(h.feed.requests()[0].path(), "/tovik/release_info.json");
    }
    EXPECT_EQ(front.failed_handshakes(), trusted ? 0u : 1u);
    EXPECT_EQ(h.github_requests(), 0u);
  }
}

TEST(Check, BuiltInMirrorMustBeAnHttpsBase) {
  zlog::Capture logs;
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" https://m.example/feed \n", "https://m.example/feed/"},
      {"https://m.example/", "https://m.example/"},
      {"", std::nullopt},
      {"http://m.example/", std::nullopt},
      {"https://m.example/?x=1", std::nullopt},
      {"https://m.example/#top", std::nullopt},
      {"https://m.example\\feed/", std::nullopt},
  };
  // The first case shows the clean-up: the blanks and the line break around the address are cut
  // and the missing final slash is added, which lets a file name be appended.
  for (const auto& [value, want] : cases) EXPECT_EQ(backend::usable_mirror(value), want) << value;
  // One warning each for the plain http address, the query, the fragment and the backslash.
  EXPECT_EQ(logs.messages(zlog::Level::Warn).size(), 4u);
  EXPECT_TRUE(logs.contains(zlog::Level::Warn, "ignoring the built-in mirror http://m.example/: it must be an https:// base URL"));
}

// ---- normal mode

TEST(Check, FreshInstallMakesOneFeedRequestThenAsksGitHub) {
  // A server error and a 200 whose JSON breaks off count alike: one request, nothing saved and one
  // failure.
  for (Reply reply : {Reply::text(500, "oops"), feed_reply("{\"release_info\": [")}) {
    SCOPED_TRACE(reply.status);
    Harness h;
    script_github(h.gh);
    serve(h, {reply});
    h.start();
    const auto events = h.check(false);
    // With no saved copy there are no retries; the test with a saved copy makes three requests.
    EXPECT_EQ(h.feed_requests(), 1u);
    EXPECT_EQ(h.feed.requests()[0].path(), FEED_PATH);
    EXPECT_FALSE(std::filesystem::exists(h.paths().cache / "feed.json"));
    EXPECT_TRUE(all_of<Event::Notices>(events).empty());
    for (const auto& l : all_of<Event::Latest>(events)) {
      EXPECT_EQ(l.source, AnswerSource::GitHub);
      EXPECT_EQ(found(l.latest)->tag, "v0.9.0");
    }
    EXPECT_EQ(events.back().get_if<Event::CheckFinished>()->answers, AnswerKind::Api);
    EXPECT_EQ(h.backend->shared()->feed_failures.copy(), 1u);
  }
}

TEST(Check, AnsweredFeedIsSavedAsSentAndStandsForTheApps) {
  Harness h;
  script_github(h.gh);
  const std::string text = feed_json(all_entries("v1.0.0"));
  serve(h, {feed_reply(text)});
  h.start();
  const auto events = h.check(false);
  // The file holds the reply byte for byte, not a document written anew from the parsed values.
  EXPECT_EQ(testsupport::read_file(h.paths().cache / "feed.json"), text);
  for (const auto& l : all_of<Event::Latest>(events)) EXPECT_EQ(l.source, AnswerSource::Feed);
  EXPECT_EQ(h.github_requests(), 0u);
  EXPECT_EQ(all_of<Event::Notices>(events).size(), 1u);
  EXPECT_EQ(h.backend->shared()->feed_answered_at.copy(), h.clock.unix_now());
  // A good answer leaves no back-off behind for the next check.
  EXPECT_TRUE(h.backend->shared()->feed_throttle.copy().settled());
}

TEST(Check, SavedCopyAllowsThreeRequestsAndServesUntrusted) {
  Harness h;
  script_github(h.gh);
  // Written before the start. The title "Saved" shows later that the notices came from this copy.
  h.dir.write("cache/feed.json", feed_json(all_entries("v1.0.0"), "Saved"));
  serve(h, {Reply::text(500, "oops")});
  h.start();
  const auto events = h.check(false);
  // The first request and two retries, with pauses of 2 s and 4 s between them. The sleeps go to
  // the fake clock, which records them.
  EXPECT_EQ(h.feed_requests(), 3u);
  // The start-up steps pace the retries, each slept.
  EXPECT_EQ(h.clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(4)}));
  const auto notices = all_of<Event::Notices>(events);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].announcements.at(0).title, "Saved");
  // The saved copy supplies the notices but not the releases, since this backend has not yet had
  // an answer for all the apps.
  for (const auto& l : all_of<Event::Latest>(events)) EXPECT_EQ(l.source, AnswerSource::GitHub);
  // Failures are counted by check, so three failed requests add one.
  EXPECT_EQ(h.backend->shared()->feed_failures.copy(), 1u);
}

TEST(Check, TooManyRequestsStopsAtOnce) {
  Harness h;
  script_github(h.gh);
  h.dir.write("cache/feed.json", feed_json(all_entries("v1.0.0")));
  serve(h, {Reply::text(429, "slow down", {{"Retry-After", "60"}})});
  h.start();
  zlog::Capture logs;
  h.check(false);
  // The saved copy would have allowed three requests, but a 429 ends the round after the first.
  EXPECT_EQ(h.feed_requests(), 1u);
  EXPECT_EQ(h.backend->shared()->feed_throttle.copy().throttles(), 1u);
  EXPECT_TRUE(logs.contains(zlog::Level::Warn, "the Zelvanor API asked us to slow down (HTTP 429); holding off"));
}

TEST(Check, BackOffOfElevenSecondsHoldsAndTenIsSlept) {
  // The two sides of the limit: a wait of 10 s is slept through and then the feed is asked, while
  // 11 s makes the check go on without it.
  for (std::int64_t wait : {11, 10}) {
    SCOPED_TRACE(wait);
    Harness h;
    script_github(h.gh);
    // Saved as a point in time, not a duration, so it is set relative to the fake clock's start.
    h.dir.write("cache/feed-throttle.json", fmt::format(R"({{"not_before":{}}})", T0 + wait));
    serve(h, {feed_reply(feed_json(all_entries("v1.0.0")))});
    h.start();
    zlog::Capture logs;
    const auto events = h.check(false);
    const bool holds = wait > 10;
    EXPECT_EQ(h.feed_requests(), holds ? 0u : 1u);
    EXPECT_EQ(logs.contains(zlog::Level::Info, "holding off the Zelvanor API for 11 s"), holds);
    EXPECT_EQ(h.clock.sleeps().size(), holds ? 0u : 1u);
    // Held without a saved copy: GitHub speaks for the apps.
    for (const auto& l : all_of<Event::Latest>(events))
      EXPECT_EQ(l.source, holds ? AnswerSource::GitHub : AnswerSource::Feed);
    // Holding off is not a failure of the feed: the count stays 0 in both rounds.
    EXPECT_EQ(h.backend->shared()->feed_failures.copy(), 0u);
  }
}

TEST(Check, OnceEveryAppWasAnsweredASavedCopyIsTrustedThroughTwoFailedChecks) {
  Harness h;
  script_github(h.gh);
  // The entries are dated 21600 s after T0, the time the third round reaches, so the saved copy is
  // never old during the test and its age can't be what ends the trust.
  h.dir.write("cache/feed.json", feed_json(all_entries("v1.0.0", T0 + 3 * 7200)));
  serve(h, {Reply::text(500, "oops")});
  h.start();
  // Stands in for an earlier check that had an answer for every app; without it the copy would not
  // be trusted even once.
  h.backend->shared()->all_answered.store(true);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // Two hours between rounds take each check well past the feed's pause between requests.
    h.clock.advance(std::chrono::hours(2));
    const auto events = h.check(true);
    // Failures add up over the checks. At 1 and 2 the saved copy still speaks for the apps; at 3
    // GitHub takes over.
    EXPECT_EQ(h.backend->shared()->feed_failures.copy(), static_cast<std::uint32_t>(round));
    for (const auto& l : all_of<Event::Latest>(events))
      EXPECT_EQ(l.source, round < 3 ? AnswerSource::Feed : AnswerSource::GitHub);
  }
}

TEST(Check, PrereleaseChoiceSkipsTheFeedEntirely) {
  Harness h;
  // With prereleases wanted the tag comes from the list of releases, so the list is scripted here
  // and not the latest release.
  h.gh.set_list(SUITE_REPO, ApiReply::ok("[" + h.gh.release_json(SUITE_REPO, "v1.0.0-beta.1", {}, true) + "]"));
  h.gh.set_list(LAUNCHER_REPO, ApiReply::ok("[]"));
  // Both the saved copy and the server offer v1.0.0, so a use of either would show up as a wrong
  // tag.
  h.dir.write("cache/feed.json", feed_json(all_entries("v1.0.0")));
  serve(h, {feed_reply(feed_json(all_entries("v1.0.0")))});
  h.start();
  auto options = h.backend->options();
  options.prereleases = true;
  // Set after the start and before the check, which reads the choice from the shared state.
  h.backend->shared()->options.set(options);
  const auto events = h.check(false);
  EXPECT_EQ(h.feed_requests(), 0u);
  EXPECT_TRUE(all_of<Event::Notices>(events).empty());
  for (const auto& l : all_of<Event::Latest>(events)) EXPECT_EQ(found(l.latest)->tag, "v1.0.0-beta.1");
}

// ---- GitHub's rate limit

TEST(Check, RateLimitedGitHubFallsBackToTheWebPages) {
  Harness h;
  const std::int64_t reset = T0 + 3600;
  // Puts the limit reply in front of the API, so the tag has to come from the redirect and the
  // file from the checksum list scripted below.
  h.gh.set_api_override(ApiReply::limit_reached(reset));
  h.gh.set_redirect(SUITE_REPO, "v1.1.0");
  // A checksum line: 64 characters of digest, two spaces and the file name.
  h.gh.set_sums(SUITE_REPO, "v1.1.0", std::string(64, 'b') + "  orvo-1.1.0-windows-x64.msi\n");
  h.gh.set_redirect(LAUNCHER_REPO, std::nullopt);
  serve(h, {Reply::text(500, "oops")});
  h.start();
  const auto events = h.check(false);
  for (const auto& l : all_of<Event::Latest>(events)) {
    ASSERT_NE(found(l.latest), nullptr) << l.app;
    EXPECT_EQ(found(l.latest)->tag, "v1.1.0");
  }
  // The closing event carries the time the limit ends, an hour after T0, even though the web pages
  // answered for all the apps.
  EXPECT_EQ(events.back(), Event(Event::CheckFinished{h.clock.unix_now(), reset, AnswerKind::Web}));
}

}  // namespace
