// Version lists for the window's version choice.
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace backend = zelvanor_launcher_native::backend;
using backend::Command;
using backend::Event;
using backend::Release;
using backend_fixture::Assembled;
using backend_fixture::ScriptedSource;
using base::fail;

// Sends requests for unknown and known ids and compares the complete event list, so an extra
// answer fails the test as surely as a missing one.
TEST(Versions, EachListComesBackUnderItsId) {
  auto source = std::make_shared<ScriptedSource>();
  Release one;
  one.tag = "0.13.0";
  source->lists["quenz/zelvanor-launcher"] = std::vector<Release>{one};
  // An empty list is a valid answer, unlike a repository without an entry, which the source
  // reports as a failure.
  source->lists["quenz/orvo-moved"] = std::vector<Release>{};
  Assembled a(true, source);
  // The saved feed's repository renames are followed.
  a.dir.write("cache/feed.json", R"({"repo_renames": [{"old_name": "quenz/zelvanor", "new_name": "quenz/orvo-moved"}]})");
  ASSERT_EQ(a.paths().cache, a.dir / "cache");

  // Neither this id nor the capitalised "Orvo" gets an event or reaches the source: ids match by
  // exact case.
  a.backend->send(Command::FetchVersions{"nobody"});
  a.backend->send(Command::FetchVersions{"Orvo"});
  a.backend->send(Command::FetchVersions{"zelvanor-launcher"});
  // Waiting here before the next request fixes the order of the two answers.
  ASSERT_TRUE(a.wait([](const auto& events) { return events.size() >= 1; }));
  a.backend->send(Command::FetchVersions{"orvo"});
  ASSERT_TRUE(a.wait([](const auto& events) { return events.size() >= 2; }));
  // Gives a stray answer to the unknown ids time to arrive before the comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(a.take(), (std::vector<Event>{Event::Versions{"zelvanor-launcher", std::vector<Release>{one}},
                                          Event::Versions{"orvo", std::vector<Release>{}}}));
  EXPECT_EQ(source->asked(), (std::vector<std::string>{"quenz/zelvanor-launcher", "quenz/orvo-moved"}));
  // Each request asks again: a list kept from minutes ago may miss a release.
  EXPECT_EQ(source->refetches(), 2u);

  // The source's failure is the answer.
  source->lists.clear();
  a.backend->send(Command::FetchVersions{"castren"});
  ASSERT_TRUE(a.wait([](const auto& events) { return !events.empty(); }));
  EXPECT_EQ(a.take(), (std::vector<Event>{Event::Versions{"castren", fail("GitHub returned no version list. Try again.")}}));
}

// Without a source the request still produces an event, so the window isn't left waiting.
TEST(Versions, WithoutAReleaseSourceTheAnswerSaysWhy) {
  Assembled a;
  a.backend->send(Command::FetchVersions{"wefta"});
  ASSERT_TRUE(a.wait([](const auto& events) { return !events.empty(); }));
  EXPECT_EQ(a.take(), (std::vector<Event>{Event::Versions{"wefta", fail("secure connections aren't available on this system")}}));
}
