// The single-instance guard: one launcher per account on a loopback port, later starts handed
// over to it.
//
//   wake slot and channel   WakeSlot, Receiver, Sender, standalone
//   sockets                 Socket, bind_port, connect_port, read_message
//   protocol                secrets, proofs, verdict, ask_once, holder_proves_itself
//   the listener            Exchange (one connection), the listener's loop, listen
//   the token               load_or_create_token
//   claim
//
// The system calls are in single_instance_posix.cpp and single_instance_win32.cpp.
#include "zelvanor_launcher_native/single_instance.hpp"

#include <algorithm>
#include <list>
#include <exception>
#include <functional>
#include <thread>

#include "single_instance_internal.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/sha256.hpp"
#include "base/files.hpp"
#include "base/thread.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher_native::single_instance {

namespace log = base::log;
namespace utf8 = base::utf8;
namespace version = zelvanor_launcher_core::version;
using base::fail;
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

namespace {
// The listener sleeps until a connection comes or a connection's time is up; a receiver that
// goes wakes it with a connection of its own. The turn only bounds the wait should that
// connection fail. A receiver that goes waits this long for its listener to stop.
constexpr std::chrono::milliseconds LISTENER_TURN{60000};
constexpr std::chrono::milliseconds STOP_WAIT{2000};
constexpr std::chrono::milliseconds NUDGE_CONNECT{500};
// How often a start whose connection a full listener closed asks again.
constexpr int BUSY_RETRIES = 5;
}  // namespace

void Receiver::close() {
  if (!channel_) return;
  std::uint16_t port = 0;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
    channel_->queue.clear();
    if (channel_->sender_alive) port = channel_->port;
  }
  // Wakes the listener, which then sees that we are gone and lets the port go. Waiting for it
  // means that no listener is still at work (with the hashing library, say) while the process
  // goes on to end.
  std::optional<Socket> nudge;
  if (port != 0) {
    auto c = connect_port(port, NUDGE_CONNECT);
    // Not woken (no loopback, say), the listener would not stop within the wait: don't wait.
    if (!c) return;
    nudge = std::move(*c);
  }
  std::unique_lock lock(channel_->mutex);
  channel_->ready.wait_for(lock, STOP_WAIT, [&] { return !channel_->sender_alive; });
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

  bool receiver_gone() const {
    std::lock_guard lock(channel_->mutex);
    return !channel_->receiver_alive;
  }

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
  if (valid()) system::close_socket(socket_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (valid()) system::close_socket(socket_);
    socket_ = other.release();
  }
  return *this;
}

system::NativeSocket Socket::release() {
  system::NativeSocket s = socket_;
  socket_ = system::NO_SOCKET;
  return s;
}

std::uint16_t Socket::local_port() const { return system::local_port(socket_); }

void Socket::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) const {
  system::set_timeouts(socket_, receive, send);
}

bool Socket::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    auto r = system::send(socket_, bytes.data(), bytes.size());
    if (r.status != system::Io::Done) return false;
    bytes.remove_prefix(r.bytes);
  }
  return true;
}

std::optional<Socket> bind_port(std::uint16_t port) {
  Socket s(system::bind_listener(port));
  if (!s.valid()) return std::nullopt;
  return s;
}

Result<Socket> connect_port(std::uint16_t port, std::chrono::milliseconds wait) {
  ZL_TRY(system::NativeSocket s, system::connect_loopback(port, wait));
  return Socket(s);
}

