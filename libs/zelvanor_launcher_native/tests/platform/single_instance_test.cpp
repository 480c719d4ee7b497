// The single-instance guard, piece by piece and as real processes.
//
//   secrets and proofs, verdicts, reading a line, the token file, the port, the listener (one
//   process), claim against whatever holds the port, real processes (the probe tool)
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <testsupport/raw_server.hpp>
#include <testsupport/testsupport.hpp>
#include "platform/single_instance_internal.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "base/log.hpp"
#include "zl_paths.hpp"

namespace si = zelvanor_launcher_native::single_instance;
namespace zlog = base::log;
namespace version = zelvanor_launcher_core::version;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::TempDir;

extern char** environ;

namespace {

const std::optional<si::Version> V0_14 = version::parse("0.14.0");

std::uint16_t free_port() {
  auto s = si::bind_port(0);
  if (!s) throw std::runtime_error("no free port");
  return s->local_port();
}

bool is_lower_hex_64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Waits for a request on the receiver, up to `wait`.
std::optional<si::Request> next_request(si::Receiver& r, std::chrono::milliseconds wait = 3s) {
  return r.receive_for(wait);
}

// The wake callback runs on the listener thread just after the request is queued.
bool wakes_reach(const std::atomic<int>& wakes, int expected) {
  for (int i = 0; i < 200 && wakes < expected; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);  // and no more come
  return wakes == expected;
}

si::Settings quick(std::uint16_t port, std::optional<std::filesystem::path> folder) {
  si::Settings s;
  s.port = port;
  s.folder = std::move(folder);
  // Short, yet long enough for an exchange on a loaded machine under a sanitizer.
  s.waits.connect = 1s;
  s.waits.line = 1s;
  s.waits.server_io = 1s;
  s.waits.port = 400ms;
  s.waits.retry = 20ms;
  return s;
}

si::Socket connect_to(std::uint16_t port) {
  auto c = si::connect_port(port, 1s);
  if (!c) throw std::runtime_error(c.error().text());
  return std::move(*c);
}

int fd(const si::Socket& s) { return static_cast<int>(s.native()); }

// Everything the peer sends until it closes, within `wait`.
std::string read_all(const si::Socket& s, std::chrono::milliseconds wait = 2s) { return testsupport::read_all(fd(s), wait); }

// A stand-in for whatever else may hold the port: serves each connection with `behave`.
class FakePeer {
 public:
  explicit FakePeer(std::function<void(const si::Socket&)> behave)
      : server_([behave = std::move(behave)](int c) { behave(si::Socket(::dup(c))); }) {}
  std::uint16_t port() const { return server_.port(); }
  int connections() const { return server_.connections(); }

 private:
  testsupport::RawServer server_;
};

// A holder inside this process: listener on a free port with a wake counter.
struct LocalHolder {
  std::shared_ptr<si::WakeSlot> wake = std::make_shared<si::WakeSlot>();
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  std::uint16_t port = 0;
  std::optional<si::Receiver> receiver;

  LocalHolder(std::string token, std::optional<si::Version> own = V0_14, std::chrono::milliseconds line = 1s) {
    auto socket = si::bind_port(0);
    port = socket->local_port();
    si::Waits waits;
    waits.line = line;
    waits.server_io = 1s;
    receiver.emplace(si::listen(std::move(*socket), std::move(own), std::move(token), wake, waits));
    wake->set([counter = wakes] { ++*counter; });
  }
};

// The starting side of a proven exchange done by hand, so tests can send any auth line. Its
// waits are generous: a listener behind a queue of connections may take seconds on a loaded
// machine, and a closed connection or a "busy" line ends a read at once.
struct Handshake {
  std::string challenge_rest;
  bool server_ok = false;
  std::string running;
};

Handshake handshake(std::uint16_t port, std::string_view token, std::string_view their_version,
                    const std::function<std::string(std::string_view server_nonce, std::string_view client_nonce)>&
                        auth) {
  constexpr std::chrono::milliseconds wait = 20s;
  auto connected = si::connect_port(port, wait);
  if (!connected) throw std::runtime_error(connected.error().text());
  si::Socket c = std::move(*connected);
  const std::string nonce = si::fresh_secret();
  EXPECT_TRUE(c.send_all(std::string(si::HELLO) + std::string(their_version) + " " + nonce + "\n"));
  Handshake h;
  std::string line = si::read_message(c, wait);
  EXPECT_TRUE(line.starts_with(si::CHALLENGE)) << line;
  h.challenge_rest = line.substr(std::min(line.size(), si::CHALLENGE.size()));
  h.server_ok = si::server_proved(h.challenge_rest, token, nonce);
  auto parts = si::words(h.challenge_rest);
  std::string server_nonce = parts.empty() ? "" : std::string(parts[0]);
  EXPECT_TRUE(c.send_all(auth(server_nonce, nonce)));
  h.running = si::read_message(c, wait);
  return h;
}

}  // namespace

// ---- secrets and proofs ----

TEST(SingleInstanceSecrets, FreshSecretsAreDistinctHexAndProofsBindEveryInput) {
  const std::string a = si::fresh_secret();
  const std::string b = si::fresh_secret();
  EXPECT_TRUE(is_lower_hex_64(a)) << a;
  EXPECT_NE(a, b);

  // The random bytes themselves, written out two digits per byte.
  unsigned char bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i * 8 + 7);
  EXPECT_EQ(si::secret_text(bytes), "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");

  const std::string base = si::compute_proof("server", "tok", "cn", "sn");
  EXPECT_TRUE(is_lower_hex_64(base));
  EXPECT_EQ(base, si::compute_proof("server", "tok", "cn", "sn"));
  for (const auto& other : {si::compute_proof("client", "tok", "cn", "sn"), si::compute_proof("server", "tok2", "cn", "sn"),
                            si::compute_proof("server", "tok", "cn2", "sn"), si::compute_proof("server", "tok", "cn", "sn2")}) {
    EXPECT_NE(base, other);
  }
}

