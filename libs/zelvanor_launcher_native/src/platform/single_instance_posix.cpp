// The single-instance guard's system calls over BSD sockets, getrandom and POSIX files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "single_instance_system.hpp"

namespace zelvanor_launcher_native::single_instance::system {

using base::fail;
using Clock = std::chrono::steady_clock;

namespace {

// NativeSocket is wider than a descriptor or at least typed apart from it, so each system call
// here goes through this cast.
int fd_of(NativeSocket s) { return static_cast<int>(s); }

// Port and address must be in network byte order. INADDR_LOOPBACK keeps both listening and
// connecting on this computer, out of reach of the network.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Splits into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us. As a
// socket time-out, zero means wait without limit, not return at once.
timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// Any negative time-out becomes -1, which poll takes as no limit. Longer waits than an int holds
// are cut to its maximum, since a plain cast could turn them negative and so endless.
int poll_ms(std::chrono::milliseconds timeout) {
  if (timeout.count() < 0) return -1;
  return timeout.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(timeout.count());
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

std::string errno_text(std::string_view what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

void close_socket(NativeSocket socket) { ::close(fd_of(socket)); }

// After a bind to port 0 this is how to learn which port the system picked. 0 stands for failure.
std::uint16_t local_port(NativeSocket socket) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

void set_timeouts(NativeSocket socket, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  timeval r = to_timeval(receive);
  timeval s = to_timeval(send);
  (void)::setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  (void)::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

// Reads the flags first so that only O_NONBLOCK changes and the others survive.
void set_nonblocking(NativeSocket socket, bool nonblocking) {
  int flags = ::fcntl(fd_of(socket), F_GETFL);
  if (flags < 0) return;
  (void)::fcntl(fd_of(socket), F_SETFL, nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// Ends both directions but keeps the descriptor open; close_socket is still needed to release it.
void shutdown_both(NativeSocket socket) { (void)::shutdown(fd_of(socket), SHUT_RDWR); }

// The listener comes back in blocking mode, so accept waits on it unless set_nonblocking is called
// first.
NativeSocket bind_listener(std::uint16_t port) {
  // Close-on-exec so that programs the launcher starts don't keep the port after it quits.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return NO_SOCKET;
  // Linux keeps a port that served connections in TIME_WAIT and refuses a plain bind for about a
  // minute, which would stop a newer launcher from taking over. Here the option still refuses a
  // second listener (on Windows it would let one steal the port, so that member leaves it off).
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return NO_SOCKET;
  }
  return fd;
}

// The socket starts non-blocking because a blocking connect couldn't be held to `wait`. The caller
// owns the socket returned; on failure it is closed here.
Result<NativeSocket> connect_loopback(std::uint16_t port, std::chrono::milliseconds wait) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(errno_text("socket", errno));
  // Callers build the text before this runs, so errno is read before close can change it.
  auto failed = [fd](std::string text) {
    ::close(fd);
    return fail(std::move(text));
  };
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return failed(errno_text("connect", errno));
    const auto deadline = Clock::now() + wait;
    for (;;) {
      // Rounding up keeps the last fraction of a millisecond: 0.4 ms left polls for 1 ms instead
      // of counting as timed out. The time left is worked out anew each round, so interrupted
      // waits don't add up past the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return failed("connect: timed out");
      pollfd p{fd, POLLOUT, 0};
      int r = ::poll(&p, 1, poll_ms(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return failed(errno_text("connect", errno));
      if (r > 0) break;
    }
    // A refused connection also ends the poll, so only SO_ERROR tells whether the connect
    // succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return failed(errno_text("connect", err));
  }
  // Back to blocking, which Socket::send_all relies on and which lets set_timeouts take effect.
  set_nonblocking(fd, false);
  return NativeSocket{fd};
}

// WouldBlock means no data yet on a non-blocking socket, or an expired receive time-out on a
// blocking one. `size` must not be 0: recv would return 0, which reads as Closed.
IoResult receive(NativeSocket socket, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_of(socket), buffer, size, 0);
    if (n > 0) return {Io::Done, static_cast<std::size_t>(n)};
    if (n == 0) return {Io::Closed};
    if (errno == EINTR) continue;
    return {would_block(errno) ? Io::WouldBlock : Io::Failed};
  }
}

IoResult send(NativeSocket socket, const char* data, std::size_t size) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and by default end
    // the process. The count may be less than `size`; the caller sends the rest.
    ssize_t n = ::send(fd_of(socket), data, size, MSG_NOSIGNAL);
    if (n >= 0) return {Io::Done, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    return {would_block(errno) ? Io::WouldBlock : Io::Failed};
  }
}

Accepted accept(NativeSocket listener) {
  for (;;) {
    int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return {fd, Accepted::Failure::None};
    const int err = errno;
    // The peer gave up while still queued; that says nothing about the listener, so try the next
    // one.
    if (err == EINTR || err == ECONNABORTED) continue;
    if (would_block(err)) return {NO_SOCKET, Accepted::Failure::WouldBlock};
    // Kept apart from other failures because these pass once descriptors or memory are freed.
    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) return {NO_SOCKET, Accepted::Failure::OutOfHandles};
    return {NO_SOCKET, Accepted::Failure::Other};
  }
}

// Results go back to the entries by index. On false, an interrupted wait included, readable and
// writable are left as they were.
bool poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = fd_of(entries[i].socket);
    fds[i].events = static_cast<short>((entries[i].read ? POLLIN : 0) | (entries[i].write ? POLLOUT : 0));
  }
  int r = ::poll(fds.data(), fds.size(), poll_ms(timeout));
  if (r < 0) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const short got = fds[i].revents;
    // Hang-ups and errors count as readable, even where only writing was asked for, so that the
    // next receive finds the end or the error.
    entries[i].readable = (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (got & (POLLOUT | POLLERR)) != 0;
  }
  return true;
}

