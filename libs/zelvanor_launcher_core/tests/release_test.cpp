/*
 * Pins the stored JSON form of a release and the rules for reading it back, then the nightly test
 * and the version label. One sample release is written and compared with a fixed text, and that
 * text is parsed back to an equal release. Further tests feed the parser texts it must tolerate
 * and texts it must refuse, with the exact error message for nearly all refusals. Changing a key,
 * its order or a message therefore breaks a check here.
 */
#include "zelvanor_launcher_core/release.hpp"
#include "zelvanor_launcher_core/release_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zelvanor_launcher_core/json.hpp"

namespace json = zelvanor_launcher_core::json;
namespace release = zelvanor_launcher_core::release;
namespace version = zelvanor_launcher_core::version;

namespace {

// Builds a release from awkward values: a non-ASCII dash and quotes in the name, a negative time,
// line breaks in the notes, and assets with and without a hash. It must stay in step with STORED,
// which spells out the same values.
release::Release sample() {
  release::Release r;
  r.name = "Orvo 2.0 beta \xE2\x80\x93 \"quoted\"";
  r.tag = "v2.0.0-beta.2+build.7";
  r.version = version::parse(r.tag);
  r.published_at = -5;
  r.html_url = "https://github.com/quenz/zelvanor/releases/tag/v2.0.0-beta.2%2Bbuild.7";
  r.notes = "## Changes\n\n- one\n";
  r.prerelease = true;
  // The size is 2^64 - 1, the largest unsigned 64-bit value; a detour through a signed integer or
  // a double would not bring it back intact.
  r.assets.push_back({"orvo-2.0.0-windows-x64.msi", 18446744073709551615ull, "https://example.invalid/a.msi",
                      std::string(64, 'a')});
  r.assets.push_back({"orvo-2.0.0-windows-x64.zip", 0, "https://example.invalid/a.zip", std::nullopt});
  return r;
}

// The exact compact output for sample(). The version loses the leading v of the tag, the dash
// stays as UTF-8 instead of an escape, and a missing hash is written as null. These are raw
// strings, so \n here is the two-character JSON escape, not a line break.
const char* const STORED =
    R"({"name":"Orvo 2.0 beta – \"quoted\"","tag":"v2.0.0-beta.2+build.7","version":"2.0.0-beta.2+build.7",)"
    R"("published_at":-5,"html_url":"https://github.com/quenz/zelvanor/releases/tag/v2.0.0-beta.2%2Bbuild.7",)"
    R"("notes":"## Changes\n\n- one\n","prerelease":true,"assets":[)"
    R"({"name":"orvo-2.0.0-windows-x64.msi","size":18446744073709551615,"url":"https://example.invalid/a.msi",)"
    R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},)"
    R"({"name":"orvo-2.0.0-windows-x64.zip","size":0,"url":"https://example.invalid/a.zip","sha256":null}]})";

// Holds just the required keys; version and published_at are left out because they may be absent.
const char* const MINIMAL =
    R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[]})";

}  // namespace

TEST(StoredRelease, WritesFixedKeyOrderAndReadsBack) {
  const auto r = sample();
  EXPECT_EQ(json::write_compact(release::to_json(r)), STORED);
  auto back = release::parse_release(STORED);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, r);

  // With only a tag set, the absent version and time are still written as null, so the set of keys
  // does not depend on the content.
  release::Release plain;
  plain.tag = "nightly";
  EXPECT_EQ(json::write_compact(release::to_json(plain)),
            R"({"name":"","tag":"nightly","version":null,"published_at":null,"html_url":"","notes":"",)"
            R"("prerelease":false,"assets":[]})");
  EXPECT_EQ(json::write_compact(release::to_json(std::optional<release::Release>())), "null");
  // Two layers: the outer result says that reading succeeded, the inner optional that null stood
  // for no release.
  auto none = release::optional_release_from_json(json::Value(nullptr));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(StoredRelease, LenientOnOptionalAndUnknownKeys) {
  // The optional keys in turn left out and given as null, then unknown keys, one with nested
  // content, which are skipped.
  const char* const texts[] = {
      MINIMAL,
      R"({"name":"n","tag":"t","version":null,"published_at":null,"html_url":"u","notes":"","prerelease":false,"assets":[]})",
      R"({"draft":true,"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[],"extra":{"a":[1]}})",
  };
  for (const char* text : texts) {
    auto r = release::parse_release(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_FALSE(r->version);
    EXPECT_FALSE(r->published_at);
    EXPECT_EQ(r->tag, "t");
  }
  // A hash that is left out reads the same as a null one: no value, no error.
  auto a = release::asset_from_json(*json::parse(R"({"name":"a","size":3,"url":"u"})"));
  ASSERT_TRUE(a) << a.error();
  EXPECT_FALSE(a->sha256);
  EXPECT_EQ(a->size, 3u);
}

