// GitHubSource against a scripted GitHub. Sections: latest answers and ETags · the rate-limit hold
// and the release-pages fallback · version lists · the cache file · the redirect tag · threads.
#include "zelvanor_launcher_native/source.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "fakegithub/fakegithub.hpp"
#include <testsupport/testsupport.hpp>
#include "zelvanor_launcher_core/github.hpp"
#include "base/log.hpp"

namespace {

using namespace zelvanor_launcher_native::source;
using fakegithub::ApiReply;
using fakegithub::FakeGitHub;
using testsupport::TempDir;
namespace http = zelvanor_launcher_native::http;
namespace log = base::log;

constexpr std::int64_t NOW = 1'800'000'000;
constexpr const char* REPO = "dovrane/tovik-writer";
const std::string DIGEST(64, 'a');

class GitHubSourceTest : public ::testing::Test {
 protected:
  std::unique_ptr<GitHubSource> make() {
    return std::make_unique<GitHubSource>(http::Http(http::Http::Options{}), cache_path(),
                                          Endpoints{gh.api_base(), gh.web_origin(), test_clock()});
  }
  // The program clock with its Unix time read from `clock`.
  zelvanor_launcher_core::clock::Clock test_clock() {
    auto c = zelvanor_launcher_core::clock::Clock::system();
    c.unix_now = [this] { return clock.load(); };
    return c;
  }
  std::filesystem::path cache_path() const { return dir.path() / "cache" / "releases.json"; }

  // The stable release object with one installer and its checksum list.
  std::string release_body(const std::string& tag, const std::string& repo = REPO) {
    return gh.release_json(repo, tag, {{"Tovik-Writer-1.0.0-x64.msi", 1234, "sha256:" + DIGEST}, {"SHA256SUMS.txt", 90, std::nullopt}});
  }

  const Release& found(const Answer& answer) {
    const auto* f = answer.latest.get_if<LatestRelease::Found>();
    if (!f) throw std::runtime_error("no release found");
    return f->release;
  }

  FakeGitHub gh;
  TempDir dir;
  std::atomic<std::int64_t> clock{NOW};
};

TEST_F(GitHubSourceTest, LatestStoresEtagAndIsConfirmedBy304) {
  gh.set_latest(REPO, ApiReply::ok(release_body("v1.0.0"), "\"e1\""));
  auto source = make();

  const Answer first = source->latest(REPO, false);
  EXPECT_EQ(first.route, AnswerRoute::Api);
  const Release r = found(first);
  EXPECT_EQ(r.tag, "v1.0.0");
  ASSERT_EQ(r.assets.size(), 2u);
  EXPECT_EQ(r.assets[0].sha256, DIGEST);
  EXPECT_EQ(source->entry(REPO, false), (Entry{"\"e1\"", r, false, NOW}));

  clock = NOW + 50;
  const Answer second = source->latest(REPO, false);
  EXPECT_EQ(second, (Answer{LatestRelease::Found{r}, AnswerRoute::Api}));
  EXPECT_EQ(source->entry(REPO, false), (Entry{"\"e1\"", r, false, NOW + 50}));

  const auto requests = gh.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path(), "/api/repos/dovrane/tovik-writer/releases/latest");
  EXPECT_EQ(requests[0].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[1].header("If-None-Match"), "\"e1\"");

  // The entry serves only the same kind: a pre-release request goes out without the ETag.
  gh.set_list(REPO, ApiReply::status_only(500));
  const Answer other = source->latest(REPO, true);
  EXPECT_EQ(other, (Answer{LatestRelease::Failed{"GitHub answered HTTP 500"}, AnswerRoute::Cache}));
  EXPECT_EQ(gh.requests().back().path(), "/api/repos/dovrane/tovik-writer/releases?per_page=30");
  EXPECT_EQ(gh.requests().back().header("If-None-Match"), std::nullopt);
  // A failure changes nothing; the stable answer still stands in for the stable kind.
  gh.set_latest(REPO, ApiReply::status_only(502));
  EXPECT_EQ(source->latest(REPO, false), (Answer{LatestRelease::Found{r}, AnswerRoute::Cache}));
}