TEST(SingleInstanceSecrets, ServerProvedAcceptsOnlyTheRightServerProof) {
  const std::string token = "tok";
  const std::string cn = "client-nonce";
  const std::string proof = si::compute_proof("server", token, cn, "sn");
  std::string upper = proof;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string rest;
    bool expected;
  };
  const Case cases[] = {
      {"sn " + proof, true},
      {"sn\t" + proof + " further words", true},
      {"sn " + proof.substr(0, 63), false},
      {"sn " + proof + "0", false},
      {"sn " + upper, false},
      {"sn " + si::compute_proof("client", token, cn, "sn"), false},
      {"other " + proof, false},
      {"sn", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(si::server_proved(c.rest, token, cn), c.expected) << c.rest;
  EXPECT_FALSE(si::server_proved("sn " + proof, "other-token", cn));
  EXPECT_FALSE(si::server_proved("sn " + proof, token, "other-nonce"));
}

TEST(SingleInstanceVerdict, AnswersRankAgainstTheOwnVersion) {
  using K = si::Verdict::Kind;
  struct Case {
    std::string line;
    K plain;
    K proven;
  };
  const Case cases[] = {
      {"", K::Silent, K::Silent},
      {"zelvanor-launcher:running 0.13.2", K::Older, K::Older},
      {"  zelvanor-launcher:running v0.13.0 \r", K::Older, K::Older},
      {"zelvanor-launcher:running 0.14.0-rc.1", K::Older, K::Older},
      {"zelvanor-launcher:running 0.14.0", K::Unproven, K::Shown},
      {"zelvanor-launcher:running 0.14.0+build.9", K::Unproven, K::Shown},
      {"zelvanor-launcher:running 1.0.0", K::Unproven, K::Shown},
      {"zelvanor-launcher:running unknown", K::Unproven, K::Shown},
      {"zelvanor-launcher:running", K::Unproven, K::Shown},
      {"zelvanor-launcher:hello 0.1.0", K::Unproven, K::Shown},
      {"zelvanor-launcher:running \xff", K::Unproven, K::Shown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(si::verdict(c.line, V0_14, false), si::Verdict{c.plain}) << c.line;
    EXPECT_EQ(si::verdict(c.line, V0_14, true), (si::Verdict{c.proven, c.proven == K::Older})) << c.line;
  }
  // Without an own version nothing ranks below it.
  EXPECT_EQ(si::verdict("zelvanor-launcher:running 0.1.0", std::nullopt, false), si::Verdict{K::Unproven});
  EXPECT_EQ(si::verdict("zelvanor-launcher:running 0.1.0", std::nullopt, true), si::Verdict{K::Shown});
}

// ---- reading a line ----

TEST(SingleInstanceReadMessage, StopsAtLineFeedEndCapOrTimeLimit) {
  struct Case {
    std::string sent;
    std::string expected;
  };
  const Case cases[] = {
      {"abc\r\n", "abc"},
      {"abc\r\r\n", "abc\r"},
      {"abc", "abc"},
      {"\n", ""},
      {"", ""},
      {std::string(300, 'x'), std::string(256, 'x')},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    si::Socket reader(fds[0]);
    si::Socket writer(fds[1]);
    ASSERT_TRUE(writer.send_all(c.sent));
    writer = si::Socket();
    EXPECT_EQ(si::read_message(reader), c.expected) << c.sent;
  }

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  si::Socket reader(fds[0]);
  si::Socket writer(fds[1]);
  ASSERT_TRUE(writer.send_all("one\ntwo\n"));
  EXPECT_EQ(si::read_message(reader), "one");
  EXPECT_EQ(si::read_message(reader), "two");

  // A peer that stays silent, or trickles, is given up when the time is up (the margins hold on
  // a slow machine: the trickled line would take over 3 s).
  auto start = Clock::now();
  EXPECT_EQ(si::read_message(reader, 200ms), "");
  auto took = Clock::now() - start;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2s);

  std::atomic<bool> enough{false};
  std::thread trickle([&] {
    for (char ch : std::string("zelvanor-launcher:running 0.14.0\n")) {
      if (enough || !writer.send_all(std::string(1, ch))) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  start = Clock::now();
  std::string partial = si::read_message(reader, 200ms);
  took = Clock::now() - start;
  enough = true;
  trickle.join();
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), 20u);
  EXPECT_LT(took, 2s);
}

// ---- the token file ----

TEST(SingleInstanceToken, FirstStartCreatesAPrivateTokenThatLaterStartsReuse) {
  TempDir dir;
  const std::string token = si::load_or_create_token(dir.path());
  EXPECT_TRUE(is_lower_hex_64(token)) << token;
  const auto file = dir.path() / "Zelvanor Launcher" / ".instance-token";
  EXPECT_EQ(testsupport::read_file(file), token);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(si::load_or_create_token(dir.path()), token);
}

TEST(SingleInstanceToken, StoredTextIsTrimmedAndBadFilesAreReplaced) {
  struct Case {
    std::string stored;
    std::optional<std::string> kept;  // none: a fresh token replaces it
  };
  const Case cases[] = {
      {"  any form of token\r\n", "any form of token"},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"\xff\xfe token", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = si::token_path(dir.path());
    std::filesystem::create_directories(file.parent_path());
    testsupport::write_file(file, c.stored);
    ::chmod(file.c_str(), 0600);
    const std::string token = si::load_or_create_token(dir.path());
    if (c.kept) {
      EXPECT_EQ(token, *c.kept);
      EXPECT_EQ(testsupport::read_file(file), c.stored);
    } else {
      EXPECT_TRUE(is_lower_hex_64(token)) << c.stored;
      EXPECT_EQ(testsupport::read_file(file), token);
    }
  }
}

TEST(SingleInstanceToken, AFileOthersCouldReadOrAPlantedLinkIsNeverUsed) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const fs::path& file, const fs::path& outside)> plant;
    std::string why;
  };
  auto with_mode = [](mode_t mode) {
    return [mode](const fs::path& file, const fs::path&) {
      testsupport::write_file(file, "planted");
      ::chmod(file.c_str(), mode);
    };
  };
  const Case cases[] = {
      {"group can read", with_mode(0640), "can be read or written by other accounts"},
      {"others can read", with_mode(0604), "can be read or written by other accounts"},
      {"group can write", with_mode(0620), "can be read or written by other accounts"},
      {"link to a file",
       [](const fs::path& file, const fs::path& outside) {
         testsupport::write_file(outside, "planted");
         ::chmod(outside.c_str(), 0600);
         fs::create_symlink(outside, file);
       },
       "is a symbolic link"},
      {"dangling link", [](const fs::path& file, const fs::path& outside) { fs::create_symlink(outside, file); },
       "is a symbolic link"},
      {"a pipe", [](const fs::path& file, const fs::path&) { ::mkfifo(file.c_str(), 0600); }, "is not a regular file"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = si::token_path(dir.path());
    const auto outside = dir.path() / "outside";
    fs::create_directories(file.parent_path());
    c.plant(file, outside);
    zlog::Capture capture;
    const std::string token = si::load_or_create_token(dir.path());
    EXPECT_TRUE(is_lower_hex_64(token)) << c.name << ": " << token;
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    EXPECT_EQ(testsupport::read_file(file), token) << c.name;
    // What a link pointed at is left alone, and nothing is made there.
    if (c.name == "link to a file") {
      EXPECT_EQ(testsupport::read_file(outside), "planted");
    }
    if (c.name == "dangling link") {
      EXPECT_FALSE(fs::exists(outside));
    }
    EXPECT_EQ(capture.messages(zlog::Level::Warn, si::LOG_TARGET),
              std::vector<std::string>{"the instance token " + file.string() + " " + c.why + "; making a new one"})
        << c.name;
    // The new file is the account's own: the next start takes it as it is, silently.
    zlog::Capture again;
    EXPECT_EQ(si::load_or_create_token(dir.path()), token) << c.name;
    EXPECT_TRUE(again.messages(zlog::Level::Warn).empty()) << c.name;
  }
}

