/*
 * Checks how answers from GitHub become releases, and how one release is then picked from several.
 * Small builders make JSON that passes as it stands, and a test changes one field to see whether
 * the reader refuses the release, drops an asset or falls back to a default. Later tests build
 * releases directly and run them through the choice by track. The last ones cover the ways around
 * the API: checksum lists and the tag in a redirect address. Fixtures share one repository name,
 * and the URL prefix has to agree with it.
 */
#include "zelvanor_launcher_core/github.hpp"

#include <cctype>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace zelvanor_launcher_core::github {
namespace {

// Exactly 64 lowercase hex digits, the length of a SHA-256 in hex. Tests take one digit off or
// upper-case it to reach the neighbouring cases.
const std::string HEX = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string REPO = "quenz/zelvanor";

// The cast to unsigned char matters: toupper is undefined for a negative char value.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Spells out REPO again. An asset URL outside this prefix is dropped, so the two constants must
// change together.
const std::string PREFIX = "https://github.com/quenz/zelvanor/releases/download/";

// The size is a fixed 12, which lets a test tell a size that was read from the fallback 0.
json::Value asset(const std::string& name, const std::string& url) {
  return json::Value{{"name", name}, {"browser_download_url", url}, {"size", 12}};
}

// The tag also goes into the page link and the asset URL. Setting tag_name afterwards leaves the
// asset pointing at the old tag, and the reader then drops it.
json::Value release(const std::string& tag) {
  return json::Value{{"tag_name", tag},
                     {"html_url", "https://github.com/quenz/zelvanor/releases/tag/" + tag},
                     {"name", "Release " + tag},
                     {"published_at", "2024-03-01T12:00:00Z"},
                     {"body", "notes"},
                     {"prerelease", false},
                     {"assets", json::Value::array({asset("orvo.msi", PREFIX + tag + "/orvo.msi")})}};
}

// Skips the text parser and uses the default origin, so a test can hand over values it has altered
// in place.
Result<Release> read(const json::Value& v) { return release_from_value(v, REPO); }

TEST(GitHubRelease, ReadsAReleaseObject) {
  // Goes through text once, so that the parser and the value reader are both exercised; most later
  // cases start from a value.
  auto r = parse_github_release(json::write_compact(release("v1.2.0")), REPO);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->tag, "v1.2.0");
  EXPECT_EQ(r->name, "Release v1.2.0");
  ASSERT_TRUE(r->version);
  EXPECT_EQ(r->version->text(), "1.2.0");
  // Noon UTC on 2024-03-01 in Unix seconds: midnight is 1709251200, and twelve hours add 43200.
  EXPECT_EQ(r->published_at, 1709294400);
  EXPECT_EQ(r->html_url, "https://github.com/quenz/zelvanor/releases/tag/v1.2.0");
  EXPECT_EQ(r->notes, "notes");
  ASSERT_EQ(r->assets.size(), 1u);
  EXPECT_EQ(r->assets[0], (Asset{"orvo.msi", 12, PREFIX + "v1.2.0/orvo.msi", std::nullopt}));

  // Another origin for the pages and downloads.
  const std::string local = "http://127.0.0.1:1";
  json::Value v = release("v1");
  // This link lies on github.com while the origin passed below is local, so it is not accepted.
  // The result holds the releases page built from the local origin instead.
  v["html_url"] = "https://github.com/quenz/zelvanor/releases";
  v["assets"] = json::Value::array({asset("a.zip", local + "/quenz/zelvanor/releases/download/v1/a.zip")});
  r = release_from_value(v, REPO, local);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->html_url, local + "/quenz/zelvanor/releases");
  EXPECT_EQ(r->assets.size(), 1u);
}

