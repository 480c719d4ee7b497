// The driver's own behaviour: its arguments, the lines it refuses, and how it ends.
#include <gtest/gtest.h>

#include "driver_process.hpp"
#include "testsupport/testsupport.hpp"
#include "zl_paths.hpp"

using namespace driver_test;

namespace {

std::vector<std::string> root_args(const testsupport::TempDir& dir) {
  return {"--root", (dir / "root").string(), "--github-api", "http://127.0.0.1:9/api/", "--github-web",
          "http://127.0.0.1:9"};
}

}  // namespace

TEST(BackendDriver, ArgumentsAndHelp) {
  auto help = testsupport::run_program(BACKEND_DRIVER, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"--root", "--trust-file", "--resolve", "wait", "quit", "ZELVANOR_LAUNCHER_FEED_URL"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"--data", "/tmp/x"}, {"--root", "/tmp/x", "--colour", "x"},
                                              {"--root", "/tmp/x", "--resolve", "host"}, {"--root", "/tmp/x", "--log", "loud"},
                                              {"--root"}}) {
    EXPECT_EQ(testsupport::run_program(BACKEND_DRIVER, bad).exit_code, 2) << (bad.empty() ? "" : bad.back());
  }
}

// A refused line is reported with its number and skipped; the lines after it still count, and
// the exit code says that something was refused.
TEST(BackendDriver, RefusedLinesAreReportedAndSkipped) {
  testsupport::TempDir dir;
  DriverProcess driver(root_args(dir), dir / "stderr");
  driver.line("# a comment, then a blank line");
  driver.line("");
  driver.line(R"({"type":"Install"})");
  driver.line("install orvo");
  driver.line(std::string(2 << 20, 'x'));
  driver.line(R"({"type":"Reserved","text":"fine"})");
  driver.line("wait");
  EXPECT_EQ(driver.finish(), 1);
  const std::string err = driver.error_text();
  EXPECT_NE(err.find("line 3 refused: missing field `app`"), std::string::npos) << err;
  EXPECT_NE(err.find("line 4 refused:"), std::string::npos) << err;
  EXPECT_NE(err.find("line 5 refused: longer than 1048576 bytes"), std::string::npos) << err;
  EXPECT_EQ(err.find("line 6"), std::string::npos) << err;
}

// The end of input with nothing running ends the driver at once with code 0; `quit` ends it
// with input still open.
TEST(BackendDriver, EndsAtEndOfInputOrOnQuit) {
  testsupport::TempDir dir;
  {
    DriverProcess driver(root_args(dir), dir / "stderr");
    driver.line(R"({"type":"Reserved","text":""})");
    EXPECT_EQ(driver.finish(), 0) << driver.error_text();
  }
  {
    DriverProcess driver(root_args(dir), dir / "stderr");
    driver.line("quit");
    driver.line(R"({"type":"Reserved","text":"never read"})");
    // The input stays open: only `quit` can end the driver here.
    EXPECT_EQ(driver.finish(nullptr, EVENT_TIMEOUT, false), 0) << driver.error_text();
  }
}
