#include "zelvanor_launcher_native/single_instance.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "single_instance_internal.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/paths.hpp"
#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_core/log.hpp"
#include "zelvanor_launcher_core/utf8.hpp"
#include "zelvanor_launcher_core/ascii.hpp"

namespace zelvanor_launcher_native::single_instance {

namespace log = zelvanor_launcher_core::log;
namespace utf8 = zelvanor_launcher_core::utf8;
namespace version = zelvanor_launcher_core::version;
using zelvanor_launcher_core::fail;
using Clock = std::chrono::steady_clock;

// ---- wake slot and channel ----

bool WakeSlot::set(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  if (callback_) return false;
  callback_ = std::make_shared<const std::function<void()>>(std::move(callback));
  return true;
}

bool WakeSlot::filled() const {
  std::lock_guard lock(mutex_);
  return callback_ != nullptr;
}

void WakeSlot::wake() const {
  std::shared_ptr<const std::function<void()>> callback;
  {
    std::lock_guard lock(mutex_);
    callback = callback_;
  }
  if (callback && *callback) (*callback)();
}

Receiver::Receiver(std::shared_ptr<detail::Channel> channel) : channel_(std::move(channel)) {}

Receiver::~Receiver() { close(); }

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    close();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void Receiver::close() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_alive = false;
  channel_->queue.clear();
}

std::optional<Request> Receiver::try_receive() {
  if (!channel_) return std::nullopt;
  std::lock_guard lock(channel_->mutex);
  if (channel_->queue.empty()) return std::nullopt;
  Request r = channel_->queue.front();
  channel_->queue.pop_front();
  return r;
}

std::optional<Request> Receiver::receive_for(std::chrono::milliseconds wait) {
  if (!channel_) return std::nullopt;
  std::unique_lock lock(channel_->mutex);
  channel_->ready.wait_for(lock, wait, [&] { return !channel_->queue.empty() || !channel_->sender_alive; });
  if (channel_->queue.empty()) return std::nullopt;
  Request r = channel_->queue.front();
  channel_->queue.pop_front();
  return r;
}

bool Receiver::connected() const {
  if (!channel_) return false;
  std::lock_guard lock(channel_->mutex);
  return channel_->sender_alive;
}

namespace {

class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::Channel> channel) : channel_(std::move(channel)) {}
  ~Sender() {
    std::lock_guard lock(channel_->mutex);
    channel_->sender_alive = false;
    channel_->ready.notify_all();
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // False when the receiving end is gone.
  bool send(Request request) {
    std::lock_guard lock(channel_->mutex);
    if (!channel_->receiver_alive) return false;
    channel_->queue.push_back(request);
    channel_->ready.notify_all();
    return true;
  }

 private:
  std::shared_ptr<detail::Channel> channel_;
};

}  // namespace

Receiver standalone() {
  auto channel = std::make_shared<detail::Channel>();
  channel->sender_alive = false;
  return Receiver(std::move(channel));
}

// ---- sockets ----

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

std::uint16_t Socket::local_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

