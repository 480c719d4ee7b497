// Sections: the document · answers · parsing (asset cap, ids, notices, renames) · the mirror.
#include "zelvanor_launcher_core/feed.hpp"

#include <string>

#include <gtest/gtest.h>

#include "zelvanor_launcher_core/json.hpp"

namespace zelvanor_launcher_core::feed {
namespace {

using protocol::LatestRelease;

// Dereferences the lookup directly, so these tests rely on the catalog having this id.
const catalog::TovikApp& orvo() { return *catalog::TovikApp::by_id("orvo"); }
// Without a mirror or a rename, an asset address has to continue this with the release tag and the
// asset's own name.
const std::string PREFIX = "https://github.com/quenz/zelvanor/releases/download/";
// Matches the app_last_fetched text in feed_text, so passing it as now means an age of zero.
constexpr std::int64_t FETCHED = 1709294400;  // 2024-03-01T12:00:00Z

// The top level must be one object or an array of at most four items, with nothing but whitespace
// around it. A repeated key is refused when the feed uses that key and tolerated when it does not.
TEST(FeedDocument, RejectsOnlyBrokenDocuments) {
  // The rows with a zero byte pass an explicit length, because building a string from the bare
  // literal would stop at that byte and hide it.
  const std::pair<std::string, bool> cases[] = {
      {"{}", true},
      {"[]", true},
      {" \n{}\r\n\t ", true},
      {"", false},
      {"   ", false},
      {"null", false},
      {"5", false},
      {"\"x\"", false},
      {"\xEF\xBB\xBF{}", false},
      {"{} x", false},
      {"{}{}", false},
      {R"({"release_info": {}, "release_info": {}})", false},
      {R"({"app_renames": [], "app_renames": []})", false},
      {R"({"other": 1, "other": 2})", true},
      {R"({"other": [1, 2})", false},
      {R"({"other": "\xFF"})", false},
      {R"([{}, [], [], {}])", true},
      {R"([{}, [], [], {}, 1])", false},
      {R"({"release_info": 5, "important_notices": []})", true},
      {std::string("{}\0x", 4), false},
      {std::string("[{}]\0", 5), false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(read_document(text).has_value(), ok) << text;
}

// Inside a well-formed document a value of the wrong type costs just that value or entry, not the
// whole feed.
TEST(FeedDocument, LenientInside) {
  // Records may also be written as arrays, with values taken by position: ["v1"] is a release with
  // just a tag, and [null, 7] an asset with no name and size 7. The eight-item array is too long
  // for a release and is dropped.
  const auto doc = read_document(R"({
    "release_info": {"apps": {
      "a": 5,
      "b": {},
      "c": {"repo": "x/old", "repo": "x/new", "latest_release": ["v1"]},
      "d": {"latest_release": "v1"},
      "e": {"latest_release": [1, 2, 3, 4, 5, 6, 7, 8]},
      "f": {"latest_release": {"tag": null, "prerelease": "true",
                               "assets": ["x", {"size_bytes": -1}, {"size_bytes": 1.5}, {"size_bytes": 1e3},
                                          {"size_bytes": "12"}, {"size_bytes": 12}, [null, 7]]}},
      "g": {"latest_release": {"tag": "", "prerelease": 1}}
    }, "last_fetched": 3},
    "important_notices": [[{"title": "t"}], 7]
  })");
  ASSERT_TRUE(doc);
  const auto& apps = doc->release_info.apps;
  // A number in place of an app drops the entry, while an empty object keeps it with its fields
  // unset.
  EXPECT_EQ(apps.count("a"), 0u);
  ASSERT_EQ(apps.count("b"), 1u);
  EXPECT_FALSE(apps.at("b").repo || apps.at("b").latest_release || apps.at("b").app_last_fetched);
  // Within an app entry a repeated key is allowed and the last value counts.
  EXPECT_EQ(apps.at("c").repo, "x/new");
  ASSERT_TRUE(apps.at("c").latest_release);
  EXPECT_EQ(apps.at("c").latest_release->tag, "v1");
  EXPECT_FALSE(apps.at("d").latest_release);
  EXPECT_FALSE(apps.at("e").latest_release);
  const auto& f = *apps.at("f").latest_release;
  // A null tag reads as absent, whereas the empty tag of "g" below stays an empty string.
  EXPECT_EQ(f.tag, std::nullopt);
  // The text "true" is not a boolean and leaves the flag off.
  EXPECT_FALSE(f.prerelease);
  // Of seven items just the bare string "x" is dropped. A bad size does not remove an asset.
  ASSERT_EQ(f.assets.size(), 6u);
  // Negative, fractional, exponent and quoted sizes all read as 0, even 1e3, which is a whole
  // number.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(f.assets[i].size_bytes, 0u) << i;
  EXPECT_EQ(f.assets[4].size_bytes, 12u);
  EXPECT_EQ(f.assets[5].size_bytes, 7u);
  EXPECT_EQ(apps.at("g").latest_release->tag, "");
  EXPECT_EQ(doc->release_info.last_fetched, std::nullopt);
  // The notices are an array too: announcements come first, and the 7 in the place of the alerts
  // reads as an empty list.
  ASSERT_EQ(doc->important_notices.announcements.size(), 1u);
  EXPECT_TRUE(doc->important_notices.alerts.empty());
}

// A feed for orvo with one release and the given extra members.
std::string feed_text(const std::string& release, const std::string& entry_extra = "", const std::string& top_extra = "") {
  // The extras are raw JSON and must begin with a comma. entry_extra lands inside the app entry.
  // The three braces close the entry, the app map and release_info, so top_extra lands beside
  // release_info.
  return R"({"release_info": {"apps": {"orvo": {"app_last_fetched": "2024-03-01T12:00:00Z")" + entry_extra +
         R"(, "latest_release": )" + release + "}}}" + top_extra + "}";
}

std::string release_json(const std::string& tag, const std::string& assets = "[]", const std::string& extra = "") {
  // Values are spliced in without escaping, so a tag containing a quote would break the document.
  // The empty name lets a test see what replaces it.
  return R"({"tag": ")" + tag + R"(", "name": "", "notes_markdown": "n", "assets": )" + assets + extra + "}";
}

// Runs the whole path: parse the text, set the mirror, ask for orvo at the given time.
std::optional<LatestRelease> answer(const std::string& text, std::int64_t now = FETCHED, const std::string& mirror = "") {
  auto feed = Feed::parse(text);
  // A refused document becomes Failed, so that it stays distinct from nullopt, which means that
  // the feed has nothing to say about the app.
  if (!feed) return LatestRelease::Failed{"rejected"};
  return feed->with_mirror(mirror).answer(orvo(), now);
}

// The pointer leads into the answer passed in. Keep that answer in a variable, because a temporary
// would be gone before the pointer is used.
const release::Release* found(const std::optional<LatestRelease>& a) {
  if (!a) return nullptr;
  const auto* f = a->get_if<LatestRelease::Found>();
  return f ? &f->release : nullptr;
}

TEST(FeedAnswer, BuildsAValidatedRelease) {
  const auto a = answer(feed_text(release_json("v1.2.0", R"([{"name": "orvo.msi", "download_url": ")" + PREFIX +
                                                             R"(v1.2.0/orvo.msi", "size_bytes": 7}])",
                                               R"(, "html_url": "https://evil.example/x", "published_at": "2024-03-01T12:00:00Z")")));
  const auto* r = found(a);
  ASSERT_TRUE(r);
  // The release name was empty, so the tag takes its place.
  EXPECT_EQ(r->name, "v1.2.0");
  EXPECT_EQ(r->version->text(), "1.2.0");
  // The page address is built from repository and tag, and the html_url given in the feed is not
  // used.
  EXPECT_EQ(r->html_url, "https://github.com/quenz/zelvanor/releases/tag/v1.2.0");
  EXPECT_EQ(r->published_at, FETCHED);
  EXPECT_EQ(r->notes, "n");
  ASSERT_EQ(r->assets.size(), 1u);
  EXPECT_EQ(r->assets[0], (release::Asset{"orvo.msi", 7, PREFIX + "v1.2.0/orvo.msi", std::nullopt}));
}

// Separates three outcomes: a release, a definite statement that there is none, and no answer at
// all.
TEST(FeedAnswer, WhenTheFeedSpeaks) {
  const std::string ok = release_json("v1.0.0");
  struct Case {
    std::string text;
    std::int64_t now;
    std::string mirror;
    std::string want;  // found, none-release, no-answer
  };
  // An entry counts for exactly one day: 86400 seconds of age pass and 86401 do not, unless a
  // mirror is set. A fresh entry with a null release, a missing tag or a 65-character tag means no
  // release. A tag that is no version gives no answer, and so does a null release without a fetch
  // time.
  const Case cases[] = {
      {feed_text(ok), FETCHED, "", "found"},
      {feed_text(ok), FETCHED + 86400, "", "found"},
      {feed_text(ok), FETCHED + 86401, "", "no-answer"},
      {feed_text(ok), FETCHED + 86401, "http://127.0.0.1:1/m/", "found"},
      {feed_text(ok), FETCHED - 1000000, "", "found"},  // a negative age passes
      {feed_text(ok), std::numeric_limits<std::int64_t>::max(), "", "no-answer"},
      {feed_text(ok, R"(, "repo": "QUENZ/Zelvanor")"), FETCHED, "", "found"},
      {feed_text(ok, R"(, "repo": "quenz/other")"), FETCHED, "", "no-answer"},
      {feed_text(ok, R"(, "repo": "not a repo")"), FETCHED, "", "found"},  // an unusable repo is dropped
      {feed_text("null"), FETCHED, "", "none-release"},
      {feed_text(release_json(std::string(65, '1'))), FETCHED, "", "none-release"},
      {feed_text(R"({"name": "x"})"), FETCHED, "", "none-release"},
      {feed_text(release_json("1.2.0+build")), FETCHED, "", "found"},
      {feed_text(release_json("word")), FETCHED, "", "no-answer"},
      {feed_text(release_json("1.2.0 ")), FETCHED, "", "no-answer"},  // reads as a version, fails the tag rule
      {R"({"release_info": {"apps": {"orvo": {"latest_release": null}}}})", FETCHED, "", "no-answer"},
      {R"({"release_info": {"apps": {"benlo": {"app_last_fetched": "2024-03-01T12:00:00Z"}}}})", FETCHED, "", "no-answer"},
  };
  for (const auto& c : cases) {
    const auto a = answer(c.text, c.now, c.mirror);
    // A refused document maps to "rejected", which no row expects, so a mistake in a row's JSON
    // shows up as a failure.
    const std::string got = !a ? "no-answer" : a->is<LatestRelease::Found>() ? "found"
                                           : a->is<LatestRelease::NoRelease>() ? "none-release" : "rejected";
    EXPECT_EQ(got, c.want) << c.text << " now=" << c.now;
  }
}

// The same seven assets are asked for twice, without and with a mirror, so the difference shows
// what a mirror adds.
TEST(FeedAnswer, AssetGatesAndDigests) {
  const std::string mirror = "http://127.0.0.1:1/m/";
  // 64 hex digits are the length of a SHA-256 digest. Upper case is used to show the folding.
  const std::string hex = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  auto asset = [](const std::string& name, const std::string& url, const std::string& sha = "") {
    return R"({"name": ")" + name + R"(", "download_url": ")" + url + "\"" +
           (sha.empty() ? "" : R"(, "sha256": ")" + sha + "\"") + "}";
  };
  // Assets c and d are refused because tag or name in the address differs from the release, and f
  // because of the space in its name. e and g depend on the mirror.
  const std::string assets = "[" + asset("a.msi", PREFIX + "v1.0/a.msi", hex) + "," +       //
                             asset("b.msi", PREFIX + "v1.0/b.msi", hex.substr(1)) + "," +   //
                             asset("c.msi", PREFIX + "v2.0/c.msi") + "," +                   // another tag
                             asset("d.msi", PREFIX + "v1.0/other.msi") + "," +               // another name
                             asset("e.msi", mirror + "deep/e.msi") + "," +                 //
                             asset("f f.msi", PREFIX + "v1.0/f f.msi") + "," +               //
                             asset("g.msi", mirror + "../g.msi") + "]";
  std::string lower = hex;
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  const auto plain = answer(feed_text(release_json("v1.0", assets)));
  ASSERT_TRUE(found(plain));
  const auto& a = found(plain)->assets;
  ASSERT_EQ(a.size(), 2u);
  // Digests are kept in lower case.
  EXPECT_EQ(a[0].sha256, lower);
  EXPECT_EQ(a[1].name, "b.msi");
  // A digest of 63 digits is dropped, but the asset stays.
  EXPECT_EQ(a[1].sha256, std::nullopt);