TEST(GitHubRelease, Errors) {
  // Has a usable tag as well as a message. The message wins, so an error answer is not taken for a
  // release.
  json::Value both = release("v1");
  both["message"] = "API rate limit exceeded";
  // "Not Found" gets its own text, while another message is quoted up to 200 bytes and then ends
  // in an ellipsis: 300 letters become 200 plus U+2026. A message that is not a string is ignored.
  // A tag of 65 characters is one over the limit, and a tag may not start with a dot.
  const std::pair<json::Value, std::string> cases[] = {
      {json::Value{{"message", "Not Found"}}, "no releases yet"},
      {both, "GitHub says: API rate limit exceeded"},
      {json::Value{{"message", std::string(300, 'm')}}, "GitHub says: " + std::string(200, 'm') + "\xE2\x80\xA6"},
      {json::Value{{"message", 5}}, "no release found"},
      {json::Value{{"tag_name", std::string(65, 'a')}}, "no release found"},
      {json::Value{{"tag_name", ".v1"}}, "no release found"},
      {json::Value{{"tag_name", 1}}, "no release found"},
      {json::Value::array(), "no release found"},
  };
  for (const auto& [value, text] : cases) {
    const auto r = read(value);
    ASSERT_FALSE(r) << value.dump();
    EXPECT_EQ(r.error().text(), text);
  }
  // rfind with position 0 can match only at the start, so this is a prefix test. The parser's own
  // detail after the bracket is left open.
  EXPECT_EQ(parse_github_release("{", REPO).error().text().rfind("unreadable answer from GitHub (", 0), 0u);
  // The length is given so that the NUL is kept: 17 bytes of JSON, the NUL, the x and the
  // literal's own terminator make 20. Without it the string would end at the first NUL and parse
  // as a good release.
  EXPECT_EQ(parse_github_release(std::string("{\"tag_name\":\"v1\"}\0x", 20), REPO).error().text().rfind("unreadable answer from GitHub (", 0), 0u);
  // Both texts are valid JSON but no array, which gives a different error from text that cannot be
  // parsed.
  EXPECT_EQ(parse_github_versions("{}", REPO).error().text(), "unexpected answer from GitHub");
  EXPECT_EQ(parse_github_release_list("null", REPO).error().text(), "unexpected answer from GitHub");
}

TEST(GitHubRelease, DefaultsAndCaps) {
  json::Value v = release("v1");
  // The name is 121 bytes and the cap is 120. Cutting at 120 would split the letter, so the cut
  // moves back to 119 before the ellipsis is added.
  v["name"] = std::string(119, 'n') + "\xC3\xA9";  // the two-byte letter straddles byte 120
  // Exactly at the cap, so the notes stay whole; one byte more, further down, is cut and gets the
  // ellipsis.
  v["body"] = std::string(65536, 'b');
  // A query makes the link unacceptable. The link is replaced by the repository's releases page,
  // not trimmed or reported as an error.
  v["html_url"] = "https://github.com/quenz/zelvanor/releases?x=1";
  v["published_at"] = "yesterday";
  // A string is not a boolean, so the flag falls back to false.
  v["prerelease"] = "true";
  auto r = read(v);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, std::string(119, 'n') + "\xE2\x80\xA6");
  EXPECT_EQ(r->notes.size(), 65536u);
  EXPECT_EQ(r->html_url, "https://github.com/quenz/zelvanor/releases");
  EXPECT_EQ(r->published_at, std::nullopt);
  EXPECT_FALSE(r->prerelease);

  // An empty name is replaced by the tag, here "word".
  v["name"] = "";
  v["body"] = std::string(65537, 'b');
  v["html_url"] = "https://github.com/quenz/other/releases";
  // A tag that is no version still makes a release; only its version stays empty.
  v["tag_name"] = "word";
  r = read(v);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "word");
  EXPECT_EQ(r->notes, std::string(65536, 'b') + "\xE2\x80\xA6");
  EXPECT_EQ(r->html_url, "https://github.com/quenz/zelvanor/releases");
  EXPECT_EQ(r->version, std::nullopt);
  EXPECT_TRUE(r->assets.empty());  // its URL names another tag
}