namespace {

// Milliseconds left until `deadline`, rounded up, never below 0.
std::chrono::milliseconds left_until(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

}  // namespace

std::string read_message(const Socket& connection, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string line;
  while (line.size() < MAX_LINE) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    system::PollEntry entry{connection.native(), true, false};
    if (!system::poll(std::span(&entry, 1), left_until(deadline, now)) || !entry.readable) continue;
    char c = 0;
    auto r = system::receive(connection.native(), &c, 1);
    if (r.status == system::Io::WouldBlock) continue;
    if (r.status != system::Io::Done || c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// ---- protocol ----

std::string fresh_secret() {
  unsigned char bytes[32];
  if (!system::random_bytes(bytes)) return {};
  return secret_text(bytes);
}

std::string secret_text(std::span<const unsigned char, 32> bytes) {
  return base::ascii::hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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
  ZL_TRY(const Socket c, connect_port(settings.port, settings.waits.connect));
  c.set_timeouts(settings.waits.client_receive, settings.waits.client_send);

  std::string client_nonce = with_nonce ? fresh_secret() : std::string();
  const bool sent_nonce = !client_nonce.empty() && !token.empty();
  if (!c.send_all(hello_line(own, sent_nonce ? std::string_view(client_nonce) : std::string_view{}))) {
    return fail("the running launcher didn't take the hello");
  }

  std::string line = read_message(c, settings.waits.line);
  if (line.empty()) return Verdict{Verdict::Silent};
  if (line == BUSY) return Verdict{Verdict::Busy};
  if (!utf8::valid(line)) return Verdict{Verdict::Unproven};
  std::string_view text = utf8::trim(line);
  if (!text.starts_with(CHALLENGE)) return verdict(line, own, false);

  std::string_view rest = text.substr(CHALLENGE.size());
  if (!sent_nonce || !server_proved(rest, token, client_nonce)) return Verdict{Verdict::Unproven};
  std::string_view server_nonce = words(rest).front();  // server_proved saw a non-empty nonce word
  std::string auth = std::string(AUTH) + compute_proof("client", token, client_nonce, server_nonce) + "\n";
  if (!c.send_all(auth)) return fail("the running launcher didn't take the auth line");
  const std::string running = read_message(c, settings.waits.line);
  if (running == BUSY) return Verdict{Verdict::Busy};
  return verdict(running, own, true);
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
  system::shutdown_both(c.native());
  return proved;
}

// ---- the listener ----

namespace {

std::string running_line(const std::optional<Version>& own) { return std::string(RUNNING) + version_word(own) + "\n"; }

// Input kept per connection: enough for the hello and the auth line, which is all it may send.
constexpr std::size_t INPUT_CAP = 2 * MAX_LINE + 2;

}  // namespace

Exchange::Exchange(const std::optional<Version>& own, const std::string& token, const Waits& waits, Time now)
    : own_(own), token_(token), waits_(waits), deadline_(now + waits.line) {}

Exchange::Stage Exchange::stage() const {
  if (phase_ != Phase::ReadHello) return Stage::PastHello;
  return in_.empty() && !ended_ ? Stage::Silent : Stage::InHello;
}

bool Exchange::wants_read() const {
  return (phase_ == Phase::ReadHello || phase_ == Phase::ReadAuth) && !ended_ && in_.size() < INPUT_CAP;
}

// A line as read_message reads it: up to a line feed (not kept), the end of the stream, 256
// bytes, or the end of the time; one carriage return at its end removed.
std::optional<std::string> Exchange::take_line(bool time_up) {
  const auto feed = in_.find('\n');
  std::string line;
  if (feed != std::string::npos && feed < MAX_LINE) {
    line = in_.substr(0, feed);
    in_.erase(0, feed + 1);
  } else if (in_.size() >= MAX_LINE) {
    line = in_.substr(0, MAX_LINE);
    in_.erase(0, MAX_LINE);
  } else if (ended_ || time_up) {
    line = std::move(in_);
    in_.clear();
  } else {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Exchange::advance(Time now) {
  for (;;) {
    const Phase before = phase_;
    switch (phase_) {
      case Phase::ReadHello:
        if (auto line = take_line(now >= deadline_)) on_hello(*line, now);
        break;
      case Phase::SendChallenge:
        if (output().empty()) {
          phase_ = Phase::ReadAuth;
          deadline_ = now + waits_.line;
        } else if (now >= deadline_) {
          finish(std::nullopt);
        }
        break;
      case Phase::ReadAuth:
        if (auto line = take_line(now >= deadline_)) on_auth(*line, now);
        break;
      case Phase::SendRunning:
        if (output().empty() || now >= deadline_) finish(decided_);
        break;
      case Phase::Done:
        return;
    }
    if (phase_ == before) return;
  }
}

// A listener with a token shows its window only to a start that proved it is this account's: a
// start of another account on the same machine (whose hello the port reaches first) or any other
// local process gets its answer and makes no request. Without a token nothing can be proven, and
// every start is taken at its word.
void Exchange::on_hello(const std::string& line, Time now) {
  if (line.empty()) return finish(std::nullopt);
  if (line == SHOW) return finish(token_.empty() ? std::optional<Request>(Request::Show) : std::nullopt);
  // The hello is not trimmed: a leading space makes it no hello.
  if (!utf8::valid(line) || !std::string_view(line).starts_with(HELLO)) return finish(std::nullopt);
  auto parts = words(std::string_view(line).substr(HELLO.size()));
  if (parts.empty()) return finish(std::nullopt);
  const std::optional<Version> theirs = version::parse(parts[0]);
  newer_ = own_ && theirs && version::is_newer(*theirs, *own_);
  client_nonce_ = parts.size() > 1 ? std::string(parts[1]) : std::string();

  server_nonce_ = fresh_secret();
  // Without a nonce of our own the exchange can't be proven; answer it as a plain hello.
  if (!client_nonce_.empty() && !token_.empty() && !server_nonce_.empty()) {
    send(std::string(CHALLENGE) + server_nonce_ + " " + compute_proof("server", token_, client_nonce_, server_nonce_) +
             "\n",
         Phase::SendChallenge, now);
    return;
  }
  if (token_.empty()) decided_ = Request::Show;
  send(running_line(own_), Phase::SendRunning, now);
}

void Exchange::on_auth(const std::string& line, Time now) {
  std::string_view received;
  if (utf8::valid(line) && std::string_view(line).starts_with(AUTH)) {
    received = utf8::trim(std::string_view(line).substr(AUTH.size()));
  }
  const std::string expected = compute_proof("client", token_, client_nonce_, server_nonce_);
  if (same_bytes(received, expected)) decided_ = newer_ ? Request::HandOver : Request::Show;
  send(running_line(own_), Phase::SendRunning, now);
}

void Exchange::send(std::string line, Phase phase, Time now) {
  out_ = std::move(line);
  out_sent_ = 0;
  phase_ = phase;
  deadline_ = now + waits_.server_io;
}

void Exchange::sent(std::size_t bytes, Time now) {
  out_sent_ = std::min(out_.size(), out_sent_ + bytes);
  advance(now);
}

void Exchange::send_failed(Time now) {
  // A failed challenge makes no request; a failed running line changes nothing.
  if (phase_ == Phase::SendChallenge) return finish(std::nullopt);
  if (phase_ == Phase::SendRunning) return finish(decided_);
  advance(now);
}

void Exchange::finish(std::optional<Request> request) {
  phase_ = Phase::Done;
  request_ = request;
  out_.clear();
  out_sent_ = 0;
}

namespace {

struct Connection {
  Socket socket;
  Exchange exchange;
};

// Reads and writes what the connection's exchange asks for, without waiting.
void pump(Connection& c, bool readable, Clock::time_point now) {
  if (readable && c.exchange.wants_read()) {
    char buf[INPUT_CAP];
    auto r = system::receive(c.socket.native(), buf, sizeof buf);
    if (r.status == system::Io::Done) c.exchange.received(std::string_view(buf, r.bytes));
    if (r.status == system::Io::Closed || r.status == system::Io::Failed) c.exchange.ended();
  }
  c.exchange.advance(now);
  // Output is tried as soon as there is some; a line leaves in one call unless the peer stalls.
  while (c.exchange.wants_write()) {
    const auto out = c.exchange.output();
    auto r = system::send(c.socket.native(), out.data(), out.size());
    if (r.status == system::Io::WouldBlock) break;
    if (r.status != system::Io::Done) {
      c.exchange.send_failed(now);
      break;
    }
    c.exchange.sent(r.bytes, now);
  }
}

// The listener's state, shared with its thread.
struct Listening {
  Socket listener;
  std::optional<Version> own;
  std::string token;
  std::shared_ptr<detail::Channel> channel;
  std::shared_ptr<WakeSlot> wake;
  Waits waits;
  std::shared_ptr<void> held;  // the account's lock, while it serves
};

// Serves every connection at once, each under its own limits: an idle, slow or flooding
// connection is dropped when its time is up or, when there are too many, if it has sent nothing,
// and never delays the others. Returns when the receiving end is gone (seen at the next turn, or when a
// request can't be delivered).
void serve_port(Listening& l, Sender& sender) {
  system::set_nonblocking(l.listener.native(), true);
  std::list<Connection> open;
  std::vector<system::PollEntry> entries;
  // Closes a finished connection and hands on its request; false once the shell's receiver is
  // gone, which gives the port up.
  // Makes room for a new connection, since a full listener that refused new ones could be jammed
  // by any local process: closes the oldest connection that has sent nothing, else the oldest still
  // short of its hello line, else the oldest of all. A real start sends its hello at once and ends
  // its exchange within milliseconds, so it is the last to go. False when nothing is open.
  auto make_room = [&] {
    for (const auto stage : {Exchange::Stage::Silent, Exchange::Stage::InHello, Exchange::Stage::PastHello}) {
      for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->exchange.stage() <= stage) {
          // Said without waiting: a peer whose buffer is full learns it from the close alone.
          if (!it->exchange.mid_line()) {
            const std::string busy = std::string(BUSY) + "\n";
            (void)system::send(it->socket.native(), busy.data(), busy.size());
          }
          open.erase(it);
          return true;
        }
      }
    }
    return false;
  };
  auto settle = [&](std::list<Connection>::iterator it) {
    const std::optional<Request> request = it->exchange.request();
    open.erase(it);
    if (!request) return true;
    if (!sender.send(*request)) return false;
    if (l.wake) l.wake->wake();
    return true;
  };
  for (;;) {
    if (sender.receiver_gone()) return;
    auto now = Clock::now();
    entries.assign(1, system::PollEntry{l.listener.native(), true, false});
    auto next = now + LISTENER_TURN;
    for (const auto& c : open) {
      entries.push_back({c.socket.native(), c.exchange.wants_read(), c.exchange.wants_write()});
      next = std::min(next, c.exchange.deadline());
    }
    const auto wait = left_until(next, now);
    if (!system::poll(entries, wait)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // interrupted, or out of resources for a moment
      continue;
    }
    now = Clock::now();

    // The open connections first, so that a flood of new ones can't starve them.
    std::size_t i = 0;
    for (auto it = open.begin(); it != open.end(); ++i) {
      pump(*it, entries[i + 1].readable, now);
      auto here = it++;
      if (here->exchange.finished() && !settle(here)) return;
    }

    if (!entries[0].readable) continue;
    for (int taken = 0; taken < 64; ++taken) {
      auto a = system::accept(l.listener.native());
      if (a.failure == system::Accepted::Failure::WouldBlock) break;
      if (a.failure == system::Accepted::Failure::OutOfHandles) {
        if (!make_room()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));  // don't spin until a handle frees
          break;
        }
        continue;
      }
      if (a.failure != system::Accepted::Failure::None) break;
      if (open.size() >= MAX_CONNECTIONS) make_room();
      const auto accepted_at = Clock::now();
      open.push_back(Connection{Socket(a.socket), Exchange(l.own, l.token, l.waits, accepted_at)});
      // A start sends its line at once; it is often there already.
      pump(open.back(), true, accepted_at);
      if (open.back().exchange.finished() && !settle(std::prev(open.end()))) return;
    }
  }
}

}  // namespace

Receiver listen(Socket socket, std::optional<Version> own, std::string token, std::shared_ptr<WakeSlot> wake,
                const Waits& waits, std::shared_ptr<void> held) {
  auto channel = std::make_shared<detail::Channel>();
  channel->port = socket.local_port();
  auto state = std::make_shared<Listening>(Listening{std::move(socket), std::move(own), std::move(token),
                                                     std::move(channel), std::move(wake), waits, std::move(held)});
  Receiver receiver(state->channel);
  try {
    base::thread::start_detached("instance-listener", [state] {
      Sender sender(state->channel);
      serve_port(*state, sender);
      state->listener = Socket();  // the port goes before the receiver learns the listener ended
      state->held.reset();
      // So does the thread's hashing state, which would otherwise go only when the thread is
      // gone, possibly after the process that waited for the receiver ended.
      tovik_update::sha256::release_thread_state();
    });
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

// The token a file holds: its text trimmed, when that is UTF-8 and not blank.
std::optional<std::string> token_text(const system::TokenFile& found) {
  if (found.state != system::TokenFile::State::Usable || !utf8::valid(found.text)) return std::nullopt;
  std::string_view trimmed = utf8::trim(found.text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

namespace {

// Removes what is at the token's path; what can't be removed (a folder, say) is moved aside, so
// that a new file can be made in its place.
bool clear_token_path(const std::filesystem::path& file, std::string& moved_to) {
  if (system::remove_token_file(file)) return true;
  std::filesystem::path aside = file;
  aside += ".damaged";
  std::error_code ec;
  (void)base::files::remove_tree(aside);
  std::filesystem::rename(file, aside, ec);
  if (ec) return false;
  moved_to = base::files::to_utf8(aside);
  return true;
}

std::string make_token(const std::filesystem::path& file) {
  bool warned = false;
  // The token when the file holds one that is the account's alone. A file that others could
  // read or that a link planted is never used; it is removed so a fresh one takes its place.
  auto usable = [&]() -> std::optional<std::string> {
    system::TokenFile found = system::read_token_file(file);
    if (found.state == system::TokenFile::State::Unsafe) {
      std::string moved_to;
      const bool cleared = clear_token_path(file, moved_to);
      if (!warned) {
        if (!cleared) {
          log::warn(LOG_TARGET, "the instance token {} {} and can't be removed", base::files::to_utf8(file), found.why);
        } else if (!moved_to.empty()) {
          log::warn(LOG_TARGET, "the instance token {} {}; moved it to {} and making a new one", base::files::to_utf8(file),
                    found.why, moved_to);
        } else {
          log::warn(LOG_TARGET, "the instance token {} {}; making a new one", base::files::to_utf8(file), found.why);
        }
      }
      warned = true;
      return std::nullopt;
    }
    return token_text(found);
  };

  if (auto token = usable()) return *token;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const std::string secret = fresh_secret();
  if (secret.empty()) return {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (system::create_token_file(file, secret)) {
      case system::Created::Written:
        return secret;
      case system::Created::Failed:
        return {};
      case system::Created::Exists:
        break;
    }
    // Another start made the file a moment ago: take its token once it is written.
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    do {
      if (auto token = usable()) return *token;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < until);
    // Still blank, unreadable or not text: an old file to replace.
    std::string moved_to;
    if (!clear_token_path(file, moved_to)) return {};
  }
  return {};
}

}  // namespace

std::string load_or_create_token(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return {};
  const auto file = token_path(*folder);
  std::string token = make_token(file);
  // Without a token no start can prove itself to this one, nor this one to a later start.
  if (token.empty()) log::warn(LOG_TARGET, "{}", warn_no_token(file));
  return token;
}

// ---- claim ----

Settings default_settings() {
  Settings s;
  // The known folder only, like the launcher's own folders: no fallback to $LOCALAPPDATA.
  s.folder = tovik_update::folders::known_local_app_data();
  return s;
}

std::filesystem::path lock_path(const std::filesystem::path& folder) { return folder / FOLDER_NAME / LOCK_FILE; }
std::filesystem::path port_path(const std::filesystem::path& folder) { return folder / FOLDER_NAME / PORT_FILE; }

std::optional<std::uint16_t> read_port(const std::filesystem::path& folder) {
  const system::TokenFile found = system::read_token_file(port_path(folder));
  if (found.state != system::TokenFile::State::Usable) return std::nullopt;
  const std::string_view text = utf8::trim(found.text);
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned long port = std::stoul(std::string(text));
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

bool write_port(const std::filesystem::path& folder, std::uint16_t port) {
  const auto file = port_path(folder);
  return system::remove_token_file(file) && system::create_token_file(file, std::to_string(port)) == system::Created::Written;
}

namespace {

// The account's lock, let go when the last holder (the listener) is done with it. Not copied:
// a copy's end would let the lock go (and close a number the process may have given to a socket
// since).
struct HeldLock {
  explicit HeldLock(std::intptr_t h) : handle(h) {}
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { system::unlock_account(handle); }
  std::intptr_t handle;
};

struct AccountLock {
  std::shared_ptr<void> held;  // this process holds the account's lock
  bool taken = false;          // another process of the account holds it
};

AccountLock lock_account(const Settings& settings) {
  if (!settings.folder) return {};
  // The folder in its generic form, whichever separators the caller spelt it with.
  std::string folder = base::files::to_utf8(*settings.folder);
  if constexpr (std::filesystem::path::preferred_separator == '\\') std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::string key = compute_proof("lock", folder, "", "").substr(0, 16);
  const system::AccountLock lock = system::lock_account(lock_path(*settings.folder), key);
  if (lock.state == system::Lock::Held) return {std::make_shared<HeldLock>(lock.handle), false};
  return {nullptr, lock.state == system::Lock::Taken};
}

// One exchange as the starting side, asked again while a full listener keeps closing it and once
// more without a nonce when it was silent; none on a connection or transfer error.
std::optional<Verdict> ask(const Settings& settings, const std::optional<Version>& own, const std::string& token) {
  auto first = ask_once(settings, own, token, true);
  if (!first) return std::nullopt;
  Verdict v = *first;
  // A full listener closes its oldest connections to make room: a start that was one of them asks
  // again, a few times.
  for (int again = 0; again < BUSY_RETRIES && v.kind == Verdict::Busy; ++again) {
    std::this_thread::sleep_for(settings.waits.retry);
    auto next = ask_once(settings, own, token, true);
    if (!next) return std::nullopt;
    v = *next;
  }
  if (v.kind == Verdict::Silent) {
    auto second = ask_once(settings, own, token, false);
    if (!second) return std::nullopt;
    v = *second;
  }
  return v;
}

}  // namespace

std::optional<Receiver> claim(const Settings& settings, std::shared_ptr<WakeSlot> wake) {
  const std::optional<Version> own = version::parse(settings.version_text);
  const std::string token = load_or_create_token(settings.folder);
  AccountLock lock = lock_account(settings);

  // The account's launcher beside the port (the lock is taken) is still the one when the port
  // comes free: its start would otherwise make a second launcher on the port.
  const auto shown_beside = [&]() {
    if (!lock.taken || !settings.folder) return false;
    const auto port = read_port(*settings.folder);
    if (!port || *port == settings.port) return false;
    Settings there = settings;
    there.port = *port;
    const std::optional<Verdict> v = ask(there, own, token);
    return v && v->kind == Verdict::Shown;
  };
  if (auto socket = bind_port(settings.port)) {
    if (shown_beside()) return std::nullopt;
    return listen(std::move(*socket), own, token, wake, settings.waits, lock.held);
  }

  // The port is someone else's: another account's launcher, or any other program. The account's
  // own launcher then listens on a port of its own, written down beside the token, and the lock
  // makes it the only one; a later start of the account finds it there.
  std::function<std::optional<Receiver>()> beside = [&]() -> std::optional<Receiver> {
    if (lock.taken && settings.folder) {
      const auto deadline = Clock::now() + settings.waits.port;
      for (;;) {
        if (shown_beside()) return std::nullopt;
        if (Clock::now() >= deadline) return standalone();
        std::this_thread::sleep_for(settings.waits.retry);
        // The holder may have gone (a newer start took over, or it quit).
        lock = lock_account(settings);
        if (!lock.taken) return beside();
      }
    }
    if (!lock.held) return standalone();
    auto socket = bind_port(0);
    if (!socket || !write_port(*settings.folder, socket->local_port())) return standalone();
    log::info(LOG_TARGET, "listening on port {} beside the launcher's port for this account's later starts",
              socket->local_port());
    return listen(std::move(*socket), own, token, wake, settings.waits, lock.held);
  };

  const std::optional<Verdict> asked = ask(settings, own, token);
  if (!asked) return beside();
  const Verdict v = *asked;
  switch (v.kind) {
    case Verdict::Shown:
      return std::nullopt;
    case Verdict::Older: {
      const auto deadline = Clock::now() + settings.waits.port;
      while (Clock::now() < deadline) {
        if (auto socket = bind_port(settings.port)) {
          return listen(std::move(*socket), own, token, wake, settings.waits, lock.held);
        }
        std::this_thread::sleep_for(settings.waits.retry);
      }
      if (v.proven && holder_proves_itself(settings, own, token)) return std::nullopt;
      log::warn(LOG_TARGET, "{}", WARN_KEPT_PORT);
      return beside();
    }
    case Verdict::Silent:
      log::warn(LOG_TARGET, "{}", WARN_SILENT);
      return beside();
    case Verdict::Busy:
      log::warn(LOG_TARGET, "{}", WARN_JAMMED);
      return beside();
    case Verdict::Unproven:
      break;
  }
  log::warn(LOG_TARGET, "{}", WARN_UNPROVEN);
  return beside();
}

std::optional<Receiver> claim(std::shared_ptr<WakeSlot> wake) {
  try {
    return claim(default_settings(), std::move(wake));
  } catch (const std::exception&) {
    return standalone();
  }
}

}  // namespace zelvanor_launcher_native::single_instance