  const auto mirrored = answer(feed_text(release_json("v1.0", assets)), FETCHED, mirror);
  ASSERT_TRUE(found(mirrored));
  std::vector<std::string> names;
  for (const auto& x : found(mirrored)->assets) names.push_back(x.name);
  // The mirror adds e, which lies in a subfolder, and the direct addresses remain valid beside it.
  // The address of g climbs out with ".." and stays refused.
  EXPECT_EQ(names, (std::vector<std::string>{"a.msi", "b.msi", "e.msi"}));
}

TEST(FeedParse, AssetCap) {
  // The first asset has no name and is dropped without using up one of the 300 places.
  std::string assets = R"([{"download_url": "u"})";
  // These addresses say v1 while the tag is v1.0, and parsing keeps them: the address check
  // belongs to the answer.
  for (int i = 0; i < 301; ++i) assets += R"(, {"name": "a)" + std::to_string(i) + R"(.zip", "download_url": ")" + PREFIX + "v1/a" + std::to_string(i) + ".zip\"}";
  assets += "]";
  const auto feed = Feed::parse(feed_text(release_json("v1.0", assets)));
  ASSERT_TRUE(feed);
  const auto& kept = feed->apps.at("orvo").latest->assets;
  ASSERT_EQ(kept.size(), 300u);
  // Named assets run from a0 to a300, so the cap cuts off just the last.
  EXPECT_EQ(kept.back().name, "a299.zip");
}