TEST_F(GitHubSourceTest, AnswersWithoutARelease) {
  auto source = make();
  // 304 with nothing saved.
  gh.set_latest(REPO, ApiReply::status_only(304));
  EXPECT_EQ(source->latest(REPO, false),
            (Answer{LatestRelease::Failed{"GitHub said nothing changed, but there's no saved answer"}, AnswerRoute::Cache}));
  EXPECT_EQ(source->cached(REPO, false), std::nullopt);

  // 404: stored without ETag or release.
  gh.set_latest(REPO, ApiReply::status_only(404, {{"ETag", "\"x\""}}));
  EXPECT_EQ(source->latest(REPO, false), (Answer{LatestRelease::NoRelease{}, AnswerRoute::Api}));
  EXPECT_EQ(source->cached(REPO, false), std::optional<std::optional<Release>>(std::optional<Release>()));
  EXPECT_EQ(source->entry(REPO, false), (Entry{std::nullopt, std::nullopt, false, NOW}));

  // A pre-release list without a usable release replaces the stable entry.
  gh.set_list(REPO, ApiReply::ok(R"([{"tag_name":"nightly","draft":false}])", "\"l1\""));
  EXPECT_EQ(source->latest(REPO, true), (Answer{LatestRelease::NoRelease{}, AnswerRoute::Api}));
  EXPECT_EQ(source->entry(REPO, true), (Entry{"\"l1\"", std::nullopt, true, NOW}));
  EXPECT_EQ(source->cached(REPO, false), std::nullopt);

  // An unreadable body falls back to the cache of the asked kind.
  gh.set_list(REPO, ApiReply::ok("not json"));
  const Answer garbled = source->latest(REPO, true);
  EXPECT_EQ(garbled, (Answer{LatestRelease::NoRelease{}, AnswerRoute::Cache}));

  // The list's highest release wins, pre-releases included.
  gh.set_list(REPO, ApiReply::ok("[" + gh.release_json(REPO, "v1.0.0") + "," +
                                 gh.release_json(REPO, "v2.0.0-rc.1", std::vector<fakegithub::FakeAsset>{}, true) + "]", "\"l2\""));
  EXPECT_EQ(found(source->latest(REPO, true)).tag, "v2.0.0-rc.1");
}

TEST_F(GitHubSourceTest, HoldLengthFollowsTheRateLimitAnswer) {
  struct Case {
    ApiReply reply;
    std::int64_t hold;
  };
  const std::vector<Case> cases = {
      {ApiReply::limit_reached(NOW + 600), NOW + 600},
      {ApiReply::limit_reached(NOW + 5 * 3600), NOW + 3600},
      {ApiReply::status_only(403, {{"x-ratelimit-remaining", "0"}}), NOW + 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold - NOW);
    clock = NOW;
    gh.set_latest(REPO, c.reply);
    gh.set_redirect(REPO, std::nullopt);
    auto source = make();
    EXPECT_EQ(source->latest(REPO, false), (Answer{LatestRelease::NoRelease{}, AnswerRoute::Pages}));
    EXPECT_EQ(source->rate_limited_until(), c.hold);
    EXPECT_TRUE(source->limited());
    clock = c.hold - 1;
    EXPECT_EQ(source->rate_limited_until(), c.hold);
    clock = c.hold;
    EXPECT_EQ(source->rate_limited_until(), std::nullopt);
    EXPECT_FALSE(source->limited());
  }
  // Once a hold has passed, the next rate limit sets a new one, from the version list too.
  clock = NOW;
  auto source = make();
  gh.set_api_override(ApiReply::limit_reached(NOW + 3000));
  source->latest(REPO, true);
  EXPECT_EQ(source->rate_limited_until(), NOW + 3000);
  clock = NOW + 3000;
  gh.set_api_override(ApiReply::limit_reached(NOW + 3100));
  EXPECT_FALSE(source->versions(REPO));
  EXPECT_EQ(source->rate_limited_until(), NOW + 3100);
}