namespace {

timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int ceil_ms(Clock::duration d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

}  // namespace

void Socket::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) const {
  timeval r = to_timeval(receive);
  timeval s = to_timeval(send);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

bool Socket::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<Socket> bind_port(std::uint16_t port) {
  // Close-on-exec so that programs the launcher starts don't keep the port after it quits.
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return std::nullopt;
#ifndef _WIN32
  // Linux keeps a port that served connections in TIME_WAIT and refuses a plain bind for about a
  // minute, which would stop a newer launcher from taking over. Here the option still refuses a
  // second listener; on Windows it would let one steal the port, so it stays off there.
  int one = 1;
  (void)::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  sockaddr_in addr = loopback(port);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
  if (::listen(s.fd(), SOMAXCONN) != 0) return std::nullopt;
  return s;
}

Result<Socket> connect_port(std::uint16_t port, std::chrono::milliseconds wait) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr = loopback(port);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return fail(std::string("connect: ") + std::strerror(errno));
    const auto deadline = Clock::now() + wait;
    for (;;) {
      auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return fail("connect: timed out");
      pollfd p{s.fd(), POLLOUT, 0};
      int r = ::poll(&p, 1, ceil_ms(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail(std::string("connect: ") + std::strerror(errno));
      if (r == 0) continue;
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return fail(std::string("connect: ") + std::strerror(err));
  }
  int flags = ::fcntl(s.fd(), F_GETFL);
  if (flags >= 0) (void)::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return s;
}

// ---- protocol pieces ----

std::string read_message(const Socket& connection, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string line;
  while (line.size() < MAX_LINE) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    pollfd p{connection.fd(), POLLIN, 0};
    int r = ::poll(&p, 1, ceil_ms(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) continue;
    char c = 0;
    ssize_t n = ::recv(connection.fd(), &c, 1, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      break;
    }
    if (n == 0 || c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string fresh_secret() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  return secret_text(bytes);
}

std::string secret_text(std::span<const unsigned char, 32> bytes) {
  return zelvanor_launcher_core::ascii::hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {
// Fixed text at the start of every proof, the same in every launcher.
constexpr std::string_view PROOF_CONTEXT = "zelvanor-launcher/instance:";
static_assert(PROOF_CONTEXT.size() == 27);
}  // namespace

std::string compute_proof(std::string_view role, std::string_view token, std::string_view client_nonce,
                          std::string_view server_nonce) {
  tovik_update::sha256::Hasher h;
  h.update(PROOF_CONTEXT);
  h.update(role);
  h.update(":");
  h.update(token);
  h.update(":");
  h.update(client_nonce);
  h.update(":");
  h.update(server_nonce);
  return h.finish_hex();
}

bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  }
  return diff == 0;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t at = pos;
    auto cp = utf8::next(text, pos);
    bool space = false;
    if (cp) {
      space = utf8::is_white_space(*cp);
    } else {
      ++pos;  // a stray byte belongs to a word
    }
    if (space) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

bool server_proved(std::string_view rest, std::string_view token, std::string_view client_nonce) {
  auto parts = words(rest);
  std::string_view nonce = parts.size() > 0 ? parts[0] : std::string_view{};
  std::string_view proof = parts.size() > 1 ? parts[1] : std::string_view{};
  return same_bytes(proof, compute_proof("server", token, client_nonce, nonce));
}

Verdict verdict(std::string_view line, const std::optional<Version>& own, bool proven) {
  if (line.empty()) return {Verdict::Silent};
  const Verdict not_a_peer{proven ? Verdict::Shown : Verdict::Unproven};
  if (!utf8::valid(line)) return not_a_peer;
  std::string_view text = utf8::trim(line);
  if (!text.starts_with(RUNNING)) return not_a_peer;
  auto theirs = version::parse(text.substr(RUNNING.size()));
  if (!theirs) return not_a_peer;
  if (own && version::compare(*theirs, *own) < 0) return {Verdict::Older, proven};
  return not_a_peer;
}

namespace {

std::string version_word(const std::optional<Version>& own) { return own ? own->text() : std::string("unknown"); }

std::string hello_line(const std::optional<Version>& own, std::string_view nonce) {
  std::string line = std::string(HELLO) + version_word(own);
  if (!nonce.empty()) line += " " + std::string(nonce);
  return line + "\n";
}

}  // namespace

Result<Verdict> ask_once(const Settings& settings, const std::optional<Version>& own, std::string_view token,
                         bool with_nonce) {
  auto connection = connect_port(settings.port, settings.waits.connect);
  if (!connection) return fail(connection.error());
  const Socket& c = *connection;
  c.set_timeouts(settings.waits.client_receive, settings.waits.client_send);

  std::string client_nonce = with_nonce ? fresh_secret() : std::string();
  const bool sent_nonce = !client_nonce.empty() && !token.empty();
  if (!c.send_all(hello_line(own, sent_nonce ? std::string_view(client_nonce) : std::string_view{}))) {
    return fail("the running launcher didn't take the hello");
  }

  std::string line = read_message(c, settings.waits.line);
  if (line.empty()) return Verdict{Verdict::Silent};
  if (!utf8::valid(line)) return Verdict{Verdict::Unproven};
  std::string_view text = utf8::trim(line);
  if (!text.starts_with(CHALLENGE)) return verdict(line, own, false);

  std::string_view rest = text.substr(CHALLENGE.size());
  if (!sent_nonce || !server_proved(rest, token, client_nonce)) return Verdict{Verdict::Unproven};
  std::string_view server_nonce = words(rest).front();  // server_proved saw a non-empty nonce word
  std::string auth = std::string(AUTH) + compute_proof("client", token, client_nonce, server_nonce) + "\n";
  if (!c.send_all(auth)) return fail("the running launcher didn't take the auth line");
  return verdict(read_message(c, settings.waits.line), own, true);
}

bool holder_proves_itself(const Settings& settings, const std::optional<Version>& own, std::string_view token) {
  if (token.empty() || !own) return false;
  std::string client_nonce = fresh_secret();
  if (client_nonce.empty()) return false;
  auto connection = connect_port(settings.port, settings.waits.connect);
  if (!connection) return false;
  const Socket& c = *connection;
  c.set_timeouts(settings.waits.client_receive, settings.waits.client_send);
  bool proved = false;
  if (c.send_all(hello_line(own, client_nonce))) {
    std::string line = read_message(c, settings.waits.line);
    if (utf8::valid(line)) {
      std::string_view text = utf8::trim(line);
      if (text.starts_with(CHALLENGE)) proved = server_proved(text.substr(CHALLENGE.size()), token, client_nonce);
    }
  }
  (void)::shutdown(c.fd(), SHUT_RDWR);
  return proved;
}

// ---- the listener ----

namespace {

std::string running_line(const std::optional<Version>& own) { return std::string(RUNNING) + version_word(own) + "\n"; }

// One connection of the listener: the request it makes, if any.
std::optional<Request> serve(const Socket& c, const std::optional<Version>& own, const std::string& token,
                             const Waits& waits) {
  c.set_timeouts(waits.server_io, waits.server_io);
  std::string line = read_message(c, waits.line);
  if (line.empty()) return std::nullopt;
  if (line == SHOW) return Request::Show;
  if (!utf8::valid(line) || !std::string_view(line).starts_with(HELLO)) return std::nullopt;
  auto parts = words(std::string_view(line).substr(HELLO.size()));
  if (parts.empty()) return std::nullopt;
  std::optional<Version> theirs = version::parse(parts[0]);
  const bool newer = own && theirs && version::is_newer(*theirs, *own);
  std::string_view client_nonce = parts.size() > 1 ? parts[1] : std::string_view{};

  std::string server_nonce = fresh_secret();
  // Without a nonce of our own the exchange can't be proven; answer it as a plain hello.
  if (!client_nonce.empty() && !token.empty() && !server_nonce.empty()) {
    std::string challenge = std::string(CHALLENGE) + server_nonce + " " +
                            compute_proof("server", token, client_nonce, server_nonce) + "\n";
    if (!c.send_all(challenge)) return std::nullopt;
    std::string auth = read_message(c, waits.line);
    std::string_view received;
    if (utf8::valid(auth) && std::string_view(auth).starts_with(AUTH)) {
      received = utf8::trim(std::string_view(auth).substr(AUTH.size()));
    }
    const std::string expected = compute_proof("client", token, client_nonce, server_nonce);
    (void)c.send_all(running_line(own));
    return newer && same_bytes(received, expected) ? Request::HandOver : Request::Show;
  }
  (void)c.send_all(running_line(own));
  return Request::Show;
}

void listener_loop(Socket listener, std::optional<Version> own, std::string token, Sender& sender,
                   std::shared_ptr<WakeSlot> wake, Waits waits) {
  for (;;) {
    Socket c(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c.valid()) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // don't spin on EMFILE
      continue;
    }
    std::optional<Request> request = serve(c, own, token, waits);
    c = Socket();
    if (!request) continue;
    if (!sender.send(*request)) return;  // the shell dropped its receiver: give the port up
    if (wake) wake->wake();
  }
}

}  // namespace

Receiver listen(Socket socket, std::optional<Version> own, std::string token, std::shared_ptr<WakeSlot> wake,
                const Waits& waits) {
  auto channel = std::make_shared<detail::Channel>();
  Receiver receiver(channel);
  try {
    std::thread([socket = std::move(socket), own = std::move(own), token = std::move(token), channel,
                 wake = std::move(wake), waits]() mutable {
      Sender sender(channel);
      try {
        listener_loop(std::move(socket), std::move(own), std::move(token), sender, std::move(wake), waits);
      } catch (const std::exception& e) {
        log::error(LOG_TARGET, "the instance listener stopped: {}", e.what());
      } catch (...) {
        log::error(LOG_TARGET, "the instance listener stopped");
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread: nobody serves the port, so run on as a standalone launcher.
    return standalone();
  }
  return receiver;
}

// ---- the token ----

std::filesystem::path token_path(const std::filesystem::path& folder) {
  return folder / FOLDER_NAME / TOKEN_FILE;
}

namespace {

std::optional<std::string> read_token(const std::filesystem::path& file) {
  auto read = tovik_update::paths::read_file(file);
  if (!read || !*read) return std::nullopt;
  const std::string& text = **read;
  if (!utf8::valid(text)) return std::nullopt;
  std::string_view trimmed = utf8::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

enum class Created { Written, Exists, Failed };

// Creates the file only when it doesn't exist, so that two first starts can't each keep a
// secret of their own; only the owner may read it.
Created create_token(const std::filesystem::path& file, const std::string& secret) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::Failed;
  std::string_view rest = secret;
  bool ok = true;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    // A cut-off token would be taken as the account's; leave nothing behind.
    ::unlink(file.c_str());
    return Created::Failed;
  }
  return Created::Written;
}

}  // namespace

std::string load_or_create_token(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return {};
  const auto file = token_path(*folder);
  if (auto token = read_token(file)) return *token;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const std::string secret = fresh_secret();
  if (secret.empty()) return {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (create_token(file, secret)) {
      case Created::Written:
        return secret;
      case Created::Failed:
        return {};
      case Created::Exists:
        break;
    }
    // Another start made the file a moment ago: take its token once it is written.
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    do {
      if (auto token = read_token(file)) return *token;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < until);
    // Still blank, unreadable or not text: an old file to replace.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return {};
  }
  return {};
}

// ---- claim ----

Settings default_settings() {
  Settings s;
  // The known folder only, like the launcher's own folders: no fallback to $LOCALAPPDATA.
  s.folder = tovik_update::folders::known_local_app_data();
  return s;
}

std::optional<Receiver> claim(const Settings& settings, std::shared_ptr<WakeSlot> wake) {
  const std::optional<Version> own = version::parse(settings.version_text);
  const std::string token = load_or_create_token(settings.folder);

  if (auto socket = bind_port(settings.port)) return listen(std::move(*socket), own, token, wake, settings.waits);

  auto first = ask_once(settings, own, token, true);
  if (!first) return standalone();
  Verdict v = *first;
  if (v.kind == Verdict::Silent) {
    auto second = ask_once(settings, own, token, false);
    if (!second) return standalone();
    v = *second;
  }

  switch (v.kind) {
    case Verdict::Shown:
      return std::nullopt;
    case Verdict::Older: {
      const auto deadline = Clock::now() + settings.waits.port;
      while (Clock::now() < deadline) {
        if (auto socket = bind_port(settings.port)) {
          return listen(std::move(*socket), own, token, wake, settings.waits);
        }
        std::this_thread::sleep_for(settings.waits.retry);
      }
      if (v.proven && holder_proves_itself(settings, own, token)) return std::nullopt;
      log::warn(LOG_TARGET, "{}", WARN_KEPT_PORT);
      return standalone();
    }
    case Verdict::Silent:
      log::warn(LOG_TARGET, "{}", WARN_SILENT);
      return standalone();
    case Verdict::Unproven:
      break;
  }
  log::warn(LOG_TARGET, "{}", WARN_UNPROVEN);
  return standalone();
}

std::optional<Receiver> claim(std::shared_ptr<WakeSlot> wake) {
  try {
    return claim(default_settings(), std::move(wake));
  } catch (const std::exception&) {
    return standalone();
  }
}

}  // namespace zelvanor_launcher_native::single_instance
