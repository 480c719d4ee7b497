#include <gtest/gtest.h>

#include "tovik_update/http.hpp"

using tovik_update::http::Stop;

TEST(Stop, TransitionsKeepCancelFinal) {
  struct Case {
    const char* name;
    std::vector<char> ops;  // 'p' pause, 'c' cancel
    const char* expected;   // nullptr: still running
  };
  const Case cases[] = {
      {"fresh", {}, nullptr},
      {"pause", {'p'}, "paused"},
      {"pause twice", {'p', 'p'}, "paused"},
      {"pause then cancel", {'p', 'c'}, "cancelled"},
      {"cancel then pause", {'c', 'p'}, "cancelled"},
  };
  for (const auto& c : cases) {
    Stop stop;
    EXPECT_TRUE(stop.check().has_value()) << c.name;
    for (char op : c.ops) op == 'p' ? stop.pause() : stop.cancel();
    auto r = stop.check();
    if (!c.expected) {
      EXPECT_TRUE(r.has_value()) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), c.expected) << c.name;
    }
  }
  Stop twice;
  twice.pause();
  twice.pause();
  EXPECT_EQ(twice.value(), 1);
}