TEST_F(GitHubSourceTest, StableLatestDuringHoldUsesThePages) {
  gh.set_latest(REPO, ApiReply::limit_reached(NOW + 1200));
  gh.set_redirect(REPO, "v1.1.0");
  gh.set_sums(REPO, "v1.1.0", "# comment\n" + DIGEST + "  *Tovik-Writer-1.1.0-x64.msi\r\n" + DIGEST + " bad name\n");
  auto source = make();

  const Answer first = source->latest(REPO, false);
  EXPECT_EQ(first.route, AnswerRoute::Pages);
  const Release built = found(first);
  EXPECT_EQ(built.tag, "v1.1.0");
  EXPECT_EQ(built.html_url, gh.web_origin() + "/dovrane/tovik-writer/releases/tag/v1.1.0");
  ASSERT_EQ(built.assets.size(), 2u);
  EXPECT_EQ(built.assets[0].name, "Tovik-Writer-1.1.0-x64.msi");
  EXPECT_EQ(built.assets[0].sha256, DIGEST);
  EXPECT_EQ(built.assets[1].url, gh.web_origin() + "/dovrane/tovik-writer/releases/download/v1.1.0/SHA256SUMS.txt");
  EXPECT_EQ(source->entry(REPO, false), (Entry{std::nullopt, built, false, NOW}));
  EXPECT_EQ(gh.count("GET", "/api/"), 1u);
  EXPECT_EQ(gh.count("HEAD", "/dovrane/tovik-writer/releases/latest"), 1u);
  EXPECT_EQ(gh.count("GET", "/dovrane/tovik-writer/releases/download/v1.1.0/SHA256SUMS.txt"), 1u);

  // Still held and the tag is the cached one: one redirect, nothing else, nothing stored.
  gh.reset_counters();
  clock = NOW + 100;
  EXPECT_EQ(source->latest(REPO, false), (Answer{LatestRelease::Found{built}, AnswerRoute::Pages}));
  const auto requests = gh.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(source->entry(REPO, false)->fetched_at, NOW);

  // A new tag without a published list: a release holding only the list's own asset.
  gh.set_redirect(REPO, "v1.2.0");
  const Release bare = found(source->latest(REPO, false));
  EXPECT_EQ(bare.tag, "v1.2.0");
  ASSERT_EQ(bare.assets.size(), 1u);
  EXPECT_EQ(bare.assets[0].name, "SHA256SUMS.txt");

  // A redirect naming no tag: no release, nothing stored.
  gh.set_redirect("dovrane/calc", std::nullopt);
  EXPECT_EQ(source->latest("dovrane/calc", false), (Answer{LatestRelease::NoRelease{}, AnswerRoute::Pages}));
  EXPECT_EQ(source->cached("dovrane/calc", false), std::nullopt);
}