// Two ids that differ in case become one app, and here the entry already in lower case is kept.
// Folding covers letters beyond ASCII as well.
TEST(FeedParse, AppIdsFoldToLowerCase) {
  const auto feed = Feed::parse(R"({"release_info": {"apps": {
      "orvo": {"repo": "from/lower"}, "ORVO": {"repo": "from/upper"}, "ÉCLAIR": {}}}})");
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->apps.size(), 2u);
  EXPECT_EQ(feed->apps.at("orvo").repo, "from/lower");
  EXPECT_EQ(feed->apps.count("éclair"), 1u);
}

// Without a creation time the key is left out entirely, rather than written as null.
json::Value notice(std::string title, std::string body, std::optional<std::string> created = std::nullopt) {
  json::Value n{{"title", title}, {"body", body}};
  if (created) n["created_at"] = *created;
  return n;
}

// Eight announcements go in and seven come out, so positions in the result run one behind from the
// second entry on.
TEST(FeedParse, Notices) {
  json::Value doc;
  json::Value ann = json::Value::array();
  ann.push_back(notice("  Hello  ", " body ", "2024-03-01T12:00:00Z"));
  // The body is an ideographic space, which trimming removes like any other blank. With title and
  // body both empty the notice is dropped.
  ann.push_back(notice(" \t", "\xE3\x80\x80"));
  ann.push_back(notice("", "only body", "x"));
  ann.push_back(notice("No time", ""));
  ann.push_back(notice(std::string(200, 't'), "b"));
  // These are 200 characters but 201 bytes, one over the limit, which is counted in bytes.
  ann.push_back(notice(std::string(199, 't') + "\xC3\xA9", "b"));
  json::Value linked = notice("L", "b");
  linked["maybe_web_link"] = "https://example.com/x";
  ann.push_back(linked);
  // A leading space makes the link unusable, and the notice is kept without it.
  linked["maybe_web_link"] = " https://example.com/x";
  ann.push_back(linked);
  doc["important_notices"] = {{"announcements", ann}, {"alerts", json::Value::array({notice("A", "b")})}};
  const auto feed = Feed::parse(json::write_compact(doc));
  ASSERT_TRUE(feed);
  const auto& n = feed->announcements;
  ASSERT_EQ(n.size(), 7u);
  // The id joins the kind, the creation time as text and the trimmed title.
  EXPECT_EQ(n[0].id, "announcement:2024-03-01T12:00:00Z:Hello");
  EXPECT_EQ(n[0].title, "Hello");
  EXPECT_EQ(n[0].body, "body");
  EXPECT_EQ(n[0].created_at, FETCHED);
  // The unreadable time "x" stays in the id, although created_at is unset.
  EXPECT_EQ(n[1].id, "announcement:x:");
  EXPECT_EQ(n[1].created_at, std::nullopt);
  EXPECT_EQ(n[2].id, "announcement::No time");
  EXPECT_EQ(n[3].title, std::string(200, 't'));
  // The cut falls before the two-byte letter instead of splitting it, and an ellipsis is added.
  EXPECT_EQ(n[4].title, std::string(199, 't') + "\xE2\x80\xA6");
  // The id keeps the full title, so shortening for display does not alter it.
  EXPECT_EQ(n[4].id, "announcement::" + std::string(199, 't') + "\xC3\xA9");
  EXPECT_EQ(n[5].link, "https://example.com/x");
  EXPECT_EQ(n[6].link, std::nullopt);
  ASSERT_EQ(feed->alerts.size(), 1u);
  EXPECT_EQ(feed->alerts[0].id, "alert::A");
}