// getrandom may give fewer bytes than asked, so the loop fills the rest. On false the buffer may
// be partly filled and must not be used.
bool random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

TokenFile read_token_file(const std::filesystem::path& file) {
  // No links followed, and no wait on a pipe planted there.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return TokenFile::found(TokenFile::State::Missing);
    if (errno == ELOOP) return TokenFile::found(TokenFile::State::Unsafe, "is a symbolic link");
    return TokenFile::found(TokenFile::State::Unreadable);
  }
  // The checks look at the open descriptor, not the path, so they hold for the very file read
  // below even if the path is replaced meanwhile.
  struct stat st {};
  TokenFile found = TokenFile::found(TokenFile::State::Usable);
  if (::fstat(fd, &st) != 0) {
    found = TokenFile::found(TokenFile::State::Unreadable);
  } else if (!S_ISREG(st.st_mode)) {
    found = TokenFile::found(TokenFile::State::Unsafe, "is not a regular file");
  } else if (st.st_uid != ::geteuid()) {
    found = TokenFile::found(TokenFile::State::Unsafe, "belongs to another account");
  } else if ((st.st_mode & 077) != 0) {
    // Any group or other permission bit is enough: 0600 & 077 is 0 and passes, 0640 & 077 is 040
    // and is refused.
    found = TokenFile::found(TokenFile::State::Unsafe, "can be read or written by other accounts");
  }
  char buf[4096];
  while (found.state == TokenFile::State::Usable) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Replacing `found` also drops the text read so far, so a partial token is never returned as
    // usable.
    if (n < 0) found = TokenFile::found(TokenFile::State::Unreadable);
    if (n <= 0) break;
    found.text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return found;
}

Created create_token_file(const std::filesystem::path& file, std::string_view secret) {
  // Exclusive creation fails on anything already there, a dangling link included.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // When two launchers create the file at once, one gets Written and the other Exists, so the
  // loser can tell there is a file to read.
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

// A file already gone counts as removed.
bool remove_token_file(const std::filesystem::path& file) { return ::unlink(file.c_str()) == 0 || errno == ENOENT; }

// The lock belongs to the open descriptor, so the system drops it when the process ends, even by a
// crash. The file itself stays; its presence alone doesn't mean the lock is taken.
AccountLock lock_account(const std::filesystem::path& file, std::string_view) {
  std::error_code ec;
  // The error is ignored here because a missing folder makes the open below fail.
  std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {Lock::Held, fd};
  // Saved before close, which may overwrite errno.
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  return {taken ? Lock::Taken : Lock::Failed, -1};
}

// Closing the descriptor releases the lock; the -1 of a lock that wasn't obtained is skipped.
void unlock_account(std::intptr_t handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

}  // namespace zelvanor_launcher_native::single_instance::system