TEST(GitHubRelease, AssetGates) {
  // Upper case on purpose: a digest that is accepted comes back in lower case.
  const std::string hex = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  // The digest and size are compared only for an asset that is kept, so their values in the
  // refused rows have no effect.
  struct Case {
    json::Value asset;
    bool kept;
    std::optional<std::string> sha256;
    std::uint64_t size;
  };
  // Takes the asset by value and returns the changed copy, so the shared good asset stays as it is
  // from row to row.
  auto with = [](json::Value a, const char* key, json::Value v) {
    a[key] = std::move(v);
    return a;
  };
  const json::Value ok = asset("orvo.msi", PREFIX + "v1/orvo.msi");
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A bad digest or size costs only that field: the digest becomes empty and the size 0. The
  // algorithm prefix must be lowercase sha256, followed by exactly 64 digits; 63 and 65 are both
  // refused. A URL or name that doesn't fit costs the whole asset, since the URL has to be the
  // prefix, the release's tag, a slash and the asset's own name.
  const Case cases[] = {
      {ok, true, std::nullopt, 12},
      {with(ok, "digest", "sha256:" + hex), true, lower, 12},
      {with(ok, "digest", "SHA256:" + hex), true, std::nullopt, 12},
      {with(ok, "digest", "sha512:" + hex), true, std::nullopt, 12},
      {with(ok, "digest", "sha256:" + hex.substr(1)), true, std::nullopt, 12},
      {with(ok, "digest", "sha256:" + hex + "0"), true, std::nullopt, 12},
      {with(ok, "size", 12.5), true, std::nullopt, 0},
      {with(ok, "size", -1), true, std::nullopt, 0},
      {asset("orvo.msi", PREFIX + "v2/orvo.msi"), false, std::nullopt, 0},
      {asset("orvo.msi", PREFIX + "v1/other.msi"), false, std::nullopt, 0},
      {asset("orvo.msi", "https://github.com/quenz/other/releases/download/v1/orvo.msi"), false, std::nullopt, 0},
      {asset("../orvo.msi", PREFIX + "v1/../orvo.msi"), false, std::nullopt, 0},
      {with(ok, "name", 5), false, std::nullopt, 0},
      {json::Value("orvo.msi"), false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    json::Value v = release("v1");
    v["assets"] = json::Value::array({c.asset});
    const auto r = read(v);
    // Even a refused asset leaves the release readable; only the asset count shows the refusal.
    ASSERT_TRUE(r);
    ASSERT_EQ(r->assets.size(), c.kept ? 1u : 0u) << c.asset.dump();
    if (c.kept) {
      EXPECT_EQ(r->assets[0].sha256, c.sha256) << c.asset.dump();
      EXPECT_EQ(r->assets[0].size, c.size) << c.asset.dump();
    }
  }
}

TEST(GitHubRelease, LargeObjectsReadInLinearTime) {
  // Tens of thousands of keys, each repeated: a key lookup per member would take minutes here.
  std::string text = R"({"tag_name":"v1.0.0")";
  // The second round repeats the 60000 keys of the first, giving 120000 members. That the read
  // succeeds also shows that repeated keys are accepted here.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 60000; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(round);
  }
  text += "}";
  const auto start = std::chrono::steady_clock::now();
  const auto r = parse_github_release(text, REPO);
  ASSERT_TRUE(r);
  // Wide enough that a slow machine passes, while work that grows with the square of the key count
  // does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(GitHubList, VersionsKeepTheFirstHundredUsable) {
  json::Value list = json::Value::array();
  json::Value draft = release("v0.0.1");
  // Its tag is a proper version, so the draft flag alone is what keeps it out.
  draft["draft"] = true;
  list.push_back(draft);
  list.push_back(release("nightly-word"));
  // An entry without a tag is skipped and does not fail the list.
  list.push_back(json::Value{{"message", "oops"}});
  // The limit counts usable entries. If it counted raw ones, the three skipped above would leave
  // 97 and the last tag would be v1.96.0 instead of v1.99.0.
  for (int i = 0; i < 150; ++i) list.push_back(release("v1." + std::to_string(i) + ".0"));
  const auto got = parse_github_versions(json::write_compact(list), REPO);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 100u);
  EXPECT_EQ(got->front().tag, "v1.0.0");
  EXPECT_EQ(got->back().tag, "v1.99.0");
}

TEST(GitHubList, HighestRelease) {
  // Returns the name of the chosen release, "none" for a list with no usable version, or the error
  // text, so that one string comparison covers the three outcomes.
  auto best = [](std::vector<std::string> tags) -> std::string {
    json::Value list = json::Value::array();
    for (const auto& t : tags) {
      json::Value r = release(t);
      // The list size before the push is the entry's index. It tells apart releases that tie, as
      // in "v1.2.0 #0".
      r["name"] = t + " #" + std::to_string(list.size());
      list.push_back(r);
    }
    const auto got = parse_github_release_list(json::write_compact(list), REPO);
    if (!got) return "error: " + got.error().text();
    return *got ? (*got)->name : "none";
  };
  // Build metadata does not count here, so the two tie and the first stays. The choice by track
  // further down breaks such a tie differently.
  EXPECT_EQ(best({"v1.2.0", "v1.2.0+build.5"}), "v1.2.0 #0");
  // Prereleases take part: 2.0.0-rc.1 ranks above 1.9.0 by its major number.
  EXPECT_EQ(best({"v1.9.0", "v2.0.0-rc.1"}), "v2.0.0-rc.1 #1");
  EXPECT_EQ(best({"word"}), "none");
  EXPECT_EQ(best({}), "none");
}

