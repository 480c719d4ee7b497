/*
 * Table-driven tests that pin how version text is read, ordered and classed as a local build. The
 * reading tests go through the lenient parser and compare its normalised text, while the ordering
 * and local-build tests build their inputs with the strict parser. Each loop prints its input on
 * failure, so a broken row can be found without a debugger.
 */
#include "zelvanor_launcher_core/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace version = zelvanor_launcher_core::version;

namespace {

// Folds a failed parse into "none", so accepted and rejected inputs share one string comparison.
std::string read(const std::string& text) {
  auto v = version::parse(text);
  return v ? v->text() : "none";
}

version::Version v(const char* text) {
  auto parsed = version::Version::parse_strict(text);
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value; a
  // bad row is reported and the test goes on with a default version.
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(version::Version{});
}

}  // namespace

TEST(Version, LenientReader) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"1.2.3", "1.2.3"},
      {"v1.2.3", "1.2.3"},
      {"V1.2.3", "1.2.3"},
      {" \t1.2.3\n", "1.2.3"},
      {"\xE2\x80\x83v1.2.3\xC2\xA0", "1.2.3"},  // Unicode white space around it
      {"vv1.2.3", "none"},
      {"version 1.2.3", "none"},
      {"1.2", "1.2.0"},
      {"v1.2-beta.1", "1.2.0-beta.1"},
      {"1.2+build.5", "1.2.0+build.5"},
      {"1", "none"},
      {"1.2.3.4", "none"},
      {"01.2.3", "none"},
      {"01.2", "none"},
      {"1.02.3", "none"},
      {"1.2.3-rc.01", "none"},
      {"1.2.3-rc.0a", "1.2.3-rc.0a"},  // alphanumeric identifiers may start with 0
      {"1.2.3+build.007", "1.2.3+build.007"},
      {"1.2.3~rc.1", "1.2.3-rc.1"},
      {"1.2.3~rc.1-4", "1.2.3-rc.1"},
      {"1.4.0~rc.1-2", "1.4.0-rc.1"},
      {"1.2.3-rc.1", "1.2.3-rc.1"},
      {"2.0.0-beta.2+build.7", "2.0.0-beta.2+build.7"},
      {"", "none"},
      {"   ", "none"},
      {"v", "none"},
      {"1.2.3-", "none"},
      {"1.2.3-rc..1", "none"},
      {"1.2.3+", "none"},
      {"1.2.3-rc_1", "none"},
      {"1..2", "none"},
      {"1.2.", "none"},
      {"-1.2.3", "none"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", "none"},  // beyond 64 bits
      {"1.2.3\xFF", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.in), c.out) << "input: " << c.in;
}

TEST(Version, LengthLimitCountsAfterTrimAndV) {
  const std::string build64 = "1.0.0+" + std::string(58, 'a');  // 64 bytes
  // The cases below test the limit only if this is exactly 64 (6 + 58), so a mismatch ends the
  // test here.
  ASSERT_EQ(build64.size(), 64u);
  // 67 bytes as passed, but 64 once the spaces and the "v" are gone, so it is accepted.
  EXPECT_EQ(read(" v" + build64 + " "), build64);
  // 65 bytes after the "v", one too many.
  EXPECT_EQ(read("v" + build64 + "a"), "none");
}

TEST(Version, Precedence) {
  const struct {
    const char* a;
    const char* b;
    int order;  // sign of a against b
  } cases[] = {
      {"1.2.0", "1.2.0-rc.1", 1},
      {"1.2.0-rc.2", "1.2.0-rc.10", -1},
      {"1.2.0-beta", "1.2.0-alpha", 1},
      {"1.0.0+b", "1.0.0+a", 0},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below non-numeric
      {"1.0.0-beta.11", "1.0.0-beta.2", 1},
      {"1.0.0-rc.1", "1.0.0-rc.1+x", 0},
      {"1.0.0-Beta", "1.0.0-alpha", -1},  // ASCII order: upper case first
      {"2.0.0", "10.0.0", -1},
      {"1.10.0", "1.9.9", 1},
      {"1.0.10", "1.0.9", 1},
      {"1.0.0-99999999999999999999999", "1.0.0-100", 1},  // numeric beyond 64 bits
  };
  for (const auto& c : cases) {
    const auto o = version::compare(v(c.a), v(c.b));
    // Reduces the ordering to -1, 0 or 1 to match the table's column.
    const int sign = o < 0 ? -1 : o > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.order) << c.a << " vs " << c.b;
    // Equal precedence must not count as newer: 1.0.0+b against 1.0.0+a expects false.
    EXPECT_EQ(version::is_newer(v(c.a), v(c.b)), c.order > 0) << c.a << " vs " << c.b;
  }
}

// The rows fix that case is ignored (RC.1), that "rc1" is not "rc", and that build metadata
// doesn't help: 1.0.0-dev+rc stays local.
TEST(Version, LocalBuild) {
  const struct {
    const char* v;
    bool local;
  } cases[] = {
      {"1.0.0", false},     {"1.0.0-rc.1", false}, {"1.0.0-RC.1", false},   {"1.0.0-Nightly.3", false},
      {"1.0.0-beta", false}, {"1.0.0-alpha.2", false}, {"1.0.0-rc1", true}, {"1.0.0-dev", true},
      {"1.0.0-dev+rc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version::is_local_build(v(c.v)), c.local) << c.v;
}