// Builds a feed with the given number of announcements, the same list again as alerts, and the
// given number of usable renames.
std::string with_notices(int announcements, int renames) {
  json::Value doc;
  json::Value ann = json::Value::array();
  for (int i = 0; i < announcements; ++i) ann.push_back(notice("N" + std::to_string(i), "b"));
  json::Value ren = json::Value::array();
  for (int i = 0; i < renames; ++i) {
    // The lower-case fields hold capitals to show that the ids are folded, and the empty new_name
    // forces the title to fall back on new_name_lower.
    ren.push_back({{"old_name", "Old" + std::to_string(i)}, {"old_name_lower", "OLD" + std::to_string(i)},
                   {"new_name", ""}, {"new_name_lower", "New" + std::to_string(i)}, {"description", "d"},
                   {"renamed_at", "2024-03-01T12:00:00Z"}});
  }
  // An empty new_name_lower makes this rename unusable, so the counts expected below leave it out.
  ren.push_back({{"old_name", "x"}, {"old_name_lower", "x"}, {"new_name", "y"}, {"new_name_lower", ""}});
  doc["app_renames"] = ren;
  doc["important_notices"] = {{"announcements", ann}, {"alerts", ann}};
  return json::write_compact(doc);
}

// Announcements and rename notices share 20 places, and renames have priority while being listed
// last.
TEST(FeedParse, RenameNoticesTakeTheLastPlaces) {
  auto feed = Feed::parse(with_notices(25, 3));
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->announcements.size(), 20u);
  // Three renames leave 17 places, filled by N0 to N16.
  EXPECT_EQ(feed->announcements[16].title, "N16");
  const Notice& r = feed->announcements[17];
  EXPECT_EQ(r.id, "rename:old0:new0");
  EXPECT_EQ(r.title, "Old0 is now New0");
  EXPECT_EQ(r.body, "d");
  EXPECT_EQ(r.created_at, FETCHED);
  EXPECT_EQ(r.link, std::nullopt);
  // Alerts have their own limit of 20 and give up no places to renames.
  EXPECT_EQ(feed->alerts.size(), 20u);
  EXPECT_EQ(feed->app_renames.size(), 3u);

  feed = Feed::parse(with_notices(5, 25));
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->announcements.size(), 20u);
  // With 25 renames no place is left for the five announcements, and the first 20 renames fill the
  // list.
  EXPECT_EQ(feed->announcements.front().id, "rename:old0:new0");
  EXPECT_EQ(feed->announcements.back().id, "rename:old19:new19");
  // The limit applies to the notices, not to the list of renames itself.
  EXPECT_EQ(feed->app_renames.size(), 25u);
}

