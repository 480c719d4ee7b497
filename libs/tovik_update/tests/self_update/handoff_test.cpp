/*
 * Exercises both ends of the hand-off to the update helper. Arguments are built and read back, and
 * a shell script standing in for the launcher is copied and started with them. The later tests
 * cover two small records in the data folder: a marker naming the installed version with its time,
 * and a failure text that replaces it. Each test works in its own temporary folder, so no record
 * carries over to the next.
 */
#include "tovik_update/handoff.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "base/log.hpp"
#include "testsupport/obstacles.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
namespace su = tovik_update::self_update;
using su::Finish;

TEST(HelperArguments, ReadTable) {
  using L = std::vector<std::string>;
  // The result has two layers: an empty optional means a normal start, an engaged one holds either
  // the arguments or an error. The flag must match exactly and come first, so another case, an =
  // form or a later position all count as a normal start.
  for (const L& none : {L{}, L{"--Finish-Update", "1", "x"}, L{"--finish-update=1"}, L{"--hidden", "--finish-update"}}) {
    EXPECT_FALSE(su::read_helper_arguments(none)) << none.size();
  }
  // One leading plus sign is accepted, so +42 reads as 42.
  auto portable = su::read_helper_arguments({"--finish-update", "+42", "/a/zl", "portable", "/c/z.zip", "/c/w"});
  ASSERT_TRUE(portable && *portable);
  EXPECT_EQ(**portable, (su::HelperArguments{42, "/a/zl", Finish::Portable{"/c/z.zip", "/c/w"}}));
  auto msi = su::read_helper_arguments({"--finish-update", "4294967295", "/a/zl", "msi", "/c/p.msi"});
  ASSERT_TRUE(msi && *msi);
  EXPECT_EQ(**msi, (su::HelperArguments{4294967295u, "/a/zl", Finish::Msi{"/c/p.msi"}}));
  // With the flag in first place these are errors, not normal starts. The process id must fit 32
  // bits: 4294967295 above is the largest accepted value and 4294967296 is refused. The kind is
  // case-sensitive and fixes the count, one path after msi and two after portable.
  for (const L& bad : {L{"--finish-update"}, L{"--finish-update", "1"}, L{"--finish-update", "-42", "x", "msi", "p"},
                       L{"--finish-update", "4294967296", "x", "msi", "p"}, L{"--finish-update", "", "x", "msi", "p"},
                       L{"--finish-update", "42a", "x", "msi", "p"}, L{"--finish-update", "+", "x", "msi", "p"},
                       L{"--finish-update", "++1", "x", "msi", "p"}, L{"--finish-update", "1", "x", "msi"},
                       L{"--finish-update", "1", "x", "portable", "z"}, L{"--finish-update", "1", "x", "msi", "p", "w"},
                       L{"--finish-update", "1", "x", "MSI", "p"}, L{"--finish-update", "1", "x", "msi", "p", "w", "v"}}) {
    auto r = su::read_helper_arguments(bad);
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r) << bad[1];
    EXPECT_EQ(r->error(), "the update helper's arguments are incomplete");
  }
}

TEST(HelperArguments, CommandLineRoundTripsWithoutThePretendVariables) {
  const Finish portable = Finish::Portable{"/c/downloads/z.zip", "/c/launcher-update"};
  auto command = su::helper_command("zelvanor-launcher", "/c/launcher-update-helper/zl", 7, "/a/zl", portable);
  std::vector<std::string> args;
  for (const auto& a : command.args) args.push_back(a.text);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args.back(), "/c/launcher-update");
  EXPECT_EQ(**su::read_helper_arguments(args), (su::HelperArguments{7, "/a/zl", portable}));
  EXPECT_EQ(su::helper_arguments(7, "/a/zl", Finish::Msi{"/c/p.msi"}).size(), 5u);
  EXPECT_EQ(command.creation_flags, 0x08000000u);
  // The variable would make the helper report a pretended version, so it is dropped while PATH
  // passes through.
  const auto env = tovik_update::process::child_environment(
      {"PATH=/bin", "ZELVANOR_LAUNCHER_PRETEND_VERSION=9.9.9"}, command, tovik_update::process::EnvNames::Exact);
  EXPECT_EQ(env, std::vector<std::string>{"PATH=/bin"});
  // The name is derived from the program's: tovik-notes gives TOVIK_NOTES_PRETEND_VERSION. The
  // launcher's own variable is dropped for this program as well.
  auto other = su::helper_command("tovik-notes", "/h", 7, "/a", portable);
  EXPECT_EQ(tovik_update::process::child_environment(
                {"TOVIK_NOTES_PRETEND_VERSION=1", "ZELVANOR_LAUNCHER_PRETEND_VERSION=2", "A=b"}, other,
                tovik_update::process::EnvNames::Exact),
            std::vector<std::string>{"A=b"});
}