TEST(SingleInstanceToken, AFileOfAnotherAccountIsNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give a file away";
  TempDir dir;
  const auto file = si::token_path(dir.path());
  std::filesystem::create_directories(file.parent_path());
  testsupport::write_file(file, "planted");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  zlog::Capture capture;
  const std::string token = si::load_or_create_token(dir.path());
  EXPECT_TRUE(is_lower_hex_64(token)) << token;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(capture.messages(zlog::Level::Warn, si::LOG_TARGET),
            std::vector<std::string>{"the instance token " + file.string() + " belongs to another account; making a new one"});
}

TEST(SingleInstanceToken, NoFolderOrAnUnusableOneMeansNoToken) {
  EXPECT_EQ(si::load_or_create_token(std::nullopt), "");
  TempDir dir;
  // A file where the launcher's folder should be: nothing can be created below it.
  testsupport::write_file(dir.path() / "Zelvanor Launcher", "");
  EXPECT_EQ(si::load_or_create_token(dir.path()), "");
}

TEST(SingleInstanceToken, AFolderInTheTokensPlaceIsMovedAsideForANewFile) {
  TempDir dir;
  const auto file = si::token_path(dir.path());
  std::filesystem::create_directories(file / "inside");
  zlog::Capture capture;
  const std::string token = si::load_or_create_token(dir.path());
  EXPECT_TRUE(is_lower_hex_64(token));
  EXPECT_EQ(testsupport::read_file(file), token);
  EXPECT_TRUE(std::filesystem::is_directory(file.string() + ".damaged/inside"));
  const auto warnings = capture.messages(zlog::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("moved it to " + file.string() + ".damaged"), std::string::npos) << warnings[0];
  // And a later start uses that file.
  EXPECT_EQ(si::load_or_create_token(dir.path()), token);
}

TEST(SingleInstanceToken, WithoutATokenTheWarningSaysTheGuardIsOff) {
  TempDir dir;
  testsupport::write_file(dir.path() / "Zelvanor Launcher", "");
  zlog::Capture capture;
  EXPECT_EQ(si::load_or_create_token(dir.path()), "");
  EXPECT_EQ(capture.messages(zlog::Level::Warn), std::vector<std::string>{si::warn_no_token(si::token_path(dir.path()))});
  EXPECT_NE(si::warn_no_token("/t").find("the single-instance guard is off"), std::string::npos);
}

TEST(SingleInstanceToken, SimultaneousFirstStartsAgreeOnOneToken) {
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    std::atomic<bool> go{false};
    std::vector<std::string> tokens(8);
    std::vector<std::thread> starts;
    for (auto& t : tokens) {
      starts.emplace_back([&] {
        while (!go) std::this_thread::yield();
        t = si::load_or_create_token(dir.path());
      });
    }
    go = true;
    for (auto& s : starts) s.join();
    const std::string stored = testsupport::read_file(si::token_path(dir.path()));
    EXPECT_TRUE(is_lower_hex_64(stored));
    for (const auto& t : tokens) EXPECT_EQ(t, stored);
  }
}

// ---- the port ----