TEST(FeedParse, RepoRenames) {
  // Just the first two renames are kept. The others have a different owner, an extra path part, a
  // ".." name or a space.
  const auto feed = Feed::parse(R"({"repo_renames": [
      {"old_name": "QUENZ/Zelvanor", "new_name": "quenz/B"},
      {"old_name": "quenz/b", "new_name": "quenz/zelvanor"},
      {"old_name": "other/a", "new_name": "quenz/c"},
      {"old_name": "quenz/a/b", "new_name": "quenz/c"},
      {"old_name": "quenz/..", "new_name": "quenz/c"},
      {"old_name": "quenz/a b", "new_name": "quenz/c"}]})");
  ASSERT_TRUE(feed);
  // Names match without regard to case, so the two renames lead to quenz/B and back. An even
  // number of replacements ends on the starting repository.
  EXPECT_EQ(feed->repo_renames.size(), 2u);
  // A loop of two renames stops after eight replacements.
  EXPECT_EQ(feed->repo_for(orvo()), "quenz/zelvanor");

  // The second rename differs from its source in letter case alone and changes nothing, so the
  // spelling from the first one stays.
  auto chain = Feed::parse(R"({"repo_renames": [{"old_name": "quenz/zelvanor", "new_name": "Quenz/Moved"},
                                                {"old_name": "quenz/moved", "new_name": "QUENZ/MOVED"}]})");
  EXPECT_EQ(chain->repo_for(orvo()), "Quenz/Moved");
}

