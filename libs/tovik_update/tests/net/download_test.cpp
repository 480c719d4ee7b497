/*
 * Runs the HTTP download client against servers inside the test process. Bytes go to a partial
 * file beside the target, are checked against a SHA-256 digest, and are then renamed to the
 * target; a partial file left by an earlier run is resumed with a Range request. The tests judge a
 * run by its result, the files on disk, the requests the server saw, the progress events and the
 * captured log. Retry pauses run on a fake clock, so they cost no real time, while slow servers
 * and stalls do use real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testserver/testserver.hpp"
#include "testserver/tls_front.hpp"
#include "testsupport/fake_clock.hpp"
#include "testsupport/testsupport.hpp"
#include "tovik_update/http.hpp"
#include "tovik_update/sha256.hpp"
#include "base/log.hpp"

namespace http = tovik_update::http;
namespace fs = std::filesystem;
namespace zlog = base::log;
using namespace std::chrono_literals;
using testserver::Reply;
using testserver::Request;
using testserver::Server;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
using Kind = http::Transfer::Kind;

namespace {

// Tests give this one string to the server, derive the digest from it and compare the saved file
// with it.
std::string payload(std::size_t n) {
  std::string s(n, '\0');
  testserver::pattern(0, s.data(), n);
  return s;
}

// A pause is slept in short slices so that a stop is noticed, which means the number of sleeps
// says little. The sum gives the pause: ten slices of 100 ms are 1 s.
std::chrono::milliseconds slept(const testsupport::FakeClock& clock) {
  std::chrono::milliseconds sum{0};
  for (auto d : clock.sleeps()) sum += d;
  return sum;
}

// Holds what one download needs. The callback from progress() keeps a pointer to this object, so
// the Fixture must stay alive and in place while a download runs.
struct Fixture {
  TempDir dir;
  testsupport::FakeClock fake;
  http::Options options;
  std::vector<http::Transfer> events;

  Fixture() {
    options.user_agent = "Test/1";
    options.clock = fake.clock();
  }
  // A client is built from the current options on each call, so a test can change f.options
  // between two runs and the next run sees it.
  http::Http client() { return http::Http(options); }
  fs::path target() const { return dir / "setup.msi"; }
  http::Progress progress() {
    return [this](const http::Transfer& t) { events.push_back(t); };
  }
  // An empty digest stands for the right one, computed from data. A test of a truly empty digest
  // therefore has to call download() itself.
  http::Status run(const Server& server, const std::string& data, std::string digest = {},
                   const http::Stop& stop = http::Stop()) {
    if (digest.empty()) digest = tovik_update::sha256::hex(data);
    return client().download(server.url("/file"), target(), data.size(), digest, stop, progress());
  }
};

}  // namespace

TEST(Download, FreshDownloadIsVerifiedAndPlaced) {
  Fixture f;
  const auto data = payload(1'000'000);
  Server server([&](const Request& r) { return testserver::serve_range(r, data); });
  ASSERT_TRUE(f.run(server, data));
  EXPECT_EQ(read_file(f.target()), data);
  EXPECT_FALSE(fs::exists(http::part_path(f.target(), data.size())));
  ASSERT_EQ(server.request_count(), 1u);
  auto req = server.requests()[0];
  // Sizes, ranges and the digest all refer to the file as published, so the server is asked not to
  // compress it.
  EXPECT_EQ(req.header("accept-encoding"), "identity");
  EXPECT_FALSE(req.header("range"));
  ASSERT_FALSE(f.events.empty());
  // The first report comes before any byte is stored and the last one at the full size, so a
  // progress display starts and ends exactly.
  EXPECT_EQ(f.events.front(), (http::Transfer{Kind::Downloading, 0, data.size()}));
  EXPECT_EQ(f.events.back(), (http::Transfer{Kind::Downloading, data.size(), data.size()}));

  // Found complete and matching: no request, one report, its last write renewed.
  fs::last_write_time(f.target(), fs::file_time_type::clock::now() - 48h);
  f.events.clear();
  ASSERT_TRUE(f.run(server, data));
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(f.events, (std::vector<http::Transfer>{{Kind::Downloading, data.size(), data.size()}}));
  // The renewed time matters to clean_downloads, which removes finished files by age: without it a
  // file still in use would keep ageing from its first download.
  EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(f.target()), 1h);

  // A target that doesn't match is downloaded again and replaced.
  write_file(f.target(), "stale");
  // An existing target is trusted by its digest and not by its name, so these five bytes lead to a
  // second request.
  ASSERT_TRUE(f.run(server, data));
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_EQ(read_file(f.target()), data);
}

TEST(Download, ResumesFromThePartialFile) {
  Fixture f;
  const auto data = payload(300'000);
  Server server([&](const Request& r) { return testserver::serve_range(r, data); });
  const auto part = http::part_path(f.target(), data.size());
  // The size is part of the name, so bytes kept from a file of another size are not taken up by
  // this download.
  EXPECT_EQ(part.filename(), "setup.msi.300000.part");

  // From anywhere, and from a block boundary, where the rest can go to the disk around the cache.
  for (std::size_t kept : {std::size_t{120'000}, std::size_t{65'536}}) {
    // A finished target would be accepted without a request, and the resume would never be tried.
    fs::remove(f.target());
    f.events.clear();
    // Makes requests().at(0) below the request of this round.
    server.reset_counters();
    write_file(part, data.substr(0, kept));
    EXPECT_EQ(http::partial_bytes(f.target(), data.size()), kept);
    ASSERT_TRUE(f.run(server, data)) << kept;
    EXPECT_EQ(read_file(f.target()), data) << kept;
    // The range is open-ended: with 120,000 bytes kept it is "bytes=120000-", the first byte still
    // missing.
    EXPECT_EQ(server.requests().at(0).header("range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(f.events.front(), (http::Transfer{Kind::Downloading, kept, data.size()}));
  }

  // Complete partial file: no request at all.
  fs::remove(f.target());
  // The request count below is still the 1 from the loop's last round; this run adds none, as the
  // full partial file just needs checking and renaming.
  write_file(part, data);
  ASSERT_TRUE(f.run(server, data));
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(read_file(f.target()), data);

  // Longer than the release: thrown away, fetched from 0.
  fs::remove(f.target());
  // 300,005 bytes can't be the start of a file of 300,000, so they are not worth checking. The
  // request is the second since the last reset, hence at(1).
  write_file(part, data + "extra");
  ASSERT_TRUE(f.run(server, data));
  EXPECT_FALSE(server.requests().at(1).header("range"));
  EXPECT_EQ(read_file(f.target()), data);
}

TEST(Download, ServerThatIgnoresOrBreaksRanges) {
  const auto data = payload(200'000);
  struct Case {
    const char* name;
    std::function<Reply(const Request&)> first;  // the answer to the resuming request
    // 1 when the first answer can be used as it stands, 2 when it must be dropped and asked for
    // again.
    std::size_t requests;
    const char* second_range;  // Range of the second request, "" for none
  };
  // Each case starts with 50,000 bytes on disk. A 200, or a 206 that starts at 0, carries the
  // whole file, so the partial file is emptied and filled from that answer. A 206 from another
  // offset leads to a new request without a Range. A 206 that doesn't say where it starts leaves
  // the kept bytes alone, and the same range is asked for again.
  const Case cases[] = {
      {"200 instead of 206", [&](const Request&) { return Reply::text(200, data); }, 1, ""},
      {"206 from 0", [&](const Request&) {
         // The end of a Content-Range is inclusive, so 200,000 bytes are 0-199999.
         return Reply::text(206, data, {{"Content-Range", "bytes 0-199999/200000"}});
       }, 1, ""},
      // Bytes from another offset must not land at the start of an emptied file.
      {"206 from the wrong offset", [&](const Request&) {
         return Reply::text(206, data.substr(1000), {{"Content-Range", "bytes 1000-199999/200000"}});
       }, 2, ""},
      {"206 without content-range", [&](const Request&) { return Reply::text(206, data.substr(50'000)); }, 2,
       "bytes=50000-"},
  };
  for (const auto& c : cases) {
    Fixture f;
    write_file(http::part_path(f.target(), data.size()), data.substr(0, 50'000));
    // Connections are served on threads of their own.
    std::atomic<int> n{0};
    // Only the first request gets the odd answer; later ones are served properly, so a client that
    // asks again can finish.
    Server server([&](const Request& r) { return n++ == 0 ? c.first(r) : testserver::serve_range(r, data); });
    zlog::Capture capture;
    ASSERT_TRUE(f.run(server, data)) << c.name;
    EXPECT_EQ(read_file(f.target()), data) << c.name;
    ASSERT_EQ(server.request_count(), c.requests) << c.name;
    if (c.requests == 2) {
      EXPECT_EQ(server.requests()[1].header("range").value_or(""), c.second_range) << c.name;
    }
    // An odd range answer is recovered from without a warning.
    EXPECT_TRUE(capture.messages(zlog::Level::Warn).empty()) << c.name;
  }

  // The emptied file restarts the progress at 0.
  Fixture f;
  write_file(http::part_path(f.target(), data.size()), data.substr(0, 50'000));
  // The server ignores the Range, so the 50,000 bytes on disk don't count and the first event must
  // not report them.
  Server server([&](const Request&) { return Reply::text(200, data); });
  ASSERT_TRUE(f.run(server, data));
  EXPECT_EQ(f.events.front(), (http::Transfer{Kind::Downloading, 0, data.size()}));
}

TEST(Download, RangeNotSatisfiableVerifiesWhatIsOnDisk) {
  const auto data = payload(10'000);
  Fixture f;
  const auto part = http::part_path(f.target(), data.size());
  // No size given, so a full partial file still asks the server.
  write_file(http::part_path(f.target(), 0), data);
  // With all 10,000 bytes on disk the client asks for "bytes=10000-", which lies past the end. A
  // 416 can mean that the file is complete, so the digest decides.
  Server server([&](const Request& r) {
    if (r.header("range")) return Reply::text(416, "");
    return Reply::text(200, data);
  });
  // A size of 0 means unknown: the client can't tell that the partial file is full, and the 0 also
  // goes into its name.
  ASSERT_TRUE(f.client().download(server.url("/f"), f.target(), 0, tovik_update::sha256::hex(data), http::Stop(),
                                  f.progress()));
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(read_file(f.target()), data);

  // Mismatching bytes on disk: deleted, one fresh download.
  zlog::Capture capture;
  fs::remove(f.target());
  write_file(http::part_path(f.target(), 0), "garbage");
  ASSERT_TRUE(f.client().download(server.url("/f"), f.target(), 0, tovik_update::sha256::hex(data), http::Stop(),
                                  f.progress()));
  // One request from the first half, one that resumes after the 7 bytes of "garbage" and gets 416,
  // and one without a Range that fetches the file.
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_TRUE(capture.contains(zlog::Level::Warn, "checksum mismatch for " + server.url("/f")));
  (void)part;
}

TEST(Download, SecondChecksumMismatchGivesUp) {
  Fixture f;
  const auto data = payload(5000);
  Server server([&](const Request& r) { return testserver::serve_range(r, data); });
  // Well formed, so it passes the check made before the download, but it isn't the digest of these
  // bytes.
  auto r = f.run(server, data, std::string(64, 'a'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the download doesn't match its published checksum, so it wasn't installed");
  // After the first mismatch the file is deleted and fetched once more, in case the bytes were
  // damaged on the way. The second mismatch ends the download and leaves neither file behind.
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_FALSE(fs::exists(http::part_path(f.target(), data.size())));
  EXPECT_FALSE(fs::exists(f.target()));

  // Digests compare without regard to case; the launcher's form takes any digest text.
  auto upper = tovik_update::sha256::hex(data);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  f.options.require_digest = false;
  EXPECT_TRUE(f.run(server, data, upper));
}

// These failures would come out the same on another try, so there is one request and no retry. The
// partial file is kept all the same, and the failure is logged as a warning with the text the
// caller gets.
TEST(Download, FailuresForGoodKeepThePartialFile) {
  const auto data = payload(1000);
  struct Case {
    const char* name;
    Reply reply;
    std::uint64_t size;
    std::string text;
  };
  // Replaces all headers of the reply, including those Reply::text may have set.
  auto with = [](Reply r, testserver::Headers h) {
    r.headers = std::move(h);
    return r;
  };
  Reply long_body = Reply::text(200, data + data);
  // Without a Content-Length the excess can't be seen from the headers, so the client has to
  // count: the body brings 2,000 bytes where 1,000 are permitted.
  long_body.content_length = false;
  const std::vector<Case> cases = {
      {"404", Reply::text(404, ""), 1000, "the file is no longer on the release page"},
      {"410", Reply::text(410, ""), 1000, "the file is no longer on the release page"},
      {"size differs", Reply::text(200, data.substr(0, 600)), 1000, "the server offered 600 bytes, but the release lists 1000"},
      {"gzip", with(Reply::text(200, data), {{"Content-Encoding", "gzip"}}), 1000,
       "unexpected Content-Encoding 'gzip' on binary artifact download"},
      {"runs long", long_body, 1000, "the server sent more than the permitted size of 1000 bytes"},
      // No size given: the resumed answer's total is below what is already on disk.
      {"resumed past the total", with(Reply::text(206, ""), {{"Content-Range", "bytes 10-/5"}}), 0,
       "the download exceeds the permitted size of 5 bytes"},
  };
  for (const auto& c : cases) {
    Fixture f;
    zlog::Capture capture;
    const auto part = http::part_path(f.target(), c.size);
    // Ten bytes on disk make each case a resume. In the last one they already exceed the total of
    // 5 that the server names.
    write_file(part, data.substr(0, 10));
    Server server([&](const Request&) { return c.reply; });
    auto r = f.client().download(server.url("/x"), f.target(), c.size, tovik_update::sha256::hex(data), http::Stop(),
                                 f.progress());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    EXPECT_EQ(server.request_count(), 1u) << c.name;
    EXPECT_TRUE(fs::exists(part)) << c.name;
    EXPECT_FALSE(fs::exists(f.target())) << c.name;
    EXPECT_TRUE(capture.contains(zlog::Level::Warn, "download of " + server.url("/x") + " failed: " + c.text)) << c.name;
  }

  // "identity" in capitals is no encoding at all.
  Fixture f;
  Server server([&](const Request&) { return Reply::text(200, data, {{"Content-Encoding", "IDENTITY"}}); });
  EXPECT_TRUE(f.run(server, data));
}

TEST(Download, AFailedWriteEndsTheDownload) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  Fixture f;
  // Several blocks, so the failure comes back from the writing thread while bytes still arrive.
  const auto data = payload(5'000'000);
  Server server([&](const Request& r) { return testserver::serve_range(r, data); });
  // Opening the partial file follows the link, and each write to /dev/full fails with "no space on
  // device".
  fs::create_symlink("/dev/full", http::part_path(f.target(), data.size()));
  zlog::Capture capture;
  auto r = f.run(server, data);
  ASSERT_FALSE(r);
  // The system's wording is taken from the error code, as it differs between C libraries.
  const std::string text = "couldn't save the download (" + std::make_error_code(std::errc::no_space_on_device).message() +
                           "). Is the disk full?";
  EXPECT_EQ(r.error().text(), text);
  // A full disk is not a network failure, so it isn't retried.
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_FALSE(fs::exists(f.target()));
  EXPECT_TRUE(capture.contains(zlog::Level::Warn, "download of " + server.url("/file") + " failed: " + text));
}

TEST(Download, GivesUpAfterEightFailuresWithoutProgress) {
  Fixture f;
  zlog::Capture capture;
  std::uint16_t dead;
  {
    // The server lives only to obtain a port that was free. It is gone at the end of this block,
    // so connections to that port are refused.
    Server gone([](const Request&) { return Reply::text(200, ""); });
    dead = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(dead) + "/x";
  auto r = f.client().download(url, f.target(), 100, std::string(64, 'a'), http::Stop(), f.progress());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "paused");
  // Eight attempts have seven pauses between them: 1 + 2 + 4 + 8 + 16 + 30 + 30 = 91 s.
  EXPECT_EQ(slept(f.fake), 91s);
  // One Reconnecting event for each pause. The eighth failure ends the download and has none.
  EXPECT_EQ(f.events.size(), 7u);
  for (const auto& e : f.events) EXPECT_EQ(e, (http::Transfer{Kind::Reconnecting, 0, 100}));
  EXPECT_EQ(capture.messages(zlog::Level::Warn),
            (std::vector<std::string>{url + ": no progress after 8 attempts; pausing"}));
  // One line for each failed attempt, the last included. The start alone is compared, because the
  // reason after it is worded by the network library.
  auto infos = capture.messages(zlog::Level::Info);
  ASSERT_EQ(infos.size(), 8u);
  EXPECT_EQ(infos[0].rfind(url + ": couldn't connect: ", 0), 0u) << infos[0];
}

// When the retries run out, a plain connection failure ends as "paused", but a refusal is reported
// with the host that refused and what to do next.
TEST(Download, GivingUpOnARefusalSaysWhoRefusedAndWhatToDo) {
  const auto data = payload(1000);
  Server origin([&](const Request& r) { return testserver::serve_range(r, data); });
  testserver::TlsFront front(origin.port());
  // A second authority that did not sign the front's certificate. A client that trusts just this
  // one must reject the front.
  testserver::TestCertificates stranger;
  // An https address needs a CONNECT through the proxy before anything else, so the 403 comes from
  // the proxy and not from the download's host.
  Server refusing_proxy([](const Request& r) {
    return r.method == "CONNECT" ? Reply::text(403, "no tunnels here") : Reply::text(400, "");
  });
  Server busy([](const Request&) { return Reply::text(503, ""); });
  struct Case {
    const char* name;
    std::string url;
    // Applied to the fixture's options before the client is built from them.
    std::function<void(http::Options&)> setup;
    std::string text;  // the outcome starts with it
  };
  const std::vector<Case> cases = {
      {"a certificate of an authority not trusted", front.url("/file"),
       [&](http::Options& o) { o.trust_file = stranger.trust_file(); },
       "The download stopped: localhost:" + std::to_string(front.port()) +
           " offered a security certificate this computer doesn't trust (SSL certificate problem: "},
      {"a proxy that refuses CONNECT", "https://downloads.invalid/setup.msi",
       [&](http::Options& o) {
         tovik_update::proxy::Proxy p;
         p.host = "127.0.0.1";
         p.port = refusing_proxy.port();
         o.proxy = p;
       },
       "The download stopped: the proxy refused to connect to downloads.invalid (HTTP 403). Check the proxy "
       "settings, then press Resume."},
      {"a server that keeps answering 503", busy.url("/file"), [](http::Options&) {},
       "The download from 127.0.0.1:" + std::to_string(busy.port()) +
           " stopped: HTTP 503. Try again later, then press Resume."},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.setup(f.options);
    zlog::Capture capture;
    write_file(http::part_path(f.target(), data.size()), data.substr(0, 10));
    auto r = f.client().download(c.url, f.target(), data.size(), tovik_update::sha256::hex(data), http::Stop(),
                                 f.progress());
    ASSERT_FALSE(r) << c.name;
    // Compared as a prefix, since the certificate case goes on with the TLS library's own words.
    EXPECT_EQ(r.error().text().rfind(c.text, 0), 0u) << c.name << ": " << r.error();
    // The same retries as for a dropping connection, and the bytes stay for a resume.
    EXPECT_EQ(slept(f.fake), 91s) << c.name;
    EXPECT_EQ(http::partial_bytes(f.target(), data.size()), 10u) << c.name;
    EXPECT_EQ(capture.messages(zlog::Level::Warn).at(0), c.url + ": no progress after 8 attempts; pausing") << c.name;
  }
}

TEST(Download, ProgressResetsTheFailureCount) {
  Fixture f;
  const auto data = payload(100'000);
  std::atomic<int> n{0};
  Server server([&](const Request& r) {
    // Requests in order: a 500, a 401, a body cut after 40,000 bytes, then the rest. A 401 is
    // retried here, unlike the 404 and 410 that end a download at once.
    switch (n++) {
      case 0: return Reply::text(500, "");
      case 1: return Reply::text(401, "");
      case 2: {
        Reply cut = testserver::serve_range(r, data);
        cut.stop_after = 40'000;
        return cut;
      }
      default: return testserver::serve_range(r, data);
    }
  });
  zlog::Capture capture;
  ASSERT_TRUE(f.run(server, data));
  EXPECT_EQ(read_file(f.target()), data);
  // Pauses of 1 s, 2 s, then 1 s again after the attempt that wrote bytes.
  EXPECT_EQ(slept(f.fake), 4s);
  // The fourth request continues where the cut body ended.
  EXPECT_EQ(server.requests().at(3).header("range"), "bytes=40000-");
  auto infos = capture.messages(zlog::Level::Info);
  ASSERT_GE(infos.size(), 3u);
  EXPECT_EQ(infos[0], server.url("/file") + ": HTTP 500; retrying");
  EXPECT_EQ(infos[1], server.url("/file") + ": the server refused the download (HTTP 401); retrying");
  EXPECT_NE(infos[2].find("the connection dropped: "), std::string::npos) << infos[2];
}

TEST(Download, CancelDuringAPauseEndsAtTheNextSlice) {
  Fixture f;
  const auto data = payload(1000);
  const auto part = http::part_path(f.target(), data.size());
  write_file(part, data.substr(0, 10));
  Server server([](const Request&) { return Reply::text(503, ""); });
  http::Stop stop;
  // The cancel arrives while the third slice of the first pause is slept.
  int slices = 0;
  // A copy of the fake clock's sleep, taken before the option is replaced. Calling through
  // f.options inside the new function would call itself without end.
  auto sleep = f.options.clock.sleep;
  f.options.clock.sleep = [&, sleep](std::chrono::milliseconds d) {
    sleep(d);
    // The cancel follows the sleep, so the third slice is already recorded when the client looks
    // at the stop again. A fourth slice would mean that it went unnoticed.
    if (++slices == 3) stop.cancel();
  };
  auto r = f.run(server, data, {}, stop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "cancelled");
  EXPECT_EQ(slices, 3);
  EXPECT_EQ(f.fake.sleeps(), std::vector<std::chrono::milliseconds>(3, 100ms));
  // A cancel deletes the partial file, whereas a pause keeps it for a resume.
  EXPECT_FALSE(fs::exists(part));
}

TEST(Download, PauseDuringTheBodyKeepsTheBytes) {
  Fixture f;
  const auto data = payload(200'000);
  Server server([&](const Request& r) {
    Reply slow = testserver::serve_range(r, data);
    // 200,000 bytes in chunks of 4,000 are 50 chunks, 10 ms apart. That leaves time for the pause
    // to take effect before the body ends.
    slow.chunk_size = 4000;
    slow.chunk_delay = 10ms;
    return slow;
  });
  http::Stop stop;
  auto progress = [&](const http::Transfer& t) {
    if (t.done >= 40'000) stop.pause();
  };
  auto r = f.client().download(server.url("/file"), f.target(), data.size(), tovik_update::sha256::hex(data), stop,
                               progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "paused");
  auto kept = http::partial_bytes(f.target(), data.size());
  ASSERT_TRUE(kept);
  // Bytes already on their way may still be saved after the pause, so the kept size has bounds and
  // no exact value.
  EXPECT_GE(*kept, 40'000u);
  EXPECT_LT(*kept, data.size());
  // What is on disk must be an unbroken start of the file, or the resume below would add to wrong
  // bytes.
  EXPECT_EQ(read_file(http::part_path(f.target(), data.size())), data.substr(0, *kept));

  ASSERT_TRUE(f.run(server, data));
  // The resume starts at the size found on disk, not at the size that triggered the pause.
  EXPECT_EQ(server.requests().back().header("range"), "bytes=" + std::to_string(*kept) + "-");
  EXPECT_EQ(read_file(f.target()), data);
}

TEST(Download, BusyTargetIsRetriedThenReported) {
  Fixture f;
  const auto data = payload(1000);
  int tries = 0;
  // Stands in for the final rename of the partial file to the target, so the test can make it fail
  // at will.
  f.options.rename = [&](const fs::path&, const fs::path&) {
    ++tries;
    return std::make_error_code(std::errc::device_or_resource_busy);
  };
  Server server([&](const Request& r) { return testserver::serve_range(r, data); });
  zlog::Capture capture;
  auto r = f.run(server, data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't save the download (" + std::make_error_code(std::errc::device_or_resource_busy).message() + ")");
  EXPECT_EQ(tries, 7);
  // Seven tries have six waits between them, doubling from 100 ms: 100 + 200 + 400 + 800 + 1600 +
  // 3200 = 6300 ms. Each wait logs one line.
  EXPECT_EQ(slept(f.fake), 6300ms);
  EXPECT_EQ(capture.messages(zlog::Level::Info).size(), 6u);
  // The verified partial file stays for the next try.
  EXPECT_EQ(http::partial_bytes(f.target(), data.size()), data.size());

  // Another error is not waited for.
  tries = 0;
  f.options.rename = [&](const fs::path&, const fs::path&) {
    ++tries;
    return std::make_error_code(std::errc::no_space_on_device);
  };
  // The full partial file from the first run is still there, so this run goes straight to checking
  // and renaming.
  EXPECT_FALSE(f.run(server, data));
  EXPECT_EQ(tries, 1);
}

TEST(Download, DigestPreCheckAndFolderFailure) {
  Fixture f;
  Server server([](const Request&) { return Reply::text(200, "x"); });
  const auto target = f.dir / "new" / "setup.msi";
  // One digit short, a letter that isn't hex, and no digest at all.
  for (std::string digest : {std::string(63, 'a'), std::string(63, 'a') + "g", std::string()}) {
    auto r = f.client().download(server.url("/x"), target, 1, digest, http::Stop(), f.progress());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the release publishes no valid checksum for this file, so it wasn't downloaded");
  }
  // The digest is checked before anything else happens: no folder is created, no request sent and
  // no progress reported.
  EXPECT_FALSE(fs::exists(f.dir / "new"));
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(f.events.empty());

  // An ordinary file stands where the folder should be, so creating it must fail. The digest is
  // well formed here, or the earlier check would end the run first.
  write_file(f.dir / "file", "x");
  auto r = f.client().download(server.url("/x"), f.dir / "file" / "setup.msi", 1, std::string(64, 'a'), http::Stop(),
                               f.progress());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("couldn't create " + (f.dir / "file").string() + " (", 0), 0u) << r.error();
}

TEST(DownloadFiles, HelpersAndCleanup) {
  TempDir dir;
  EXPECT_EQ(http::part_path("x/setup.msi", 1000), fs::path("x/setup.msi.1000.part"));
  EXPECT_EQ(http::partial_bytes(dir / "a.zip", 5), std::nullopt);
  write_file(http::part_path(dir / "a.zip", 5), "");
  // An empty partial file counts as none, so a caller never sees a resumable download of 0 bytes.
  EXPECT_EQ(http::partial_bytes(dir / "a.zip", 5), std::nullopt);
  write_file(dir / "a.zip", "zip");
  http::discard(dir / "a.zip", 5);
  EXPECT_FALSE(fs::exists(dir / "a.zip"));
  EXPECT_FALSE(fs::exists(http::part_path(dir / "a.zip", 5)));
  http::discard(dir / "a.zip", 5);  // nothing there: still fine

  write_file(dir / "abc", "abc");
  EXPECT_EQ(http::sha256_file(dir / "abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(http::matches_published(dir / "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  // The start of the right digest is no match; the whole digest has to agree.
  EXPECT_FALSE(http::matches_published(dir / "abc", "ba7816bf"));
  // A file that can't be read simply doesn't match, whereas sha256_file below reports why.
  EXPECT_FALSE(http::matches_published(dir / "none", "ba7816bf"));
  EXPECT_EQ(http::sha256_file(dir / "none").error().text().rfind("couldn't read " + (dir / "none").string() + " (", 0), 0u);
  // Keeps this file out of the clean-up that follows.
  fs::remove(dir / "abc");

  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool kept;
  };
  // Three age limits apply. A partial file with a number for its size can still be resumed and
  // stays for 30 days. One without a number, such as setup.msi.part or the one with 12a, goes
  // after about a minute: 61 s is removed, 30 s stays. Other files stay for 7 days.
  const Case cases[] = {
      {"setup.msi.1000.part", std::chrono::hours(24 * 31), false},
      {"old.msi.1000.part", std::chrono::hours(24 * 29), true},
      {"setup.msi.part", 61s, false},
      {"setup.msi.12a.part", 61s, false},
      {"young.msi.part", 30s, true},
      {"setup.msi", std::chrono::hours(24 * 8), false},
      {"fresh.msi", std::chrono::hours(24 * 6), true},
      {"x", std::chrono::hours(24 * 8), false},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, "data");
    // Set after the write, which would otherwise bring the time back to now.
    fs::last_write_time(dir / c.name, now - c.age);
  }
  write_file(dir / "future.part", "data");
  // A time in the future is not an age, so such a file must not be taken for an old one.
  fs::last_write_time(dir / "future.part", now + 1h);
  fs::create_directory(dir / "sub.part");
  // Old enough and named like a partial file, yet kept because it is a folder.
  fs::last_write_time(dir / "sub.part", now - std::chrono::hours(24 * 40));

  zlog::Capture capture;
  // The first limit is for partial files and the second for finished ones.
  http::clean_downloads(dir.path(), std::chrono::hours(24 * 30), std::chrono::hours(24 * 7));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::exists(dir / "future.part"));
  EXPECT_TRUE(fs::exists(dir / "sub.part"));
  EXPECT_TRUE(capture.contains(zlog::Level::Info, "removing stale download " + (dir / "setup.msi").string()));
  // A folder that doesn't exist is nothing to clean, so the call must return without throwing.
  http::clean_downloads(dir / "missing", 1s, 1s);
}

// The name under .invalid never resolves, so the download can succeed only if the client leaves
// the lookup to the proxy.
TEST(Download, RemoteAddressesGoThroughTheProxy) {
  Fixture f;
  const auto data = payload(50'000);
  Server origin([&](const Request& r) { return testserver::serve_range(r, data); });
  testserver::RecordingProxy proxy(origin.port());
  tovik_update::proxy::Proxy p;
  p.host = "127.0.0.1";
  p.port = proxy.port();
  p.no_proxy = {"localhost", "127.0.0.1", "[::1]"};
  f.options.proxy = p;
  write_file(http::part_path(f.target(), data.size()), data.substr(0, 20'000));
  ASSERT_TRUE(f.client().download("http://downloads.invalid/setup.msi", f.target(), data.size(),
                                  tovik_update::sha256::hex(data), http::Stop(), f.progress()));
  EXPECT_EQ(read_file(f.target()), data);
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A plain http request to a proxy carries the whole address and not just the path. The Range
  // goes along with it, so a resume works through a proxy too.
  EXPECT_EQ(proxy.requests()[0].target, "http://downloads.invalid/setup.msi");
  EXPECT_EQ(proxy.requests()[0].header("range"), "bytes=20000-");

  // The loopback download beside it stays direct.
  fs::remove(f.target());
  ASSERT_TRUE(f.run(origin, data));
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(Download, HeadAndBodyTimeLimitsAreRetried) {
  // The limits run on the client's clock. The first answer's head comes only after the clock
  // passed the head limit; the second body is under way when it passes the body limit.
  Fixture f;
  const auto data = payload(400'000);
  std::atomic<int> n{0};
  Server server([&](const Request& r) {
    Reply reply = testserver::serve_range(r, data);
    const int k = n++;
    if (k == 0) {
      // Moves the client's clock past the 60 s limit before the head is sent. The real delay of 30
      // s keeps the head away until the client has noticed.
      f.fake.advance(61s);
      reply.head_delay = 30s;
    } else if (k == 1) {
      // Slow enough that the body is still coming long after the clock passed its limit.
      reply.chunk_size = 10'000;
      // 40 chunks, 100 ms apart, take about 4 s. The clock jumps once 100,000 bytes are in, with
      // most of the body still to come.
      reply.chunk_delay = 100ms;
    }
    return reply;
  });
  // The clock may jump only once. Another jump would also push the third attempt past its limit.
  bool late = false;
  auto progress = [&](const http::Transfer& t) {
    if (t.kind == Kind::Downloading && t.done >= 100'000 && !late) {
      late = true;
      f.fake.advance(301s);
    }
  };
  zlog::Capture capture;
  ASSERT_TRUE(f.client().download(server.url("/file"), f.target(), data.size(), tovik_update::sha256::hex(data),
                                  http::Stop(), progress));
  EXPECT_EQ(read_file(f.target()), data);
  auto infos = capture.messages(zlog::Level::Info);
  ASSERT_GE(infos.size(), 2u);
  EXPECT_EQ(infos[0], server.url("/file") + ": couldn't connect: no answer within 60 seconds; retrying");
  EXPECT_EQ(infos[1], server.url("/file") + ": the connection dropped: the answer took longer than 300 seconds; retrying");
  // The cut-off attempt kept its bytes and the last one resumed after them.
  ASSERT_EQ(server.request_count(), 3u);
  // The kept size depends on timing, so the test asks only that a Range was sent.
  EXPECT_NE(server.requests().at(2).header("range").value_or(""), "");
}

TEST(Download, StopIsNoticedWhileTheServerStalls) {
  const auto data = payload(100'000);
  struct Case {
    const char* name;
    std::chrono::milliseconds head_delay, chunk_delay;
  };
  // In the first case the body stalls between chunks, in the second the answer doesn't begin. The
  // stop has to be noticed in both waits.
  for (const Case& c : {Case{"body", 0ms, 20s}, Case{"head", 20s, 0ms}}) {
    Fixture f;
    Server server([&](const Request& r) {
      Reply stall = testserver::serve_range(r, data);
      stall.chunk_size = 20'000;
      stall.chunk_delay = c.chunk_delay;
      stall.head_delay = c.head_delay;
      return stall;
    });
    http::Stop stop;
    // Cancels from another thread, as the test's own thread is blocked in the download.
    std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      stop.cancel();
    });
    zlog::Capture capture;
    auto started = std::chrono::steady_clock::now();
    auto r = f.run(server, data, {}, stop);
    // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    canceller.join();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), "cancelled") << c.name;
    // Well before the stall would end, even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
    EXPECT_FALSE(fs::exists(http::part_path(f.target(), data.size()))) << c.name;
    // A cancel is not a failed attempt, so no retry line may be logged.
    EXPECT_TRUE(capture.messages(zlog::Level::Info).empty()) << c.name;
  }
}