TEST_F(GitHubSourceTest, PagesFailureFallsBackToCacheOrHoldText) {
  gh.set_latest(REPO, ApiReply::limit_reached(NOW + 1200));
  const Release old = *zelvanor_launcher_core::github::parse_github_release(gh.release_json(REPO, "v1.0.0"), REPO,
                                                                             gh.web_origin());
  log::Capture capture;
  // The redirect can't be read.
  auto unreachable = std::make_unique<GitHubSource>(
      http::Http(http::Http::Options{}), dir.path() / "other.json",
      Endpoints{gh.api_base(), "http://127.0.0.1:1", test_clock()});
  EXPECT_EQ(unreachable->latest(REPO, false),
            (Answer{LatestRelease::Failed{std::string(LIMIT_REACHED)}, AnswerRoute::Cache}));
  auto warnings = capture.messages(log::Level::Warn, "zelvanor_launcher_native::source");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("dovrane/tovik-writer: release pages: couldn't reach 127.0.0.1:1 ("))
      << warnings[0];

  // The checksum list of a new tag can't be fetched: the cached stable answer stands in, unchanged.
  gh.set_redirect(REPO, "v1.1.0");
  gh.set_sums(REPO, "v1.1.0", "", 500);
  auto source = make();
  source->store(REPO, Entry{"\"e\"", old, false, NOW - 10});
  capture.clear();
  EXPECT_EQ(source->latest(REPO, false), (Answer{LatestRelease::Found{old}, AnswerRoute::Cache}));
  EXPECT_EQ(source->entry(REPO, false), (Entry{"\"e\"", old, false, NOW - 10}));
  warnings = capture.messages(log::Level::Warn, "zelvanor_launcher_native::source");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "dovrane/tovik-writer: release pages: 127.0.0.1:" + gh.web_origin().substr(17) +
                             " answered HTTP 500");

  // Pre-releases during a hold send no request: the cached answer of that kind or the hold's text.
  gh.reset_counters();
  EXPECT_EQ(source->latest(REPO, true), (Answer{LatestRelease::Failed{std::string(LIMIT_REACHED)}, AnswerRoute::Cache}));
  source->store(REPO, Entry{"\"p\"", old, true, NOW});
  EXPECT_EQ(source->latest(REPO, true), (Answer{LatestRelease::Found{old}, AnswerRoute::Cache}));
  source->store(REPO, Entry{"\"p\"", std::nullopt, true, NOW});
  EXPECT_EQ(source->latest(REPO, true), (Answer{LatestRelease::NoRelease{}, AnswerRoute::Cache}));
  EXPECT_EQ(gh.requests().size(), 0u);
}

TEST_F(GitHubSourceTest, VersionListsAreMemoised) {
  const std::string list = "[" + gh.release_json(REPO, "v1.2.0") + "," + gh.release_json(REPO, "v1.1.0") + "," +
                           gh.release_json(REPO, "v1.3.0-nightly.1", {{"a.zip", 1, "sha256:" + DIGEST}}, true) + "]";
  gh.set_list(REPO, ApiReply::ok(list, "\"v\""));
  auto source = make();

  auto first = source->versions(REPO);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 3u);
  EXPECT_EQ((*first)[0].tag, "v1.2.0");
  clock = NOW + 899;
  EXPECT_EQ(source->versions(REPO), first);
  EXPECT_EQ(gh.count("GET", "/api/repos/dovrane/tovik-writer/releases?per_page=100"), 1u);
  EXPECT_EQ(gh.requests()[0].header("If-None-Match"), std::nullopt);
  // Version lists never reach the cache file.
  EXPECT_EQ(source->cached(REPO, false), std::nullopt);

  // The track's choice comes from the list.
  EXPECT_EQ(source->chosen(REPO, VersionTrack::Pinned{"v1.1.0"}),
            (Answer{LatestRelease::Found{(*first)[1]}, AnswerRoute::Api}));
  EXPECT_EQ(source->chosen(REPO, VersionTrack::Pinned{"V1.1.0"}), (Answer{LatestRelease::NoRelease{}, AnswerRoute::Api}));
  EXPECT_EQ(found(source->chosen(REPO, VersionTrack::Nightly{})).tag, "v1.3.0-nightly.1");

  // After 900 seconds a new request; during a hold the old list is not used.
  clock = NOW + 900;
  gh.set_list(REPO, ApiReply::limit_reached(NOW + 2000));
  EXPECT_EQ(source->versions(REPO), Result<std::vector<Release>>(base::fail(std::string(LIMIT_REACHED_LATER))));
  EXPECT_EQ(source->rate_limited_until(), NOW + 2000);
  EXPECT_EQ(source->chosen(REPO, VersionTrack::Pinned{"v1.1.0"}),
            (Answer{LatestRelease::Failed{std::string(LIMIT_REACHED_LATER)}, AnswerRoute::Api}));
  EXPECT_EQ(gh.count("GET", "/api/"), 2u);

  struct Case {
    ApiReply reply;
    Result<std::vector<Release>> expected;
  };
  const std::vector<Case> cases = {
      {ApiReply::status_only(304), base::fail("GitHub returned no version list. Try again.")},
      {ApiReply::status_only(404), std::vector<Release>{}},
      {ApiReply::status_only(500), base::fail("GitHub answered HTTP 500")},
      {ApiReply::ok("{}"), base::fail("unexpected answer from GitHub")},
  };
  for (const auto& c : cases) {
    auto fresh = make();
    gh.set_list(REPO, c.reply);
    EXPECT_EQ(fresh->versions(REPO), c.expected);
  }
}