// The entry names the new repository while the catalog has the old one. They agree only once the
// rename is applied, and the download address is then checked against the new repository too.
TEST(FeedAnswer, FollowsTheRenamedRepository) {
  const std::string text = feed_text(
      release_json("v1.0", R"([{"name": "a.msi", "download_url": "https://github.com/quenz/moved/releases/download/v1.0/a.msi"}])"),
      R"(, "repo": "quenz/moved")", R"(, "repo_renames": [{"old_name": "quenz/zelvanor", "new_name": "quenz/moved"}])");
  const auto a = answer(text);
  const auto* r = found(a);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->html_url, "https://github.com/quenz/moved/releases/tag/v1.0");
  EXPECT_EQ(r->assets.size(), 1u);
}

TEST(FeedMirror, NeedsATrailingSlash) {
  // The feed is const, so with_mirror has to return a changed copy.
  const Feed feed;
  EXPECT_EQ(feed.with_mirror("http://127.0.0.1:1/m/").mirror, "http://127.0.0.1:1/m/");
  // An address without the final slash does not leave the earlier mirror in place but clears it.
  EXPECT_EQ(feed.with_mirror("http://127.0.0.1:1/m/").with_mirror("http://127.0.0.1:1/m").mirror, std::nullopt);
  EXPECT_EQ(feed.with_mirror("").mirror, std::nullopt);
}

}  // namespace
}  // namespace zelvanor_launcher_core::feed