// Builds a release without going through JSON, so the prerelease flag and the version text can
// disagree. The digest flag adds one asset with a checksum; otherwise there are no assets.
Release made(std::string tag, bool pre, std::optional<std::int64_t> published = std::nullopt, bool digest = false) {
  Release r;
  r.tag = tag;
  r.name = tag;
  r.version = version::parse(tag);
  r.prerelease = pre;
  r.published_at = published;
  if (digest) r.assets.push_back(Asset{"a.zip", 0, "u", std::string(64, 'a')});
  return r;
}

TEST(ChooseVersion, Tracks) {
  using protocol::VersionTrack;
  // Only the first can be chosen: the second is a prerelease by its version, the third by its
  // flag, and the last has no version.
  const std::vector<Release> stable = {made("1.2.0", false), made("1.3.0-beta.1", false), made("1.2.1", true),
                                       made("word", false)};
  EXPECT_EQ(choose_version(stable, VersionTrack::Stable{})->tag, "1.2.0");
  EXPECT_FALSE(choose_version({made("word", false), made("2.0.0-rc.1", false)}, VersionTrack::Stable{}));
  // Equal precedence: the higher build, then the later one.
  std::vector<Release> builds = {made("1.0.0+b.10", false), made("1.0.0+b.9", false)};
  // Numeric build parts compare as numbers, so 10 beats 9. A text comparison would pick b.9.
  EXPECT_EQ(choose_version(builds, VersionTrack::Stable{})->tag, "1.0.0+b.10");
  builds = {made("1.0.0", false), made("v1.0.0", false)};
  // With no build to decide, the entry later in the list wins.
  EXPECT_EQ(choose_version(builds, VersionTrack::Stable{})->tag, "v1.0.0");

  Release sums = made("1.1.0-nightly.3", true, 300);
  // The asset has no digest of its own, but a checksum list counts as a way to verify the release.
  // This makes nightly.3 eligible.
  sums.assets.push_back(Asset{"SHA256SUMS.txt", 0, "u", std::nullopt});
  const std::vector<Release> nightly = {made("1.1.0-nightly.1", true, 100, true), sums,
                                        made("1.1.0-nightly.4", true, 400),  // no checksum
                                        made("1.1.0-nightly.0", true, std::nullopt, true)};
  // nightly.4 is the newest by both version and date, but it is passed over for want of a
  // checksum, which leaves nightly.3.
  EXPECT_EQ(choose_version(nightly, VersionTrack::Nightly{})->tag, "1.1.0-nightly.3");
  // A missing publication date does not rule a nightly out when it is the only candidate.
  EXPECT_EQ(choose_version({made("1.1.0-nightly.0", true, std::nullopt, true)}, VersionTrack::Nightly{})->tag,
            "1.1.0-nightly.0");
  // The nightly track goes by the flag: a nightly version text on a release not marked as a
  // prerelease is not enough.
  EXPECT_FALSE(choose_version({made("1.1.0-nightly.1", false, 1, true)}, VersionTrack::Nightly{}));

  // A pin reaches a release that the stable track passes over because of its flag.
  EXPECT_EQ(choose_version(stable, VersionTrack::Pinned{"1.2.1"})->tag, "1.2.1");
  // Pinned tags match with case, so V1.2.1 does not find v1.2.1.
  EXPECT_FALSE(choose_version({made("v1.2.1", false)}, VersionTrack::Pinned{"V1.2.1"}));
}