TEST_F(GitHubSourceTest, ARefetchAsksAgainUnlessGitHubCantAnswer) {
  const std::string path = "/api/repos/dovrane/tovik-writer/releases?per_page=100";
  gh.set_list(REPO, ApiReply::ok("[" + gh.release_json(REPO, "v1.0.0") + "]"));
  auto source = make();
  ASSERT_TRUE(source->versions(REPO));
  // A minute later 1.1.0 is out: a refetch finds it, and the list it brought is the one kept.
  gh.set_list(REPO, ApiReply::ok("[" + gh.release_json(REPO, "v1.1.0") + "," + gh.release_json(REPO, "v1.0.0") + "]"));
  clock = NOW + 60;
  const auto again = source->refetch_versions(REPO);
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->size(), 2u);
  EXPECT_EQ(again->front().tag, "v1.1.0");
  EXPECT_EQ(source->versions(REPO), again);
  EXPECT_EQ(found(source->chosen(REPO, VersionTrack::Pinned{"v1.1.0"})).tag, "v1.1.0");
  EXPECT_EQ(gh.count("GET", path), 2u);

  // GitHub failing or holding requests back: the kept list stands while it is fresh.
  gh.set_list(REPO, ApiReply::status_only(500));
  EXPECT_EQ(source->refetch_versions(REPO), again);
  gh.set_list(REPO, ApiReply::limit_reached(NOW + 2000));
  EXPECT_EQ(source->refetch_versions(REPO), again);
  EXPECT_EQ(source->refetch_versions(REPO), again);
  EXPECT_EQ(gh.count("GET", path), 4u);  // none during the hold
  clock = NOW + 60 + 900;
  EXPECT_EQ(source->refetch_versions(REPO), Result<std::vector<Release>>(base::fail(std::string(LIMIT_REACHED_LATER))));
}

TEST_F(GitHubSourceTest, SaveWritesTheExactFileAndLoadsItBack) {
  {
    auto empty = make();
    empty->save();
    EXPECT_EQ(TempDir::read(cache_path()), R"({"entries":{}})");
  }
  gh.set_latest("b/two", ApiReply::status_only(404));
  gh.set_latest("a/one", ApiReply::ok(gh.release_json("a/one", "v2.0.0", {{"one.msi", 7, "sha256:" + DIGEST}}), "W/\"9\""));
  auto source = make();
  source->latest("b/two", false);
  source->latest("a/one", false);
  source->save();
  const std::string origin = gh.web_origin();
  const std::string expected =
      R"({"entries":{"a/one":{"etag":"W/\"9\"","release":{"name":"Release v2.0.0","tag":"v2.0.0","version":"2.0.0",)"
      R"("published_at":1793527200,"html_url":")" + origin + R"(/a/one/releases","notes":"Notes for v2.0.0",)"
      R"("prerelease":false,"assets":[{"name":"one.msi","size":7,"url":")" + origin +
      R"(/a/one/releases/download/v2.0.0/one.msi","sha256":")" + DIGEST + R"("}]},"prereleases":false,)"
      R"("fetched_at":1800000000},"b/two":{"etag":null,"release":null,"prereleases":false,"fetched_at":1800000000}}})";
  EXPECT_EQ(TempDir::read(cache_path()), expected);

  // A new source answers from the loaded file without a request.
  gh.set_latest("a/one", ApiReply::status_only(500));
  auto again = make();
  EXPECT_EQ(again->cached("a/one", false), source->cached("a/one", false));
  EXPECT_EQ(again->entry("b/two", false), source->entry("b/two", false));
}