TEST(HandOff, StartsAFreshHelperCopyWithItsArguments) {
  testsupport::TempDir dir{"zl-handoff"};
  testsupport::Env env;
  env.set("ZELVANOR_LAUNCHER_PRETEND_VERSION", "9.9.9");
  const fs::path seen = dir / "seen";
  // The script writes its argument count, flag, kind and the variable's state to a .tmp file and
  // then renames it. The rename makes the file appear complete, so the polling loop below can't
  // read half a line.
  const fs::path running = dir.write("bin/zelvanor-launcher",
                                     "#!/bin/sh\necho \"$# $1 $4 ${ZELVANOR_LAUNCHER_PRETEND_VERSION-unset}\" > " +
                                         seen.string() + ".tmp && mv " + seen.string() + ".tmp " + seen.string() + "\n");
  ::chmod(running.c_str(), 0755);
  const fs::path cache = dir / "cache";
  dir.write("cache/launcher-update-helper/stale", "left by an earlier hand-off");
  ASSERT_TRUE(su::windows_helper("zelvanor-launcher", cache, 99, dir / "bin/zelvanor-launcher",
                                 Finish::Portable{cache / "downloads/z.zip", cache / "launcher-update"}, running));
  EXPECT_FALSE(fs::exists(cache / "launcher-update-helper/stale"));
  EXPECT_TRUE(fs::exists(cache / "launcher-update-helper/zelvanor-launcher"));
  // The helper runs on its own, so the test polls for up to 500 × 20 ms, or 10 seconds.
  for (int i = 0; i < 500 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testsupport::read_file(seen), "6 --finish-update portable unset\n");

  // This file is never made executable, so the copy made from it can't be started.
  const fs::path not_runnable = dir.write("bin2/zelvanor-launcher", "no program");
  auto failed = su::windows_helper("zelvanor-launcher", cache, 99, not_runnable, Finish::Msi{"/p.msi"}, not_runnable);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text().rfind("couldn't schedule the update (couldn't start it (", 0), 0u) << failed.error();
  // A failed hand-off passes through unchanged, so the caller still reports the first error.
  EXPECT_EQ(su::unmark_unless_scheduled(dir.path(), failed), failed);
}

TEST(SelfUpdateRecords, MarkerTable) {
  const std::int64_t now = 1'700'000'000;
  struct Case {
    std::string text;
    bool yes;
  } cases[] = {
      {"v1.2.0\n1700000000\n", true},       {"v1.2.0\r\n1699999000\r\n", true}, {"v1.2.0\n+1699913601", true},
      {"v1.2.0\n1699913600\n", false},      {"v1.2.0\n1700000001\n", false},    {"v1.2.1\n1700000000\n", false},
      {"v1.2.0\n17x\n", false},             {"v1.2.0\n", false},                {"v1.2.0\n-9223372036854775808\n", false},
      {"v1.2.0\n99999999999999999999\n", false}, {"v1.2.0 \n1700000000\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(su::marker_names(c.text, "v1.2.0", now), c.yes) << c.text;

  testsupport::TempDir dir{"zl-records"};
  const tovik_update::paths::Paths paths{dir / "data", dir / "cache"};
  EXPECT_FALSE(su::just_updated_to(paths, "v1.2.0", now));
  su::mark_installed(paths.data, "v1.2.0", now - 5);
  EXPECT_EQ(testsupport::read_file(paths.data / "self-update.txt"), "v1.2.0\n1699999995\n");
  EXPECT_TRUE(su::just_updated_to(paths, "v1.2.0", now));
  // An empty status is a success, so the marker stays.
  EXPECT_TRUE(su::unmark_unless_scheduled(paths.data, {}));
  EXPECT_TRUE(fs::exists(paths.data / "self-update.txt"));
}

TEST(SelfUpdateRecords, FailureIsTakenOnceAndRemovesTheMarker) {
  testsupport::TempDir dir{"zl-records"};
  const tovik_update::paths::Paths paths{dir / "data", dir / "cache"};
  su::mark_installed(paths.data, "v1", 1);
  ASSERT_TRUE(su::record_failure(paths.data, "it broke\nbadly"));
  EXPECT_FALSE(fs::exists(paths.data / "self-update.txt"));
  EXPECT_EQ(testsupport::read_file(paths.data / "logs" / "self-update-error.txt"), "it broke\nbadly");
  // Taking the failure also removes it, so the second call finds nothing and the message is shown
  // once.
  EXPECT_EQ(su::take_failure(paths), "it broke\nbadly");
  EXPECT_EQ(su::take_failure(paths), std::nullopt);
}

// A pipe, a link, a folder or a file too large where a record belongs is set aside with one warning,
// as every other data file is, and counts as no record.
TEST(SelfUpdateRecords, WhatIsNoPlainFileIsSetAsideUnread) {
  namespace zlog = base::log;
  const std::int64_t now = 1'700'000'000;
  for (const testsupport::Obstacle o : testsupport::all_obstacles()) {
    testsupport::TempDir dir{"zl-records"};
    const tovik_update::paths::Paths paths{dir / "data", dir / "cache"};
    const fs::path marker = paths.data / "self-update.txt";
    const fs::path failure = paths.data / "logs" / "self-update-error.txt";
    // Both planted texts would be valid records at this time, so the empty answers below show that
    // the obstacle itself was refused, not its content.
    testsupport::plant(o, marker, dir / "elsewhere-marker", "v1.2.0\n1700000000\n");
    testsupport::plant(o, failure, dir / "elsewhere-failure", "it broke");
    zlog::Capture capture;
    EXPECT_FALSE(su::just_updated_to(paths, "v1.2.0", now)) << testsupport::name(o);
    EXPECT_EQ(su::take_failure(paths), std::nullopt) << testsupport::name(o);
    EXPECT_EQ(capture.messages(zlog::Level::Warn, "tovik_update::self_update").size(), 2u) << testsupport::name(o);
    EXPECT_TRUE(testsupport::kept_as_planted(o, marker.string() + ".damaged")) << testsupport::name(o);
    EXPECT_TRUE(testsupport::kept_as_planted(o, failure.string() + ".damaged")) << testsupport::name(o);
  }
}

}  // namespace
