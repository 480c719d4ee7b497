#pragma once
// The pieces `claim` is built from, with the fixed port, folder, version and waits as parameters
// so that tests can run holders and starters on free ports.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/result.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "zelvanor_launcher_native/single_instance.hpp"

namespace zelvanor_launcher_native::single_instance {

using zelvanor_launcher_core::Result;
using zelvanor_launcher_core::version::Version;

inline constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::single_instance";
inline constexpr std::uint16_t PORT = 47413;
inline constexpr std::string_view OWN_VERSION_TEXT = "0.14.0";
inline constexpr std::string_view FOLDER_NAME = "Zelvanor Launcher";
inline constexpr std::string_view TOKEN_FILE = ".instance-token";
inline constexpr std::size_t MAX_LINE = 256;

inline constexpr std::string_view HELLO = "zelvanor-launcher:hello ";
inline constexpr std::string_view CHALLENGE = "zelvanor-launcher:challenge ";
inline constexpr std::string_view AUTH = "zelvanor-launcher:auth ";
inline constexpr std::string_view RUNNING = "zelvanor-launcher:running ";
inline constexpr std::string_view SHOW = "zelvanor-launcher:show";

inline constexpr std::string_view WARN_KEPT_PORT =
    "whatever holds the launcher's port didn't prove it is Zelvanor Launcher and kept the port; starting anyway";
inline constexpr std::string_view WARN_SILENT =
    "an older Zelvanor Launcher is running and can't be asked to quit; starting anyway";
inline constexpr std::string_view WARN_UNPROVEN =
    "something on the launcher's port didn't prove it is this account's Zelvanor Launcher; starting anyway";

struct Waits {
  std::chrono::milliseconds connect{1000};
  std::chrono::milliseconds line{1000};  // longest read of one line
  std::chrono::milliseconds client_receive{2000};
  std::chrono::milliseconds client_send{1000};
  std::chrono::milliseconds server_io{1000};  // the listener's receive and send time-outs
  std::chrono::milliseconds port{10000};      // how long an older launcher gets to free the port
  std::chrono::milliseconds retry{100};
};

struct Settings {
  std::uint16_t port = PORT;
  // The local application data folder; none: the process has no token.
  std::optional<std::filesystem::path> folder;
  std::string version_text{OWN_VERSION_TEXT};
  Waits waits;
};

// The program's fixed values with the account's local application data folder.
Settings default_settings();

std::optional<Receiver> claim(const Settings& settings, std::shared_ptr<WakeSlot> wake);

// A receiver whose sending end is gone: standalone mode.
Receiver standalone();

// An owned TCP socket.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // The bound local port, 0 when unknown.
  std::uint16_t local_port() const;
  void set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) const;
  // Sends every byte; false on any failure (never raises SIGPIPE).
  bool send_all(std::string_view bytes) const;

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1:port (0: any free port); none when the port can't be bound.
std::optional<Socket> bind_port(std::uint16_t port);
// A connection to 127.0.0.1:port made within `wait`.
Result<Socket> connect_port(std::uint16_t port, std::chrono::milliseconds wait);

struct Verdict {
  enum class Kind : std::uint8_t { Shown, Older, Silent, Unproven };
  static constexpr Kind Shown = Kind::Shown;
  static constexpr Kind Older = Kind::Older;
  static constexpr Kind Silent = Kind::Silent;
  static constexpr Kind Unproven = Kind::Unproven;

  Kind kind;
  bool proven = false;  // only for Older: the exchange was proven

  bool operator==(const Verdict&) const = default;
};

Receiver listen(Socket socket, std::optional<Version> own, std::string token, std::shared_ptr<WakeSlot> wake,
                const Waits& waits = {});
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
// The account's token, made on first use; empty: the process has no token.
std::string load_or_create_token(const std::optional<std::filesystem::path>& folder);

// Equal length and equal bytes, looking at every byte whatever the first difference.
bool same_bytes(std::string_view a, std::string_view b);
// Pieces of UTF-8 text between runs of white space.
std::vector<std::string_view> words(std::string_view text);

}  // namespace zelvanor_launcher_native::single_instance