TEST(StoredRelease, FailuresAsAWhole) {
  // Where a text has several faults, the message shows which wins: with both name and assets gone,
  // name is reported, and a repeated asset name is reported although size and url are missing too.
  // A number of the right kind but out of range is an invalid value, as with 9223372036854775808,
  // one past the i64 maximum, while 1.5 is an invalid type. Stored versions are read strictly, so
  // "v1.2.3" and "1.2" fail here even though version::parse accepts such tags.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"name":"n","tag":"t","html_url":"u","prerelease":false,"assets":[]})", "missing field `notes`"},
      {R"({"tag":"t","html_url":"u","notes":"","prerelease":false})", "missing field `name`"},
      {R"({"name":"n","tag":"t","tag":"u","html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "duplicate field `tag`"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[{"name":"a","name":"b"}]})",
       "duplicate field `name`"},
      {R"([1,2])", "invalid type: sequence, expected struct Release"},
      {R"("release")", "invalid type: string \"release\", expected struct Release"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[7]})",
       "invalid type: integer `7`, expected struct Asset"},
      {R"({"name":5,"tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":"yes","assets":[]})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"name":"n","tag":"t","published_at":"2024","html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "invalid type: string \"2024\", expected i64"},
      {R"({"name":"n","tag":"t","published_at":1.5,"html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"name":"n","tag":"t","published_at":9223372036854775808,"html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"n","tag":"t","version":"v1.2.3","html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "invalid semantic version \"v1.2.3\" in field `version`"},
      {R"({"name":"n","tag":"t","version":"1.2","html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "invalid semantic version \"1.2\" in field `version`"},
      {R"({"name":"n","tag":"t","version":3,"html_url":"u","notes":"","prerelease":false,"assets":[]})",
       "invalid type: integer `3`, expected a semantic version"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[{"name":"a","url":"u"}]})",
       "missing field `size`"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[{"name":"a","size":-1,"url":"u"}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[{"name":"a","size":"1","url":"u"}]})",
       "invalid type: string \"1\", expected u64"},
      {R"({"name":"n","tag":"t","html_url":"u","notes":"","prerelease":false,"assets":[{"name":"a","size":1,"url":"u","sha256":false}]})",
       "invalid type: boolean `false`, expected a string"},
      {"\xEF\xBB\xBF" + std::string(MINIMAL), "expected value at line 1 column 1 (byte-order mark)"},
  };
  for (const auto& c : cases) {
    auto r = release::parse_release(c.text);
    // Must stop the test on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
  // Only the refusal is checked; the wording for malformed JSON is left open.
  EXPECT_FALSE(release::parse_release(R"({"name":"n")"));  // not well-formed
}

TEST(Release, NightlyAndVersionLabel) {
  // The version is derived from the tag as it is for sample(), so a tag that does not parse leaves
  // it empty.
  auto make = [](const char* tag, bool prerelease) {
    release::Release r;
    r.tag = tag;
    r.version = version::parse(tag);
    r.prerelease = prerelease;
    return r;
  };
  // Nightly needs the prerelease flag and a whole dot-separated prerelease identifier equal to
  // "nightly" in any letter case. It may stand in any position: first here, second in
  // build.NIGHTLY, while nightly2 does not match.
  EXPECT_TRUE(release::is_nightly(make("v1.0.0-nightly.20240301", true)));
  EXPECT_TRUE(release::is_nightly(make("v1.0.0-build.NIGHTLY", true)));
  EXPECT_FALSE(release::is_nightly(make("v1.0.0-nightly.20240301", false)));  // flag clear
  EXPECT_FALSE(release::is_nightly(make("v1.0.0-nightly2", true)));
  EXPECT_FALSE(release::is_nightly(make("v1.0.0+nightly", true)));  // build metadata does not count
  EXPECT_FALSE(release::is_nightly(make("nightly", true)));         // no version

  // The label comes from the parsed version, so "v1.2" gains its missing patch number; without a
  // version the raw tag is shown.
  EXPECT_EQ(make("v1.2", false).version_label(), "1.2.0");
  EXPECT_EQ(make("latest-build", false).version_label(), "latest-build");
}
