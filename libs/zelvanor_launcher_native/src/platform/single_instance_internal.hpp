#pragma once
// The pieces `claim` is built from: the line protocol, both sides of an exchange, the listener
// and the token. Tests use them one by one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "single_instance_system.hpp"
#include "zelvanor_launcher_native/single_instance.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::single_instance {

using base::Result;
using zelvanor_launcher_core::version::Version;

inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::single_instance";
inline constexpr std::string_view FOLDER_NAME = "Zelvanor Launcher";
inline constexpr std::string_view TOKEN_FILE = ".instance-token";
// Beside the token: the lock that keeps one launcher per account where the port is someone
// else's, and the port that launcher listens on then.
inline constexpr std::string_view LOCK_FILE = ".instance-lock";
inline constexpr std::string_view PORT_FILE = ".instance-port";
inline constexpr std::size_t MAX_LINE = 256;

inline constexpr std::string_view HELLO = "zelvanor-launcher:hello ";
inline constexpr std::string_view CHALLENGE = "zelvanor-launcher:challenge ";
inline constexpr std::string_view AUTH = "zelvanor-launcher:auth ";
inline constexpr std::string_view RUNNING = "zelvanor-launcher:running ";
inline constexpr std::string_view SHOW = "zelvanor-launcher:show";
// What a full listener says to a connection it closes to make room.
inline constexpr std::string_view BUSY = "zelvanor-launcher:busy";

inline constexpr std::string_view WARN_KEPT_PORT =
    "whatever holds the launcher's port didn't prove it is Zelvanor Launcher and kept the port; starting anyway";
inline constexpr std::string_view WARN_SILENT =
    "an older Zelvanor Launcher is running and can't be asked to quit; starting anyway";
inline constexpr std::string_view WARN_JAMMED =
    "the running Zelvanor Launcher was too busy to answer, again and again: something on this computer is "
    "flooding its port with connections; starting anyway";
inline constexpr std::string_view WARN_UNPROVEN =
    "something on the launcher's port didn't prove it is this account's Zelvanor Launcher; starting anyway";

inline std::string warn_no_token(const std::filesystem::path& file) {
  return "couldn't make the instance token " + base::files::to_utf8(file) +
         ": the single-instance guard is off, and a later start runs beside this one";
}

// A receiver whose sending end is gone: standalone mode.
Receiver standalone();

// An owned TCP socket.
class Socket {
 public:
  Socket() = default;
  explicit Socket(system::NativeSocket socket) : socket_(socket) {}
  ~Socket();
  Socket(Socket&& other) noexcept : socket_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  system::NativeSocket native() const { return socket_; }
  bool valid() const { return socket_ != system::NO_SOCKET; }
  system::NativeSocket release();
  // The bound local port, 0 when unknown.
  std::uint16_t local_port() const;
  void set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) const;
  // Sends every byte of a blocking socket; false on any failure or time-out.
  bool send_all(std::string_view bytes) const;

 private:
  system::NativeSocket socket_ = system::NO_SOCKET;
};

// A listening socket on 127.0.0.1:port (0: any free port); none when the port can't be bound.
std::optional<Socket> bind_port(std::uint16_t port);
// A connection to 127.0.0.1:port made within `wait`.
Result<Socket> connect_port(std::uint16_t port, std::chrono::milliseconds wait);

struct Verdict {
  // Busy: a full listener closed the connection to make room, saying so.
  enum class Kind : std::uint8_t { Shown, Older, Silent, Unproven, Busy };
  static constexpr Kind Shown = Kind::Shown;
  static constexpr Kind Older = Kind::Older;
  static constexpr Kind Silent = Kind::Silent;
  static constexpr Kind Unproven = Kind::Unproven;
  static constexpr Kind Busy = Kind::Busy;

  Kind kind;
  bool proven = false;  // only for Older: the exchange was proven

  bool operator==(const Verdict&) const = default;
};

// One connection as the listener serves it, apart from its socket: the bytes that came in, the
// line to send, and the request it makes. Each connection has its own time limits, so one never
// holds up another.
class Exchange {
 public:
  using Time = std::chrono::steady_clock::time_point;
  Exchange(const std::optional<Version>& own, const std::string& token, const Waits& waits, Time now);