TEST_F(GitHubSourceTest, DamagedCacheFilesLoadEmptyOrLoseBadEntries) {
  const std::string origin = gh.web_origin();
  const std::string good_release = R"({"name":"v1","tag":"v1.0.0","version":"1.0.0","published_at":null,"html_url":")" +
                                   origin + R"(/o/r/releases","notes":"","prerelease":false,"assets":[]})";
  const std::string good = R"({"etag":"\"x\"","release":)" + good_release + R"(,"prereleases":false,"fetched_at":5})";
  struct Case {
    std::string text;
    std::vector<std::string> repos;  // entries that load
  };
  const std::vector<Case> cases = {
      {R"({"entries":{"o/r":)" + good + "}}", {"o/r"}},
      {R"({"entries":{"o/r":)" + good + "}, \"version\": 2}\n", {"o/r"}},
      {R"({"entries":{"o/r":{"prereleases":true,"fetched_at":1}}})", {"o/r"}},  // no etag or release: none
      {R"({"entries":{"o/r":)" + good, {}},                                      // truncated
      {R"({"entries":{"o/r":)" + good + "}} trailing", {}},
      {"\x01\x02garbage", {}},
      {"", {}},
      {R"({"items":{}})", {}},                                                   // another layout
      {R"({"entries":[]})", {}},
      {R"({"entries":{"o/r":{"etag":null,"release":null,"prereleases":false}}})", {}},
      {R"({"entries":{"o/r":{"etag":null,"release":null,"fetched_at":1}}})", {}},
      {R"({"entries":{"o/r":{"etag":7,"release":null,"prereleases":false,"fetched_at":1}}})", {}},
      {R"({"entries":{"o/r":{"etag":null,"release":null,"prereleases":false,"fetched_at":1.5}}})", {}},
      {R"({"entries":{"o/r":{"etag":null,"etag":null,"release":null,"prereleases":false,"fetched_at":1}}})", {}},
      {R"({"entries":{"o/r":)" + good + R"(,"o/r":)" + good + "}}", {}},
      {R"({"entries":{"o/r":{"release":{"name":"x"},"prereleases":false,"fetched_at":1}}})", {}},
      // Releases that break the link or file-name rules lose their entry; the rest stays.
      {R"({"entries":{"x/y":)" + good + R"(,"o/r":)" + good + "}}", {"o/r"}},
      {R"({"entries":{"o/r":)" + good + R"(,"e/vil":{"release":{"name":"v","tag":"v1","html_url":")" + origin +
           R"(/e/vil/releases","notes":"","prerelease":false,"assets":[{"name":"a.msi","size":1,"url":"https://elsewhere.example/a.msi"}]},"prereleases":false,"fetched_at":1}}})",
       {"o/r"}},
      {R"({"entries":{"e/vil":{"release":{"name":"v","tag":"v1","html_url":")" + origin +
           R"(/e/vil/releases","notes":"","prerelease":false,"assets":[{"name":"..\\a.msi","size":1,"url":")" + origin +
           R"(/e/vil/releases/download/v1/..\\a.msi"}]},"prereleases":false,"fetched_at":1}}})",
       {}},
      {R"({"entries":{"e/vil":{"release":{"name":"v","tag":"v1","html_url":"https://elsewhere.example/","notes":"","prerelease":false,"assets":[]},"prereleases":false,"fetched_at":1}}})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("cache/releases.json", c.text);
    auto source = make();
    std::vector<std::string> loaded;
    for (const char* repo : {"o/r", "x/y", "e/vil"}) {
      if (source->entry(repo, false) || source->entry(repo, true)) loaded.push_back(repo);
    }
    EXPECT_EQ(loaded, c.repos);
  }
  // Dropped entries are gone from the next save, which rewrites the file whole.
  dir.write("cache/releases.json", R"({"entries":{"x/y":)" + good + R"(,"o/r":)" + good + "}}");
  make()->save();
  EXPECT_EQ(TempDir::read(cache_path()), R"({"entries":{"o/r":)" + good + "}}");
  // The entry without an ETag loads with none.
  dir.write("cache/releases.json", R"({"entries":{"o/r":{"release":null,"prereleases":true,"fetched_at":1,"extra":0}}})");
  auto source = make();
  EXPECT_EQ(source->entry("o/r", true), (Entry{std::nullopt, std::nullopt, true, 1}));
  source->save();
  EXPECT_EQ(TempDir::read(cache_path()),
            R"({"entries":{"o/r":{"etag":null,"release":null,"prereleases":true,"fetched_at":1}}})");
}

