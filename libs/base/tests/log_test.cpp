/*
 * Checks that a capture holds messages with their arguments filled in, and that looking them up by
 * level and target keeps two log calls apart.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

namespace zlog = base::log;

TEST(Log, CaptureSeesTargetsAndLevels) {
  zlog::Capture capture;
  zlog::warn("zelvanor_launcher_native::http", "couldn't reach {} ({})", "GitHub", "timeout");
  zlog::debug("other", "x");
  EXPECT_EQ(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::http"),
            std::vector<std::string>{"couldn't reach GitHub (timeout)"});
  EXPECT_TRUE(capture.contains(zlog::Level::Debug, "x"));
  EXPECT_TRUE(capture.messages(zlog::Level::Warn, "other").empty());
}
