#include "zelvanor_launcher_native/screenshots.hpp"

#include <map>

#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include "testserver/testserver.hpp"
#include "base/log.hpp"

namespace {

using namespace zelvanor_launcher_native::screenshots;
using testsupport::TempDir;
namespace http = zelvanor_launcher_native::http;
namespace log = base::log;

// A JPEG head with a baseline frame header of the given size, padded to `total` bytes.
std::string jpeg(std::uint16_t width, std::uint16_t height, std::size_t total = 64) {
  std::string b = {'\xFF', '\xD8', '\xFF', '\xC0', 0x00, 0x11, 0x08};
  b += static_cast<char>(height >> 8);
  b += static_cast<char>(height & 0xFF);
  b += static_cast<char>(width >> 8);
  b += static_cast<char>(width & 0xFF);
  b += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  b += std::string("\xFF\xDA\x00\x02", 4);
  if (b.size() < total) b.resize(total, '\0');
  return b;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

const std::string PNG = "\x89PNG\r\n\x1a\n0000";

TEST(Screenshots, DownloadChecksAndKeepsTheCopy) {
  const std::map<std::string, testserver::Reply> routes = {
      {"/ok.jpg", testserver::Reply::text(200, jpeg(8192, 8192))},
      {"/full.jpg", testserver::Reply::text(200, jpeg(640, 480, MAX_BYTES))},
      {"/over.jpg", testserver::Reply::text(200, jpeg(640, 480, MAX_BYTES + 1))},
      {"/tall.jpg", testserver::Reply::text(200, jpeg(8192, 8193))},
      {"/flat.jpg", testserver::Reply::text(200, jpeg(640, 0))},
      {"/noframe.jpg", testserver::Reply::text(200, std::string("\xFF\xD8\xFF\xDA\x00\x02", 6))},
      {"/png.jpg", testserver::Reply::text(200, PNG)},
      {"/short.jpg", testserver::Reply::text(200, "\xFF\xD8")},
      {"/broken.jpg", testserver::Reply::text(500, "oops")},
  };
  testserver::Server server([&](const testserver::Request& r) {
    const auto it = routes.find(r.path());
    return it == routes.end() ? testserver::Reply::text(404, "") : it->second;
  });
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  http::Http client(http::Http::Options{});
  TempDir dir;

  struct Case {
    std::string path;
    ScreenshotOutcome expected;
  };
  const std::vector<Case> cases = {
      {"/ok.jpg", ScreenshotOutcome::Ready{bytes_of(jpeg(8192, 8192))}},
      {"/full.jpg", ScreenshotOutcome::Ready{bytes_of(jpeg(640, 480, MAX_BYTES))}},
      {"/over.jpg", ScreenshotOutcome::Failed{host + " sent more than 2097152 bytes"}},
      {"/tall.jpg", ScreenshotOutcome::Unavailable{"the picture's dimensions are too large"}},
      {"/flat.jpg", ScreenshotOutcome::Unavailable{"the picture's dimensions are too large"}},
      {"/noframe.jpg", ScreenshotOutcome::Unavailable{"the picture's dimensions are too large"}},
      {"/png.jpg", ScreenshotOutcome::Unavailable{"the answer isn't a JPEG picture"}},
      {"/short.jpg", ScreenshotOutcome::Unavailable{"the answer isn't a JPEG picture"}},
      {"/missing.jpg", ScreenshotOutcome::Unavailable{"this picture isn't published"}},
      {"/broken.jpg", ScreenshotOutcome::Failed{host + " answered HTTP 500"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto copy = dir.path() / "screenshots" / "v1" / "writer" / c.path.substr(1);
    const ScreenshotOutcome got = download(client, server.url(c.path), copy);
    EXPECT_EQ(got, c.expected);
    if (const auto* ready = got.get_if<ScreenshotOutcome::Ready>()) {
      EXPECT_EQ(bytes_of(TempDir::read(copy)), ready->bytes);
      EXPECT_EQ(saved_copy(copy), ready->bytes);
    } else {
      EXPECT_FALSE(std::filesystem::exists(copy));
    }
  }

  // A copy that can't be written costs only the cache.
  const auto blocker = dir.write("blocked", "a file where a folder should be");
  log::Capture capture;
  EXPECT_EQ(download(client, server.url("/ok.jpg"), blocker / "ok.jpg"),
            ScreenshotOutcome(ScreenshotOutcome::Ready{bytes_of(jpeg(8192, 8192))}));
  const auto warnings = capture.messages(log::Level::Warn, "zelvanor_launcher_native::screenshots");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("couldn't keep " + (blocker / "ok.jpg").string() + ": ")) << warnings[0];
}

TEST(Screenshots, SavedCopyIsCheckedLikeADownload) {
  TempDir dir;
  struct Case {
    std::string content;
    bool usable;
  };
  const std::vector<Case> cases = {
      {jpeg(800, 600), true},
      {jpeg(800, 600, MAX_BYTES), true},
      {jpeg(800, 600, MAX_BYTES + 1), false},
      {jpeg(8192, 8193), false},
      {jpeg(0, 600), false},
      {PNG, false},
      {"", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto path = dir.write("copy.jpg", cases[i].content);
    const auto got = saved_copy(path);
    if (cases[i].usable) {
      EXPECT_EQ(got, bytes_of(cases[i].content));
    } else {
      EXPECT_EQ(got, std::nullopt);
      EXPECT_EQ(TempDir::read(path), cases[i].content);  // left untouched
    }
  }
  EXPECT_EQ(saved_copy(dir.path() / "absent.jpg"), std::nullopt);
  EXPECT_EQ(saved_copy(dir.path()), std::nullopt);  // a folder
}

}  // namespace