TEST_F(GitHubSourceTest, FailedSaveIsLogged) {
  dir.write("cache", "a file where the folder should be");
  auto source = make();
  log::Capture capture;
  source->save();
  const auto warnings = capture.messages(log::Level::Warn, "zelvanor_launcher_native::source");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("release cache: couldn't create ")) << warnings[0];
}

TEST_F(GitHubSourceTest, NewestTagReadsOnlyTheRedirect) {
  gh.set_latest(REPO, ApiReply::limit_reached(NOW + 100));
  gh.set_redirect(REPO, "v3.0.0");
  gh.set_redirect("o/notag", std::nullopt);
  auto source = make();
  EXPECT_EQ(source->newest_tag(REPO), "v3.0.0");
  EXPECT_EQ(source->newest_tag("o/notag"), std::nullopt);
  EXPECT_EQ(source->newest_tag("o/absent"), std::nullopt);  // 404: no target
  EXPECT_EQ(gh.count("GET", "/api/"), 0u);
  EXPECT_EQ(source->cached(REPO, false), std::nullopt);

  auto unreachable = std::make_unique<GitHubSource>(http::Http(http::Http::Options{}), dir.path() / "x.json",
                                                    Endpoints{gh.api_base(), "http://127.0.0.1:1"});
  log::Capture capture;
  EXPECT_EQ(unreachable->newest_tag(REPO), std::nullopt);
  const auto debug = capture.messages(log::Level::Debug, "zelvanor_launcher_native::source");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_TRUE(debug[0].starts_with("dovrane/tovik-writer: couldn't read the latest-release redirect: ")) << debug[0];
}

TEST_F(GitHubSourceTest, SeveralThreadsShareOneSource) {
  const std::vector<std::string> repos = {"t/a", "t/b", "t/c", "t/d"};
  for (const auto& repo : repos) {
    gh.set_latest(repo, ApiReply::ok(gh.release_json(repo, "v1.0.0"), "\"" + repo + "\""));
    gh.set_list(repo, ApiReply::ok("[" + gh.release_json(repo, "v1.0.0") + "]"));
  }
  auto source = make();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string& repo = repos[(t + i) % repos.size()];
        const Answer a = source->latest(repo, false);
        const auto* f = a.latest.get_if<LatestRelease::Found>();
        if (!f || f->release.tag != "v1.0.0" || a.route != AnswerRoute::Api) ++wrong;
        auto list = source->versions(repo);
        if (!list || list->size() != 1) ++wrong;
        if (!source->cached(repo, false)) ++wrong;
        if (source->rate_limited_until()) ++wrong;
        if (i % 3 == 0) source->save();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every repository's list was asked for at most once per thread that raced for it, and the
  // ETags went out once the first answers were stored.
  EXPECT_LE(gh.count("GET", "/api/repos/t/a/releases?per_page=100"), 8u);
  EXPECT_GT(gh.count("GET", "/api/"), 0u);
  source->save();
  auto reloaded = make();
  for (const auto& repo : repos) EXPECT_EQ(reloaded->entry(repo, false)->etag, "\"" + repo + "\"");

  // A hold set by one thread is seen by all.
  gh.set_api_override(ApiReply::limit_reached(NOW + 500));
  for (const auto& repo : repos) gh.set_redirect(repo, "v1.0.0");
  threads.clear();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const Answer a = source->latest(repos[t], false);
      if (a.route != AnswerRoute::Pages || !a.latest.is<LatestRelease::Found>()) ++wrong;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(source->rate_limited_until(), NOW + 500);
}

}  // namespace