TEST(ReleaseFromSums, AddsTheListItself) {
  // The list names itself in the third pair. That pair becomes an ordinary asset with a digest,
  // and the list is still added at the end without one, so three pairs give four assets.
  const std::vector<ChecksumPair> pairs = {{HEX, "a.msi"}, {HEX, "b.zip"}, {HEX, "SHA256SUMS.txt"}};
  const Release r = release_from_sums(REPO, "v1.0.0", pairs);
  ASSERT_EQ(r.assets.size(), 4u);
  EXPECT_EQ(r.assets[0], (Asset{"a.msi", 0, PREFIX + "v1.0.0/a.msi", HEX}));
  EXPECT_EQ(r.assets[3], (Asset{"SHA256SUMS.txt", 0, PREFIX + "v1.0.0/SHA256SUMS.txt", std::nullopt}));
  // Compares addresses: the result points into the release's own asset vector and is valid only
  // while that vector is unchanged. Of the two entries with this name, the first is returned.
  EXPECT_EQ(sums_asset(r), &r.assets[2]);
  EXPECT_EQ(r.html_url, "https://github.com/quenz/zelvanor/releases/tag/v1.0.0");
  EXPECT_EQ(r.name, "v1.0.0");
  ASSERT_TRUE(r.version);
  EXPECT_FALSE(r.prerelease);
  EXPECT_EQ(r.published_at, std::nullopt);
}

TEST(Sha256Sums, ReadsTheLinesThatHaveTheForm) {
  // Digests are folded to lower case, a tab serves as well as spaces, leading stars are dropped
  // from the name, and a carriage return or outer white space is trimmed. A line with 63 digits or
  // no name is skipped without spoiling its neighbours.
  const std::string text = upper(HEX) + "  *orvo-1.0.0-windows-x64.msi\r\n" +  //
                           HEX + "\torvo.zip\n" +                                //
                           HEX.substr(1) + "  short.msi\n" +                     //
                           HEX + "\n" +                                          // no white space
                           "# a comment\n"                                       //
                           "\n" +                                                //
                           HEX + " **a..b\n" +                                   //
                           "  " + HEX + "  trimmed.txt  \n" +                    //
                           HEX + "  orvo.zip";                                   // duplicate, no final line feed
  // Order follows the text and the repeated orvo.zip stays twice, so a caller can't assume that
  // names are unique.
  const std::vector<ChecksumPair> want = {
      {HEX, "orvo-1.0.0-windows-x64.msi"}, {HEX, "orvo.zip"}, {HEX, "a..b"}, {HEX, "trimmed.txt"}, {HEX, "orvo.zip"}};
  EXPECT_EQ(parse_sha256sums(text), want);
}

TEST(Sha256Sums, TheTwoNameRules) {
  // The default rule refuses all three names, for the spaces, the non-ASCII letter and the colon.
  // The library rule admits the first two and still refuses the colon.
  const std::string text = HEX + "  Zelvanor Launcher Setup.msi\n" + HEX + "  caf\xC3\xA9.zip\n" + HEX + "  a:b\n";
  EXPECT_TRUE(parse_sha256sums(text).empty());
  const std::vector<ChecksumPair> lib = {{HEX, "Zelvanor Launcher Setup.msi"}, {HEX, "caf\xC3\xA9.zip"}};
  EXPECT_EQ(parse_sha256sums(text, links::FileNameRule::UpdateLibrary), lib);
}

TEST(Sha256Sums, BrokenUtf8CostsOnlyItsLine) {
  // The byte FF cannot occur in UTF-8. Under the default rule that line is dropped and the next
  // one is still read; the library rule returns both lines.
  const std::string text = HEX + "  bad\xFF.zip\n" + HEX + "  good.zip\n";
  const std::vector<ChecksumPair> want = {{HEX, "good.zip"}};
  EXPECT_EQ(parse_sha256sums(text), want);
  EXPECT_EQ(parse_sha256sums(text, links::FileNameRule::UpdateLibrary).size(), 2u);
}

TEST(TagFromRedirect, OnlyATagPageOfTheRepository) {
  const std::string page = "https://github.com/quenz/zelvanor/releases/tag/";
  EXPECT_EQ(tag_from_redirect(page + "v1.2.0", REPO), "v1.2.0");
  EXPECT_EQ(tag_from_redirect("http://127.0.0.1:5/quenz/zelvanor/releases/tag/v1", REPO, "http://127.0.0.1:5"), "v1");
  // What follows the tag page prefix must itself be a valid tag. That rules out a trailing slash,
  // a query, an empty rest and a leading dot.
  for (const std::string& bad : {page + "v1.2.0/", page + "v1.2.0?x=1", page, std::string("https://github.com/quenz/zelvanor/releases"),
                                std::string("https://github.com/quenz/other/releases/tag/v1.2.0"), page + ".v1"}) {
    EXPECT_EQ(tag_from_redirect(bad, REPO), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zelvanor_launcher_core::github
