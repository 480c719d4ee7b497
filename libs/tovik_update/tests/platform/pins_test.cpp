/*
 * Checks how a release track chosen per app is read from JSON, held in a record, written back and
 * located on disk. Most tests put content in a temporary folder, let Pins::load turn it into a
 * record, and look at tracks() or apps to see what was understood; a save followed by a second
 * load has to give an equal record. Load reports trouble only as a log warning, so those tests
 * capture the log around it, while save returns its failure. The location test works on
 * environment variables alone.
 */
#include "tovik_update/pins.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/obstacles.hpp>
#include <testsupport/testsupport.hpp>
#include "base/log.hpp"

namespace fs = std::filesystem;
namespace pins = tovik_update::pins;
namespace json = zelvanor_launcher_core::json;
namespace zlog = base::log;
using pins::Pins;
using pins::VersionTrack;
using testsupport::Env;
using testsupport::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The parse result is dereferenced unchecked, so callers must pass valid JSON.
json::Value j(std::string_view text) { return *json::parse(text); }

// A track without data may be a bare string or a one-key object holding null; Pinned needs a
// string value in the object form. Names are case-sensitive, and an object with two keys is
// refused even where each key would do alone.
TEST(PinsTrack, ExternallyTaggedForm) {
  struct Case {
    const char* json;
    std::optional<VersionTrack> track;
  };
  const Case cases[] = {
      {R"("Stable")", VersionTrack{VersionTrack::Stable{}}},
      {R"("Nightly")", VersionTrack{VersionTrack::Nightly{}}},
      {R"({"Nightly": null})", VersionTrack{VersionTrack::Nightly{}}},
      {R"({"Stable": null})", VersionTrack{VersionTrack::Stable{}}},
      {R"({"Pinned": "v1.2.0"})", VersionTrack{VersionTrack::Pinned{"v1.2.0"}}},
      {R"("Pinned")", std::nullopt},
      {R"({"Pinned": null})", std::nullopt},
      {R"({"Pinned": 3})", std::nullopt},
      {R"({"Nightly": 1})", std::nullopt},
      {R"({"Pinned": "a", "Nightly": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"("nightly")", std::nullopt},
      {R"(5)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pins::read_track(j(c.json)), c.track) << c.json;
}

TEST(PinsFile, SetAndSaveGiveTheExactPrettyForm) {
  TempDir t;
  Pins p;
  // An empty record still writes the apps key, with the empty map kept on one line.
  EXPECT_EQ(pins::text(p), "{\n  \"apps\": {}\n}");
  p.set("orvo", VersionTrack{VersionTrack::Nightly{}});
  p.set("benlo", VersionTrack{VersionTrack::Pinned{"v2.0.0"}});
  p.set("castren", VersionTrack{VersionTrack::Nightly{}});
  // Stable is stored as absence: setting it removes castren's earlier Nightly, and for "never",
  // which had no entry, it adds nothing. Neither name shows up in the saved text.
  p.set("castren", VersionTrack{VersionTrack::Stable{}});
  p.set("never", VersionTrack{VersionTrack::Stable{}});
  // Neither parent folder exists yet, so save has to create both.
  fs::path file = t.path() / "Quembrel" / "versions" / "versions.json";
  ASSERT_TRUE(p.save(file));
  // benlo comes before orvo although it was set later: entries are written in name order, and the
  // text ends without a newline.
  EXPECT_EQ(testsupport::read_file(file),
            "{\n  \"apps\": {\n    \"benlo\": {\n      \"Pinned\": \"v2.0.0\"\n    },\n    \"orvo\": \"Nightly\"\n  }\n}");
  EXPECT_EQ(Pins::load(file), p);
  EXPECT_THAT(p.tracks(), ElementsAre(std::pair<std::string, VersionTrack>{"benlo", VersionTrack{VersionTrack::Pinned{"v2.0.0"}}},
                                      std::pair<std::string, VersionTrack>{"orvo", VersionTrack{VersionTrack::Nightly{}}}));
}

// Values that are no track stay in apps and go back to disk, so saving doesn't destroy what
// another program wrote. tracks() leaves them out, and also leaves out the explicit "Stable" of m,
// which leaves only n of the four entries.
TEST(PinsFile, ForeignValuesSurviveAndAreNotTracks) {
  TempDir t;
  fs::path file = t.path() / "versions.json";
  testsupport::write_file(file, R"({"other": 1, "apps": {"zeta": {"x": [1, 2]}, "a": 5, "m": "Stable", "n": {"Nightly": null}}})");
  Pins p = Pins::load(file);
  EXPECT_EQ(p.apps.size(), 4u);
  EXPECT_THAT(p.tracks(), ElementsAre(std::pair<std::string, VersionTrack>{"n", VersionTrack{VersionTrack::Nightly{}}}));
  ASSERT_TRUE(p.save(file));
  EXPECT_EQ(Pins::load(file), p);
  EXPECT_THAT(testsupport::read_file(file), HasSubstr("\"zeta\": {\n      \"x\": [\n        1,\n        2\n      ]\n    }"));
}

// Damaged or unreadable content gives an empty record and exactly one warning; a missing file or
// one without apps gives the empty record silently.
TEST(PinsFile, LoadNeverFails) {
  TempDir t;
  struct Case {
    const char* what;
    std::string content;
    std::string warning;  // empty: no warning
  };
  const std::string tail = "; every app follows stable releases";
  // In "apps twice" the nested apps inside x is no duplicate; the second one at the top level is.
  // Both maps are empty, so only the warning tells this case from a good file. Bytes that aren't
  // UTF-8 count as a read failure, not as damage.
  const Case cases[] = {
      {"missing", "", ""},
      {"not JSON", "{nope", " is damaged ("},
      {"wrong top-level type", "5", " is damaged (invalid type: integer `5`, expected struct File)" + tail},
      {"apps not a map", R"({"apps": []})", " is damaged (invalid type: sequence, expected a map)" + tail},
      {"no apps", R"({"other": 1})", ""},
      {"apps twice", R"({"apps": {}, "x": [{"apps": 1}], "apps": {}})", " is damaged (duplicate field `apps`)" + tail},
      {"byte-order mark", "\xEF\xBB\xBF{}", " is damaged ("},
      {"not UTF-8", "{\"apps\": {\"\xFF\": \"Nightly\"}}", "couldn't read "},
  };
  for (const auto& c : cases) {
    fs::path file = t.path() / c.what;
    if (std::string(c.what) != "missing") testsupport::write_file(file, c.content);
    // Made anew for each case and before the load, so the count below covers this load alone.
    zlog::Capture capture;
    EXPECT_TRUE(Pins::load(file).apps.empty()) << c.what;
    auto warnings = capture.messages(zlog::Level::Warn, "tovik_update::pins");
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.what;
    } else {
      // This has to stop the test on a mismatch, because warnings[0] is read next.
      ASSERT_EQ(warnings.size(), 1u) << c.what;
      EXPECT_THAT(warnings[0], HasSubstr(c.warning)) << c.what;
      EXPECT_THAT(warnings[0], HasSubstr(file.string())) << c.what;
      EXPECT_THAT(warnings[0], ::testing::EndsWith(tail)) << c.what;
    }
  }
}

// Whatever the obstacle is, load must move it to the .damaged name unchanged and warn once. The
// planted text is a valid record with orvo on Nightly, so an empty result shows that it wasn't
// taken as the record.
TEST(PinsFile, WhatIsNoPlainFileIsSetAsideUnread) {
  for (const testsupport::Obstacle o : testsupport::all_obstacles()) {
    TempDir t;
    const fs::path file = t.path() / "versions.json";
    testsupport::plant(o, file, t.path() / "elsewhere.json", R"({"apps": {"orvo": "Nightly"}})");
    zlog::Capture capture;
    EXPECT_TRUE(Pins::load(file).apps.empty()) << testsupport::name(o);
    EXPECT_EQ(capture.messages(zlog::Level::Warn, "tovik_update::pins").size(), 1u) << testsupport::name(o);
    EXPECT_TRUE(testsupport::kept_as_planted(o, file.string() + ".damaged")) << testsupport::name(o);
  }
}

// Unlike a repeated top-level apps, which makes the whole file damaged, a repeated id inside it is
// accepted: Pinned v1 replaces the earlier Nightly.
TEST(PinsFile, DuplicateIdsInsideAppsTakeTheLastValue) {
  TempDir t;
  testsupport::write_file(t.path() / "v.json", R"({"apps": {"orvo": "Nightly", "orvo": {"Pinned": "v1"}}})");
  EXPECT_THAT(Pins::load(t.path() / "v.json").tracks(),
              ElementsAre(std::pair<std::string, VersionTrack>{"orvo", VersionTrack{VersionTrack::Pinned{"v1"}}}));
}

TEST(PinsFile, RepeatedUnknownTopLevelKeysAreIgnored) {
  TempDir t;
  testsupport::write_file(t.path() / "v.json", R"({"writer": 1, "writer": 2, "apps": {"orvo": "Nightly"}})");
  zlog::Capture capture;
  EXPECT_THAT(Pins::load(t.path() / "v.json").tracks(),
              ElementsAre(std::pair<std::string, VersionTrack>{"orvo", VersionTrack{VersionTrack::Nightly{}}}));
  EXPECT_TRUE(capture.messages(zlog::Level::Warn, "tovik_update::pins").empty());
}

// A plain file stands where the parent folder should be, so the failure comes from creating the
// folder, and the message names that folder rather than versions.json.
TEST(PinsFile, SaveReturnsTheWriteFailure) {
  TempDir t;
  testsupport::write_file(t.path() / "file", "x");
  auto r = Pins{}.save(t.path() / "file" / "versions.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't create " + (t.path() / "file").string() + " (Not a directory (os error 20))");
}

// Another writer's compact file is always written back: pretty while that stays under 2 MiB,
// compact past it; only a record whose compact form is more than the reader takes (4 MiB) is
// refused, before anything is written.
TEST(PinsFile, WhatSaveWritesIsAlwaysReadBack) {
  TempDir t;
  // Doubled braces in the format string give literal ones. An entry takes up to 37 bytes with its
  // comma, so 44,000 of them make about 1.6 MB.
  const auto compact = [](int entries) {
    std::string text = R"({"apps":{)";
    for (int i = 0; i < entries; ++i) text += fmt::format(R"({}"app-{:06}":{{"Pinned":"v1.0.{}"}})", i ? "," : "", i, i);
    return text + "}}";
  };
  enum class Written { Pretty, Compact };
  struct Case {
    const char* what;
    int entries;
    Written written;
  };
  // Pretty printing brings an entry to about 56 bytes: 10,000 entries stay near 0.55 MB, while
  // 44,000 reach about 2.4 MB, past the 2 MiB limit, and are written compact.
  const Case cases[] = {{"360 KB", 10'000, Written::Pretty}, {"1.6 MB", 44'000, Written::Compact}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = t.path() / c.what / "versions.json";
    const std::string before = compact(c.entries);
    fs::create_directories(file.parent_path());
    testsupport::write_file(file, before);
    Pins p = Pins::load(file);
    ASSERT_EQ(p.apps.size(), static_cast<std::size_t>(c.entries)) << "the compact file is read";
    p.set("orvo", VersionTrack{VersionTrack::Nightly{}});
    const auto saved = p.save(file);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(Pins::load(file), p) << "what was written is read back";
    const std::string written = testsupport::read_file(file);
    // The compact form holds no line break, so finding one is enough to tell the two forms apart.
    EXPECT_EQ(written.find('\n') != std::string::npos, c.written == Written::Pretty);
    EXPECT_LE(written.size(), 4u << 20);
  }

  // More than the reader takes, even compact: refused, the file left as it was.
  const fs::path file = t.path() / "full" / "versions.json";
  const std::string before = compact(10);
  fs::create_directories(file.parent_path());
  testsupport::write_file(file, before);
  Pins p = Pins::load(file);
  // Each value would fit alone, but three of 1,500,000 characters make 4,500,000, over 4,194,304
  // before the other entries are counted.
  for (const char* app : {"a", "b", "c"}) p.set(app, VersionTrack{VersionTrack::Pinned{std::string(1'500'000, 'v')}});
  const auto saved = p.save(file);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().text(), HasSubstr("more than the 4194304 it may hold; it was left as it was"));
  EXPECT_EQ(testsupport::read_file(file), before);
}

// The flag picks whose data folder counts: false reads XDG_DATA_HOME, true reads
// HOST_XDG_DATA_HOME. An absolute TOVIK_VERSIONS_FILE wins over both.
TEST(PinsLocation, EnvironmentThenDataFolder) {
  Env env;
  env.set("TOVIK_VERSIONS_FILE", "/etc/elsewhere/choices.txt");
  EXPECT_EQ(pins::default_path_for(false), fs::path("/etc/elsewhere/choices.txt"));
  EXPECT_EQ(pins::default_path_for(true), fs::path("/etc/elsewhere/choices.txt"));

  // A relative override is ignored, and the search goes on to the data folder.
  env.set("TOVIK_VERSIONS_FILE", "relative/versions.json").set("XDG_DATA_HOME", "/data").set("HOME", "/home/u");
  env.set("HOST_XDG_DATA_HOME", "/host/data");
  EXPECT_EQ(pins::default_path_for(false), fs::path("/data/Quembrel/versions/versions.json"));
  EXPECT_EQ(pins::default_path_for(true), fs::path("/host/data/Quembrel/versions/versions.json"));
  // A relative host folder is skipped too. The fallback is .local/share under HOME, not
  // XDG_DATA_HOME, which still holds /data here.
  env.set("HOST_XDG_DATA_HOME", "host/data");
  EXPECT_EQ(pins::default_path_for(true), fs::path("/home/u/.local/share/Quembrel/versions/versions.json"));
  // An empty HOME counts as unset, which leaves no place to fall back to.
  env.set("HOME", "");
  EXPECT_EQ(pins::default_path_for(true), std::nullopt);

  env.set("XDG_DATA_HOME", std::nullopt).set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(pins::default_path_for(false), std::nullopt);
}

}  // namespace