  // Bytes that arrived, and the end of the stream (or a failed read).
  void received(std::string_view bytes) { in_.append(bytes); }
  void ended() { ended_ = true; }
  // Goes on as far as the bytes in, the bytes sent and the time allow.
  void advance(Time now);
  // What is still to send, and how much of it went out.
  std::string_view output() const { return std::string_view(out_).substr(out_sent_); }
  void sent(std::size_t bytes, Time now);
  void send_failed(Time now);

  bool wants_read() const;
  bool wants_write() const { return !output().empty(); }
  bool finished() const { return phase_ == Phase::Done; }
  // How far the peer got: nothing sent yet, part of its hello, or past its hello (in order).
  enum class Stage : std::uint8_t { Silent, InHello, PastHello };
  Stage stage() const;
  // Part of a line has gone out, so nothing else may be sent before its end.
  bool mid_line() const { return out_sent_ > 0 && out_sent_ < out_.size(); }
  // The request once finished, if any.
  std::optional<Request> request() const { return request_; }
  // When `advance` must look again whatever happens.
  Time deadline() const { return deadline_; }

 private:
  enum class Phase { ReadHello, SendChallenge, ReadAuth, SendRunning, Done };
  std::optional<std::string> take_line(bool time_up);
  void on_hello(const std::string& line, Time now);
  void on_auth(const std::string& line, Time now);
  void send(std::string line, Phase phase, Time now);
  void finish(std::optional<Request> request);

  const std::optional<Version>& own_;
  const std::string& token_;
  Waits waits_;
  Phase phase_ = Phase::ReadHello;
  Time deadline_;  // of the step under way: each line has its own, however its bytes are paced
  std::string in_;
  bool ended_ = false;
  std::string out_;
  std::size_t out_sent_ = 0;
  bool newer_ = false;
  std::string client_nonce_;
  std::string server_nonce_;
  std::optional<Request> decided_;  // what the running line closes
  std::optional<Request> request_;
};

// Starts the listener thread on the socket and returns the receiving end of its requests; `held`
// (the account's lock) is kept until the listener ends.
Receiver listen(Socket socket, std::optional<Version> own, std::string token, std::shared_ptr<WakeSlot> wake,
                const Waits& waits = {}, std::shared_ptr<void> held = {});
// The most connections the listener serves at once; a new one pushes out the oldest that has
// sent nothing, else the oldest still short of its hello, else the oldest.
inline constexpr std::size_t MAX_CONNECTIONS = 256;
Result<Verdict> ask_once(const Settings& settings, const std::optional<Version>& own, std::string_view token,
                         bool with_nonce);
Verdict verdict(std::string_view line, const std::optional<Version>& own, bool proven);
bool server_proved(std::string_view rest, std::string_view token, std::string_view client_nonce);
bool holder_proves_itself(const Settings& settings, const std::optional<Version>& own, std::string_view token);
std::string read_message(const Socket& connection, std::chrono::milliseconds limit = std::chrono::seconds(1));
std::string compute_proof(std::string_view role, std::string_view token, std::string_view client_nonce,
                          std::string_view server_nonce);
// 32 random bytes as 64 lower-case hex digits; empty only when the system's source fails.
std::string fresh_secret();
// The bytes as lower-case hex digits, two per byte in byte order.
std::string secret_text(std::span<const unsigned char, 32> bytes);

std::filesystem::path token_path(const std::filesystem::path& folder);
std::filesystem::path lock_path(const std::filesystem::path& folder);
std::filesystem::path port_path(const std::filesystem::path& folder);
// The port the account's launcher listens on beside someone else's, as written down; none when
// the file is missing, not this account's private file, or holds no port.
std::optional<std::uint16_t> read_port(const std::filesystem::path& folder);
bool write_port(const std::filesystem::path& folder, std::uint16_t port);
// The account's token, made on first use; empty: the process has no token.
std::string load_or_create_token(const std::optional<std::filesystem::path>& folder);

// Equal length and equal bytes, looking at every byte whatever the first difference.
bool same_bytes(std::string_view a, std::string_view b);
// Pieces of UTF-8 text between runs of white space.
std::vector<std::string_view> words(std::string_view text);

}  // namespace zelvanor_launcher_native::single_instance
