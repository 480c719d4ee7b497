#pragma once
// The system calls under the single-instance guard, one member per system
// (single_instance_posix.cpp over BSD sockets, single_instance_win32.cpp over WinSock): loopback
// sockets, readiness waits, random bytes and the token file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace zelvanor_launcher_native::single_instance::system {

using base::Result;

// A socket as the system names it (a file descriptor, or a WinSock SOCKET).
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket NO_SOCKET = -1;

void close_socket(NativeSocket socket);
// The bound local port, 0 when unknown.
std::uint16_t local_port(NativeSocket socket);
// Receive and send time-outs of blocking calls; failures are ignored.
void set_timeouts(NativeSocket socket, std::chrono::milliseconds receive, std::chrono::milliseconds send);
void set_nonblocking(NativeSocket socket, bool nonblocking);
void shutdown_both(NativeSocket socket);

// A listening socket on 127.0.0.1:port (0: any free port), not inherited by child programs;
// NO_SOCKET when the port can't be bound. A second listener on a port in use is refused.
NativeSocket bind_listener(std::uint16_t port);
// A blocking connection to 127.0.0.1:port made within `wait`.
Result<NativeSocket> connect_loopback(std::uint16_t port, std::chrono::milliseconds wait);

enum class Io { Done, WouldBlock, Closed, Failed };
struct IoResult {
  Io status = Io::Failed;
  std::size_t bytes = 0;  // for Done
};
// One receive; Closed is the peer's end of stream. Interrupted calls are retried.
IoResult receive(NativeSocket socket, char* buffer, std::size_t size);
// One send; never raises a signal when the peer is gone.
IoResult send(NativeSocket socket, const char* data, std::size_t size);

struct Accepted {
  enum class Failure { None, WouldBlock, OutOfHandles, Other };
  NativeSocket socket = NO_SOCKET;
  Failure failure = Failure::None;
};
// The next connection of a non-blocking listener, non-blocking and not inherited.
Accepted accept(NativeSocket listener);

struct PollEntry {
  NativeSocket socket = NO_SOCKET;
  bool read = false;
  bool write = false;
  bool readable = false;  // also at the end of stream or an error
  bool writable = false;
};
// Waits until an entry is ready or `timeout` passed (negative: no limit); false when the wait
// itself failed or was interrupted.
bool poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout);

// Fills `out` from the system's random source; false when it fails.
bool random_bytes(std::span<unsigned char> out);

// The token file as found, never through a link.
struct TokenFile {
  enum class State {
    Missing,
    Usable,      // a regular file of this account that no one else may read or write: `text`
    Unsafe,      // a link, not a regular file, another account's, or open to others: `why`
    Unreadable,
  };
  State state = State::Missing;
  std::string text;
  std::string why;

  static TokenFile found(State state, std::string why = {}) {
    TokenFile t;
    t.state = state;
    t.why = std::move(why);
    return t;
  }
};
TokenFile read_token_file(const std::filesystem::path& file);

enum class Created { Written, Exists, Failed };
// Creates the file only when nothing (not even a link) is there, private to this account, and
// writes `secret` into it; a file that could not be written whole is removed again.
Created create_token_file(const std::filesystem::path& file, std::string_view secret);
// Removes whatever is at the path (a link itself, not what it points to); true when nothing is
// left there.
bool remove_token_file(const std::filesystem::path& file);

// The account's one launcher where its port is someone else's: a lock only one process of the
// account holds at a time, gone with that process. Linux: an flock on `file` (made private when
// missing, never through a link). Windows: a mutex in the session's own namespace named after the
// account's SID and `key` (the account's folder), which only this account's processes in this
// session can open. Taken: another process holds it.
enum class Lock { Held, Taken, Failed };
struct AccountLock {
  Lock state = Lock::Failed;
  std::intptr_t handle = -1;  // for unlock_account, when Held
};
AccountLock lock_account(const std::filesystem::path& file, std::string_view key);
void unlock_account(std::intptr_t handle);

}  // namespace zelvanor_launcher_native::single_instance::system