TEST(SingleInstancePort, ASecondLiveListenerIsRefusedButAServedPortIsFreeAfterwards) {
  auto first = si::bind_port(0);
  ASSERT_TRUE(first);
  const std::uint16_t port = first->local_port();
  EXPECT_FALSE(si::bind_port(port));

  // Serve one connection and close it from the listener's side, which leaves TIME_WAIT behind.
  si::Socket client = connect_to(port);
  si::Socket served(::accept(fd(*first), nullptr, nullptr));
  ASSERT_TRUE(served.valid());
  served = si::Socket();
  EXPECT_EQ(read_all(client, 500ms), "");
  client = si::Socket();
  first.reset();

  // A plain bind is refused now, so the check below is a real one.
  si::Socket plain(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::bind(fd(plain), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  plain = si::Socket();

  auto again = si::bind_port(port);
  ASSERT_TRUE(again);
  EXPECT_FALSE(si::bind_port(port));
}

// ---- the listener ----

// The show line and a plain hello prove nothing: a holder with a token answers them and shows
// nothing (another account's start, or any local program, must not bring its window up); one
// without a token can prove nothing either way and shows its window for them.
TEST(SingleInstanceListener, ShowLineAndPlainHelloShowTheWindowOnlyWithoutAToken) {
  for (const std::string token : {"tok", ""}) {
    LocalHolder holder(token);
    {
      si::Socket c = connect_to(holder.port);
      ASSERT_TRUE(c.send_all("zelvanor-launcher:show"));
      ::shutdown(fd(c), SHUT_WR);
      EXPECT_EQ(read_all(c), "") << token;  // no answer
    }
    {
      si::Socket c = connect_to(holder.port);
      ASSERT_TRUE(c.send_all("zelvanor-launcher:hello 9.0.0\n"));
      EXPECT_EQ(read_all(c), "zelvanor-launcher:running 0.14.0\n") << token;
    }
    if (token.empty()) {
      EXPECT_EQ(next_request(*holder.receiver), si::Request::Show);
      EXPECT_EQ(next_request(*holder.receiver), si::Request::Show);
      EXPECT_TRUE(wakes_reach(*holder.wakes, 2)) << *holder.wakes;
    } else {
      EXPECT_FALSE(holder.receiver->receive_for(300ms));
      EXPECT_EQ(*holder.wakes, 0);
    }
  }
}

TEST(SingleInstanceListener, MalformedOrSilentClientsGetNoAnswerAndMakeNoRequest) {
  // Without a token, so that the show line below is a request.
  LocalHolder holder("");
  const std::string bad[] = {
      " zelvanor-launcher:hello 0.14.0\n",
      "zelvanor-launcher:hello\n",
      "zelvanor-launcher:hello \n",
      "zelvanor-launcher:hello \xff\xfe\n",
      "zelvanor-launcher:show \n",
      "zelvanor-launcher:show" + std::string(300, 'x'),
      "ZELVANOR-LAUNCHER:SHOW",
  };
  for (const auto& line : bad) {
    si::Socket c = connect_to(holder.port);
    ASSERT_TRUE(c.send_all(line));
    ::shutdown(fd(c), SHUT_WR);
    EXPECT_EQ(read_all(c), "") << line;
  }
  // A client that never sends doesn't hold up the next one, and is given up at its limit: the
  // holder closes it long before this wait would run out.
  si::Socket silent = connect_to(holder.port);
  {
    si::Socket c = connect_to(holder.port);
    ASSERT_TRUE(c.send_all("zelvanor-launcher:show"));
  }
  EXPECT_EQ(next_request(*holder.receiver), si::Request::Show);
  const auto start = Clock::now();
  EXPECT_EQ(read_all(silent, 20s), "");
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_FALSE(holder.receiver->try_receive());
  EXPECT_TRUE(wakes_reach(*holder.wakes, 1)) << *holder.wakes;
}

TEST(SingleInstanceListener, IdleSlowAndFloodingConnectionsDontHoldUpARealStart) {
  // Long line limits: a listener that served one connection at a time would sit on each of
  // these for seconds.
  auto socket = si::bind_port(0);
  ASSERT_TRUE(socket);
  const std::uint16_t port = socket->local_port();
  si::Waits waits;
  waits.line = 10s;
  waits.server_io = 10s;
  std::optional<si::Receiver> receiver = si::listen(std::move(*socket), V0_14, "tok", nullptr, waits);

  std::vector<si::Socket> crowd;
  for (int i = 0; i < 300; ++i) crowd.push_back(connect_to(port));                 // idle
  for (int i = 0; i < 50; ++i) {                                                   // slow
    crowd.push_back(connect_to(port));
    ASSERT_TRUE(crowd.back().send_all("zelvanor-launcher:hel"));
  }
  for (int i = 0; i < 50; ++i) {                                                   // stuck mid-exchange
    crowd.push_back(connect_to(port));
    ASSERT_TRUE(crowd.back().send_all("zelvanor-launcher:hello 0.14.0 " + si::fresh_secret() + "\n"));
  }
  const auto start = Clock::now();
  const Handshake h = handshake(port, "tok", "0.14.0", [](std::string_view sn, std::string_view cn) {
    return std::string(si::AUTH) + si::compute_proof("client", "tok", cn, sn) + "\n";
  });
  EXPECT_TRUE(h.server_ok);
  EXPECT_EQ(h.running, "zelvanor-launcher:running 0.14.0");
  EXPECT_EQ(receiver->receive_for(5s), si::Request::Show);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_FALSE(receiver->try_receive());

}

TEST(SingleInstanceListener, OnlyANewerStartWithTheRightProofGetsTheHandOver) {
  const std::string token = "account-token";
  auto right = [&](std::string_view sn, std::string_view cn) {
    return std::string(si::AUTH) + si::compute_proof("client", token, cn, sn) + "\n";
  };
  struct Case {
    std::string name;
    std::string their_version;
    std::function<std::string(std::string_view, std::string_view)> auth;
    std::optional<si::Request> expected;  // none: the window stays as it is
  };
  const Case cases[] = {
      {"newer, right proof", "0.15.0", right, si::Request::HandOver},
      {"same version, right proof", "0.14.0", right, si::Request::Show},
      {"older, right proof", "0.13.0", right, si::Request::Show},
      {"newer, proof of another token",
       "1.0.0",
       [&](std::string_view sn, std::string_view cn) {
         return std::string(si::AUTH) + si::compute_proof("client", "guess", cn, sn) + "\n";
       },
       std::nullopt},
      {"newer, server's own proof echoed",
       "1.0.0",
       [&](std::string_view sn, std::string_view cn) {
         return std::string(si::AUTH) + si::compute_proof("server", token, cn, sn) + "\n";
       },
       std::nullopt},
      {"newer, no auth line", "1.0.0", [](std::string_view, std::string_view) { return std::string("\n"); },
       std::nullopt},
      {"same version, no auth line", "0.14.0", [](std::string_view, std::string_view) { return std::string("\n"); },
       std::nullopt},
  };
  LocalHolder holder(token);
  for (const auto& c : cases) {
    Handshake h = handshake(holder.port, token, c.their_version, c.auth);
    EXPECT_TRUE(h.server_ok) << c.name;
    EXPECT_EQ(h.running, "zelvanor-launcher:running 0.14.0") << c.name;
    if (c.expected) {
      EXPECT_EQ(next_request(*holder.receiver), *c.expected) << c.name;
    } else {
      EXPECT_FALSE(holder.receiver->receive_for(300ms)) << c.name;
    }
  }
}

TEST(SingleInstanceListener, WithoutATokenEveryHelloIsAnsweredPlainly) {
  LocalHolder holder("", std::nullopt);
  si::Socket c = connect_to(holder.port);
  ASSERT_TRUE(c.send_all("zelvanor-launcher:hello 9.9.9 " + si::fresh_secret() + "\n"));
  EXPECT_EQ(read_all(c), "zelvanor-launcher:running unknown\n");
  EXPECT_EQ(next_request(*holder.receiver), si::Request::Show);
}

TEST(SingleInstanceListener, ChurnOfIdleConnectionsNeverPushesOutARealStart) {
  // Two clients keep the listener full of connections that never send anything, opening a new
  // one as soon as the listener closes one of theirs; a full listener used to push out its oldest
  // connection, which under churn was a real start in mid-exchange. Each keeps at most 150 open
  // that the listener has not closed: unpaced, they filled the port's queue of thousands of
  // connections, and a start then waited seconds behind it on a loaded machine.
  TempDir dir;
  const std::string token = si::load_or_create_token(dir.path());
  // The listener waits for a proof for as long as the churn below takes.
  LocalHolder holder(token, V0_14, 30s);
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  auto churn = [&] {
    std::vector<si::Socket> mine;
    while (!stop) {
      // Closed by the listener, after its "busy" line or without one.
      std::erase_if(mine, [](const si::Socket& s) {
        char b = 0;
        return ::recv(fd(s), &b, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
      });
      while (mine.size() < 150 && !stop) {
        auto c = si::connect_port(holder.port, 1s);
        if (!c) break;
        mine.push_back(std::move(*c));
        ++opened;
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  std::thread a(churn), b(churn);
  const auto until = Clock::now() + 10s;
  while (opened < 2 * static_cast<int>(si::MAX_CONNECTIONS) && Clock::now() < until) std::this_thread::sleep_for(1ms);
  // Starts that take their time between the challenge and their proof, as on a busy machine:
  // twice as many idle connections as the listener holds come in meanwhile, each pushing one out.
  int shown = 0;
  for (int i = 0; i < 10; ++i) {
    Handshake h = handshake(holder.port, token, "0.14.0", [&](std::string_view sn, std::string_view cn) {
      const int before = opened;
      const auto until = Clock::now() + 20s;
      while (opened - before < 2 * static_cast<int>(si::MAX_CONNECTIONS) && Clock::now() < until) {
        std::this_thread::sleep_for(1ms);
      }
      EXPECT_GE(opened - before, 2 * static_cast<int>(si::MAX_CONNECTIONS)) << "the churn was real";
      return std::string(si::AUTH) + si::compute_proof("client", token, cn, sn) + "\n";
    });
    shown += h.server_ok && h.running == "zelvanor-launcher:running 0.14.0";
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(shown, 10);
  int requests = 0;
  while (holder.receiver->receive_for(1s)) ++requests;
  EXPECT_EQ(requests, 10);
}

// Local processes that keep the listener full of connections that each sent something (one byte,
// half a hello, a byte at a time), opening new ones as the old ones end, used to have every new
// connection refused, so every start ran on its own. A full listener now closes the oldest
// unfinished hello for a new connection (telling it so), and a real start gets through.
TEST(SingleInstanceListener, AJamOfUnfinishedHellosNeverKeepsARealStartOut) {
  struct Case {
    const char* name;
    std::string first;  // what each jamming connection sends at once
    bool trickle;       // then one more byte on every connection every 100 ms
  };
  const Case cases[] = {
      {"one byte each", "z", false},
      {"half a hello each", "zelvanor-launcher:hel", false},
      {"slow loris", "z", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string token = si::load_or_create_token(dir.path());
    LocalHolder holder(token);
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    auto jam = [&] {
      std::deque<si::Socket> mine;
      auto last_trickle = Clock::now();
      while (!stop) {
        // Ended connections (closed, or told the listener is busy) are replaced: the jam holds
        // about 300 at all times.
        std::erase_if(mine, [](const si::Socket& s) {
          char b = 0;
          return ::recv(fd(s), &b, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
        });
        while (mine.size() < 150 && !stop) {
          auto s = si::connect_port(holder.port, 1s);
          if (!s) break;
          (void)::send(fd(*s), c.first.data(), c.first.size(), MSG_NOSIGNAL);
          mine.push_back(std::move(*s));
          ++opened;
        }
        if (c.trickle && Clock::now() - last_trickle > 100ms) {
          for (const auto& s : mine) (void)::send(fd(s), "e", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          last_trickle = Clock::now();
        }
        std::this_thread::sleep_for(2ms);
      }
    };
    std::thread a(jam), b(jam);
    const auto until = Clock::now() + 10s;
    while (opened < 2 * static_cast<int>(si::MAX_CONNECTIONS) && Clock::now() < until) std::this_thread::sleep_for(1ms);
    zlog::Capture capture;
    int exits = 0;
    for (int i = 0; i < 5; ++i) {
      auto started = si::claim(quick(holder.port, dir.path()), std::make_shared<si::WakeSlot>());
      exits += started ? 0 : 1;
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_GT(opened, static_cast<int>(si::MAX_CONNECTIONS));  // the listener was full
    EXPECT_EQ(exits, 5) << "every start handed over to the holder";
    EXPECT_TRUE(capture.messages(zlog::Level::Warn, si::LOG_TARGET).empty());
    int requests = 0;
    while (holder.receiver->receive_for(1s)) ++requests;
    EXPECT_EQ(requests, 5);
  }
}

TEST(SingleInstanceListener, SleepsUntilSomethingHappens) {
  // The listener thread is not woken at all while no one connects. (No token: the show line is a
  // request.)
  LocalHolder holder("");
  auto switches = [] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (testsupport::read_file(task.path() / "comm").starts_with("instance-liste")) {
        const std::string status = testsupport::read_file(task.path() / "status");
        const auto at = status.find("voluntary_ctxt_switches:");
        return std::stol(status.substr(at + 24));
      }
    }
    return -1L;
  };
  std::this_thread::sleep_for(200ms);
  const long before = switches();
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(switches(), before);
  {
    si::Socket c = connect_to(holder.port);
    ASSERT_TRUE(c.send_all("zelvanor-launcher:show"));
  }
  EXPECT_EQ(next_request(*holder.receiver), si::Request::Show);
}

TEST(SingleInstanceListener, StopsAndFreesThePortOnceTheReceiverIsGone) {
  LocalHolder holder("");
  {
    si::Socket c = connect_to(holder.port);
    ASSERT_TRUE(c.send_all("zelvanor-launcher:show"));
  }
  EXPECT_EQ(next_request(*holder.receiver), si::Request::Show);
  // The receiver's end waits for the listener: the port is free when it returns, without a
  // further request, and nothing more is delivered or woken.
  holder.receiver.reset();
  EXPECT_TRUE(si::bind_port(holder.port));
  EXPECT_FALSE(si::connect_port(holder.port, 200ms));
  EXPECT_EQ(*holder.wakes, 1);
}

// ---- claim against whatever holds the port ----

namespace {

void answer(const si::Socket& c, const std::string& text) {
  (void)si::read_message(c);
  (void)c.send_all(text);
  (void)read_all(c, 1s);
}

}  // namespace

// Whatever else holds the port, the account's first start listens beside it (the port written
// down beside the token), after the warning.
TEST(SingleInstanceClaim, StrangersOnThePortGiveTheirWarningAndTheAccountListensBesideThem) {
  TempDir dir;
  const std::string warn_a(si::WARN_KEPT_PORT), warn_b(si::WARN_SILENT), warn_c(si::WARN_UNPROVEN);
  struct Case {
    std::string name;
    std::function<void(const si::Socket&)> behave;
    std::string warning;
    int connections;
  };
  const Case cases[] = {
      {"never answers", [](const si::Socket& c) { (void)read_all(c, 6s); }, warn_b, 2},
      {"closes at once", [](const si::Socket&) {}, warn_b, 2},
      {"answers too late",
       [](const si::Socket& c) {
         (void)si::read_message(c);
         std::this_thread::sleep_for(1500ms);
         (void)c.send_all("zelvanor-launcher:running 0.14.0\n");
       },
       warn_b, 2},
      {"same version without a challenge", [](const si::Socket& c) { answer(c, "zelvanor-launcher:running 0.14.0\n"); },
       warn_c, 1},
      {"challenge with a made-up proof",
       [](const si::Socket& c) {
         answer(c, "zelvanor-launcher:challenge " + si::fresh_secret() + " " + si::fresh_secret() + "\n");
       },
       warn_c, 1},
      {"more than 256 bytes", [](const si::Socket& c) { answer(c, std::string(100000, 'x') + "\n"); }, warn_c, 1},
      {"not UTF-8", [](const si::Socket& c) { answer(c, "zelvanor-launcher:running 0.1.0\xff\n"); }, warn_c, 1},
      {"older version without a challenge",
       [](const si::Socket& c) { answer(c, "zelvanor-launcher:running 0.1.0\n"); }, warn_a, 1},
  };
  for (const auto& c : cases) {
    FakePeer peer(c.behave);
    zlog::Capture capture;
    const auto start = Clock::now();
    auto result = si::claim(quick(peer.port(), dir.path()), std::make_shared<si::WakeSlot>());
    const auto took = Clock::now() - start;
    ASSERT_TRUE(result) << c.name;
    EXPECT_TRUE(result->connected()) << c.name;
    const auto beside = si::read_port(dir.path());
    ASSERT_TRUE(beside) << c.name;
    EXPECT_NE(*beside, peer.port()) << c.name;
    EXPECT_EQ(capture.messages(zlog::Level::Warn, si::LOG_TARGET), std::vector<std::string>{c.warning}) << c.name;
    EXPECT_EQ(peer.connections(), c.connections) << c.name;
    // Two exchanges of one line wait each, plus the port wait for an older one: bounded by its
    // own limits (about 2.5 s), never by the peer (6 s for the silent one).
    EXPECT_LT(took, 5s) << c.name;
  }
}

// A start that a full listener keeps on closing is told so, asks again a few times, and then says
// what happened rather than blaming an older launcher.
TEST(SingleInstanceClaim, AStartAFullListenerKeepsClosingSaysSo) {
  TempDir dir;
  FakePeer peer([](const si::Socket& c) { answer(c, std::string(si::BUSY) + "\n"); });
  zlog::Capture capture;
  auto result = si::claim(quick(peer.port(), dir.path()), std::make_shared<si::WakeSlot>());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->connected()) << "beside the port";
  EXPECT_EQ(capture.messages(zlog::Level::Warn, si::LOG_TARGET), std::vector<std::string>{std::string(si::WARN_JAMMED)});
  EXPECT_EQ(peer.connections(), 6);
}

TEST(SingleInstanceClaim, AChallengeToAStartWithoutTokenIsUnproven) {
  FakePeer peer([](const si::Socket& c) {
    answer(c, "zelvanor-launcher:challenge " + si::fresh_secret() + " " + si::fresh_secret() + "\n");
  });
  zlog::Capture capture;
  auto result = si::claim(quick(peer.port(), std::nullopt), nullptr);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->connected());
  EXPECT_EQ(capture.messages(zlog::Level::Warn, si::LOG_TARGET), std::vector<std::string>{std::string(si::WARN_UNPROVEN)});
}

TEST(SingleInstanceClaim, APortHeldWithoutListeningMeansListeningBesideItWithoutWarning) {
  si::Socket holder(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd(holder), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  TempDir dir;
  zlog::Capture capture;
  auto result = si::claim(quick(holder.local_port(), dir.path()), nullptr);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->connected());
  EXPECT_TRUE(capture.messages(zlog::Level::Warn).empty());
}

// Two accounts on one machine share the port: the second account's starts reach the first's
// launcher, which shows nothing for them, and the second account still keeps one launcher: its
// first start listens beside the port, and its later starts show that one's window and exit.
TEST(SingleInstanceClaim, ASecondAccountKeepsOneLauncherAndNeverShowsTheFirstAccountsWindow) {
  TempDir first_account, second_account;
  const std::uint16_t port = free_port();
  auto first = si::claim(quick(port, first_account.path()), nullptr);
  ASSERT_TRUE(first && first->connected());

  auto second = si::claim(quick(port, second_account.path()), nullptr);
  ASSERT_TRUE(second && second->connected());
  const auto beside = si::read_port(second_account.path());
  ASSERT_TRUE(beside);
  EXPECT_NE(*beside, port);
  for (int start = 0; start < 2; ++start) {
    EXPECT_FALSE(si::claim(quick(port, second_account.path()), nullptr)) << "a later start of the second account exits";
    EXPECT_EQ(next_request(*second), si::Request::Show);
  }
  EXPECT_FALSE(first->receive_for(300ms)) << "the first account's window never shows for the second's starts";
  // The first account's own later start still reaches its launcher.
  EXPECT_FALSE(si::claim(quick(port, first_account.path()), nullptr));
  EXPECT_EQ(next_request(*first), si::Request::Show);

  // With the first account's launcher gone the port is free, and the second account's start
  // still finds its own launcher beside it rather than becoming a second one on the port.
  first.reset();
  ASSERT_TRUE(si::bind_port(port)) << "the first account's port is free";
  EXPECT_FALSE(si::claim(quick(port, second_account.path()), nullptr));
  EXPECT_EQ(next_request(*second), si::Request::Show);

  // Once the second account's launcher is gone, its next start takes its place beside the port.
  second.reset();
  auto again = si::claim(quick(port, second_account.path()), nullptr);
  ASSERT_TRUE(again && again->connected());
  EXPECT_TRUE(si::read_port(second_account.path()));
}

TEST(SingleInstanceClaim, ANewerStartExitsWhenTheProvenHolderKeepsThePort) {
  TempDir dir;
  const std::uint16_t port = free_port();
  si::Settings older = quick(port, dir.path());
  older.version_text = "0.13.0";
  auto holder = si::claim(older, nullptr);
  ASSERT_TRUE(holder && holder->connected());

  zlog::Capture capture;
  auto newer = si::claim(quick(port, dir.path()), nullptr);
  EXPECT_FALSE(newer);
  EXPECT_TRUE(capture.messages(zlog::Level::Warn).empty());
  EXPECT_EQ(next_request(*holder), si::Request::HandOver);
}

// ---- real processes ----

namespace {

class Probe {
 public:
  explicit Probe(std::vector<std::string> args) {
    static const std::string exe = std::string(ZL_BINARY_DIR) + "/tools/single_instance_probe/single_instance_probe";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    int rc = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("can't start the probe: " + std::string(std::strerror(rc)));
  }
  ~Probe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // Waits until the probe printed `line`; false when it doesn't within `wait`.
  bool saw(const std::string& line, std::chrono::milliseconds wait = 30s, int times = 1) {
    const auto until = Clock::now() + wait;
    for (;;) {
      int seen = 0;
      for (const auto& l : lines_) seen += l == line;
      if (seen >= times) return true;
      if (Clock::now() >= until || !read_some(until)) return false;
    }
  }
  const std::vector<std::string>& lines() const { return lines_; }

  // The exit code, or -1 when it doesn't end within `wait`.
  int exit_code(std::chrono::milliseconds wait = 30s) {
    const auto until = Clock::now() + wait;
    while (read_some(until)) {
    }
    while (Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  bool read_some(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[512];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    partial_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t at; (at = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, at));
      partial_.erase(0, at + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
};

std::vector<std::string> probe_args(std::uint16_t port, const std::filesystem::path& folder, std::string version,
                                    std::vector<std::string> more = {}) {
  // Waits that a loaded machine does not run out: a holder gives a start the line time for its
  // whole exchange, and a start gives an older holder the port time to hand its port over. These
  // checks are about who holds the port, not about the waits.
  std::vector<std::string> args{"--port", std::to_string(port), "--folder", folder.string(), "--version",
                                std::move(version), "--line-ms", "10000", "--port-wait-ms", "30000"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

TEST(SingleInstanceProcesses, FirstStartHoldsAndLaterStartsOfTheSameOrOlderVersionExit) {
  TempDir dir;
  const std::uint16_t port = free_port();
  Probe holder(probe_args(port, dir.path(), "0.14.0"));
  ASSERT_TRUE(holder.saw("holding")) << ::testing::PrintToString(holder.lines());
  EXPECT_TRUE(is_lower_hex_64(testsupport::read_file(si::token_path(dir.path()))));

  for (const char* v : {"0.14.0", "0.9.1"}) {
    Probe later(probe_args(port, dir.path(), v));
    EXPECT_EQ(later.exit_code(), 0) << v;
    EXPECT_EQ(later.lines(), std::vector<std::string>{"exit"}) << v;
  }
  // The holder's listener queues each start's request and its loop prints it at its next poll:
  // the second "request show" may come after the later start has ended.
  EXPECT_TRUE(holder.saw("request show", 30s, 2)) << ::testing::PrintToString(holder.lines());
  EXPECT_TRUE(holder.saw("woken"));
  int shows = 0;
  for (const auto& l : holder.lines()) shows += l == "request show";
  EXPECT_EQ(shows, 2);
}

TEST(SingleInstanceProcesses, ANewerStartTakesThePortOverFromTheHolder) {
  TempDir dir;
  const std::uint16_t port = free_port();
  Probe old_holder(probe_args(port, dir.path(), "0.14.0"));
  ASSERT_TRUE(old_holder.saw("holding"));

  Probe newer(probe_args(port, dir.path(), "0.15.0"));
  EXPECT_TRUE(old_holder.saw("request handover"));
  EXPECT_EQ(old_holder.exit_code(), 0);
  ASSERT_TRUE(newer.saw("holding")) << ::testing::PrintToString(newer.lines());

  // The newer one serves the port now.
  Probe again(probe_args(port, dir.path(), "0.15.0"));
  EXPECT_EQ(again.exit_code(), 0);
  EXPECT_EQ(again.lines(), std::vector<std::string>{"exit"});
  EXPECT_TRUE(newer.saw("request show"));
}

TEST(SingleInstanceProcesses, RawShowLinesWrongProofsAndOtherAccountsNeverShowTheWindow) {
  TempDir dir;
  const std::uint16_t port = free_port();
  Probe holder(probe_args(port, dir.path(), "0.14.0"));
  ASSERT_TRUE(holder.saw("holding"));
  {
    si::Socket c = connect_to(port);
    ASSERT_TRUE(c.send_all("zelvanor-launcher:show"));
  }

  const std::string token = testsupport::read_file(si::token_path(dir.path()));
  Handshake h = handshake(port, token, "9.0.0", [](std::string_view sn, std::string_view cn) {
    return std::string(si::AUTH) + si::compute_proof("client", "not the account's token", cn, sn) + "\n";
  });
  EXPECT_TRUE(h.server_ok);

  // A newer start of another account (another token) can't prove itself either: it runs as its
  // account's launcher beside the port.
  TempDir other;
  Probe stranger(probe_args(port, other.path(), "9.0.0"));
  EXPECT_TRUE(stranger.saw("holding")) << ::testing::PrintToString(stranger.lines());
  EXPECT_EQ(stranger.lines().front(), "warn " + std::string(si::WARN_UNPROVEN));

  EXPECT_EQ(holder.exit_code(500ms), -1);  // still running
  for (const auto& l : holder.lines()) {
    EXPECT_NE(l, "request handover");
    EXPECT_NE(l, "request show");
  }
}

TEST(SingleInstanceProcesses, FiveHundredIdleConnectionsNeitherStopAShowNorAHandOver) {
  // Once with room for every connection up to the listener's own cap, once in a holder that
  // runs out of open files long before.
  for (const std::vector<std::string>& limits : {std::vector<std::string>{}, {"--max-files", "64"}}) {
    const std::string name = limits.empty() ? "plain" : "64 open files";
    TempDir dir;
    const std::uint16_t port = free_port();
    Probe holder(probe_args(port, dir.path(), "0.14.0", limits));
    ASSERT_TRUE(holder.saw("holding")) << name;
    std::vector<si::Socket> idle;
    for (int i = 0; i < 500; ++i) idle.push_back(connect_to(port));

    Probe same(probe_args(port, dir.path(), "0.14.0"));
    EXPECT_EQ(same.exit_code(), 0) << name;
    EXPECT_EQ(same.lines(), std::vector<std::string>{"exit"}) << name;
    EXPECT_TRUE(holder.saw("request show")) << name;

    Probe newer(probe_args(port, dir.path(), "0.15.0"));
    EXPECT_TRUE(holder.saw("request handover")) << name;
    EXPECT_EQ(holder.exit_code(), 0) << name;
    EXPECT_TRUE(newer.saw("holding")) << name << ": " << ::testing::PrintToString(newer.lines());
  }
}

TEST(SingleInstanceDefaults, TheTokenLivesInTheAccountsLocalDataFolder) {
  TempDir dir;
  testsupport::Env env;
  env.set("XDG_DATA_HOME", dir.path().string()).set("LOCALAPPDATA", std::nullopt);
  const si::Settings s = si::default_settings();
  EXPECT_EQ(s.folder, dir.path());
  EXPECT_EQ(s.port, 47413);
  EXPECT_EQ(s.version_text, zelvanor_launcher_core::build_info::VERSION);

  // Without the known folder there is no token, whatever $LOCALAPPDATA says.
  env.set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt).set("LOCALAPPDATA", dir.path().string());
  EXPECT_FALSE(si::default_settings().folder);
}
