#include <gtest/gtest.h>

#include "tovik_update/http.hpp"

using tovik_update::http::Stop;
using tovik_update::http::StopState;

TEST(Stop, TransitionsKeepCancelFinal) {
  struct Case {
    const char* name;
    std::vector<char> ops;  // 'p' pause, 'c' cancel
    StopState state;
    const char* expected;  // nullptr: still running
  };
  const Case cases[] = {
      {"fresh", {}, StopState::Running, nullptr},
      {"pause", {'p'}, StopState::Paused, "paused"},
      {"pause twice", {'p', 'p'}, StopState::Paused, "paused"},
      {"pause then cancel", {'p', 'c'}, StopState::Cancelled, "cancelled"},
      {"cancel then pause", {'c', 'p'}, StopState::Cancelled, "cancelled"},
  };
  for (const auto& c : cases) {
    Stop stop;
    EXPECT_TRUE(stop.check().has_value()) << c.name;
    for (char op : c.ops) op == 'p' ? stop.pause() : stop.cancel();
    EXPECT_EQ(stop.state(), c.state) << c.name;
    EXPECT_EQ(stop.stopping(), c.expected != nullptr) << c.name;
    auto r = stop.check();
    if (!c.expected) {
      EXPECT_TRUE(r.has_value()) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().text(), c.expected) << c.name;
      // The text comes back as the stop it stands for; nothing else does.
      EXPECT_EQ(tovik_update::http::stopped_by(r.error()), c.state) << c.name;
    }
  }
  EXPECT_EQ(tovik_update::http::stopped_by("Paused"), std::nullopt);
  EXPECT_EQ(tovik_update::http::stopped_by("paused "), std::nullopt);
  EXPECT_EQ(tovik_update::http::stopped_by(""), std::nullopt);
}
