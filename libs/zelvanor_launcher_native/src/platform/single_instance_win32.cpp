// The single-instance guard's system calls over WinSock, the system's random source and
// Windows files.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <limits>
#include <memory>
#include <vector>

#include "single_instance_system.hpp"

namespace zelvanor_launcher_native::single_instance::system {

using base::fail;

namespace {

SOCKET socket_of(NativeSocket s) { return static_cast<SOCKET>(s); }
// Maps INVALID_SOCKET to NO_SOCKET by name, so callers can compare with NO_SOCKET without knowing
// WinSock's own marker.
NativeSocket native_of(SOCKET s) { return s == INVALID_SOCKET ? NO_SOCKET : static_cast<NativeSocket>(s); }

// WinSock works only after WSAStartup; once per process is enough.
bool winsock_ready() {
  // A function-local static is initialised once even when several threads arrive together. A
  // failed start is remembered too: later calls return false without trying again.
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// Port and address go in network byte order, as sockaddr_in requires. Both the listener and the
// connecting side build their address here, so neither reaches beyond 127.0.0.1.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return addr;
}

// A TCP socket that child programs don't inherit.
SOCKET new_socket() {
  if (!winsock_ready()) return INVALID_SOCKET;
  // The no-inherit flag is given at creation, so a child process started by another thread at that
  // moment can't pick the handle up.
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

std::string error_text(std::string_view what, int code) {
  // system_category turns Windows error codes, WinSock's included, into the system's message text.
  return std::string(what) + ": " + std::system_category().message(code);
}

bool would_block(int code) { return code == WSAEWOULDBLOCK; }

// The account this process runs as (its token's user), in a buffer holding a TOKEN_USER.
std::vector<unsigned char> this_account() {
  // Returns an empty buffer on any failure, which callers must check before they read a TOKEN_USER
  // from it.
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::unique_ptr<void, decltype(&::CloseHandle)> token_held(token, &::CloseHandle);
  DWORD size = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The call above passes no buffer and is expected to fail; it is made only to learn the size,
  // which depends on the length of the SID.
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  // The TOKEN_USER's Sid pointer points into this same buffer. Returning the vector keeps its
  // allocation, so the pointer stays good; a copy of the bytes elsewhere would still point here.
  return buffer;
}

// Whether the file's owner is the account this process runs as.
bool owned_by_this_account(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // `owner` points into the descriptor and is not freed by itself, so the descriptor has to live
  // until EqualSid has run.
  std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
  const std::vector<unsigned char> buffer = this_account();
  // When the account can't be determined the file counts as someone else's.
  if (buffer.empty()) return false;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return ::EqualSid(owner, user->User.Sid) != 0;
}

}  // namespace

void close_socket(NativeSocket socket) { ::closesocket(socket_of(socket)); }

std::uint16_t local_port(NativeSocket socket) {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(socket_of(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  // For a listener bound to port 0 this is how the port the system picked is found.
  return ::ntohs(addr.sin_port);
}

void set_timeouts(NativeSocket socket, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  // Windows takes these time-outs as a DWORD of milliseconds, not as a timeval; 0 means no
  // time-out.
  const DWORD r = static_cast<DWORD>(receive.count());
  const DWORD s = static_cast<DWORD>(send.count());
  (void)::setsockopt(socket_of(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&r), sizeof r);
  (void)::setsockopt(socket_of(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&s), sizeof s);
}

void set_nonblocking(NativeSocket socket, bool nonblocking) {
  u_long mode = nonblocking ? 1 : 0;
  (void)::ioctlsocket(socket_of(socket), FIONBIO, &mode);
}

void shutdown_both(NativeSocket socket) { (void)::shutdown(socket_of(socket), SD_BOTH); }

NativeSocket bind_listener(std::uint16_t port) {
  SOCKET s = new_socket();
  if (s == INVALID_SOCKET) return NO_SOCKET;
  // No address reuse: a second bind must fail while this listener lives, and the exclusive
  // option keeps another program from binding the port beside it with SO_REUSEADDR.
  BOOL one = TRUE;
  (void)::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr = loopback(port);
  // Port 0 lets the system choose a free port. The socket is closed here when either step fails,
  // so the caller never has one to clean up.
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, SOMAXCONN) != 0) {
    ::closesocket(s);
    return NO_SOCKET;
  }
  return native_of(s);
}

Result<NativeSocket> connect_loopback(std::uint16_t port, std::chrono::milliseconds wait) {
  SOCKET s = new_socket();
  if (s == INVALID_SOCKET) return fail(error_text("socket", ::WSAGetLastError()));
  // Every failure after the socket exists goes through this, so it is closed exactly once. The
  // error text is built before the call, so closesocket can't disturb the code it reports.
  auto failed = [s](std::string text) {
    ::closesocket(s);
    return fail(std::move(text));
  };
  // A blocking connect can't be given a limit of its own, so the socket is non-blocking while
  // connecting and select does the waiting.
  set_nonblocking(native_of(s), true);
  sockaddr_in addr = loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int code = ::WSAGetLastError();
    // WSAEWOULDBLOCK only says that the connection is under way; any other code is final.
    if (!would_block(code)) return failed(error_text("connect", code));
    // select reports a refused connection in the exception set, which WSAPoll did not always do.
    fd_set writable;
    fd_set failing;
    FD_ZERO(&writable);
    FD_ZERO(&failing);
    FD_SET(s, &writable);
    FD_SET(s, &failing);
    timeval limit{};
    // Splits the wait into seconds and microseconds: 1500 ms gives tv_sec 1 and tv_usec 500000.
    limit.tv_sec = static_cast<long>(wait.count() / 1000);
    limit.tv_usec = static_cast<long>((wait.count() % 1000) * 1000);
    // WinSock ignores the first argument, so 0 will do.
    const int ready = ::select(0, nullptr, &writable, &failing, &limit);
    if (ready == 0) return failed("connect: timed out");
    if (ready == SOCKET_ERROR) return failed(error_text("connect", ::WSAGetLastError()));
    int err = 0;
    int len = sizeof err;
    // select tells that the attempt ended, not how; SO_ERROR holds the outcome, with 0 for
    // success.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) err = ::WSAGetLastError();
    // A socket in the exception set has failed even if SO_ERROR gave 0; it is then reported as
    // refused, so that the text never describes a success.
    if (err != 0 || FD_ISSET(s, &failing)) return failed(error_text("connect", err != 0 ? err : WSAECONNREFUSED));
  }
  // Callers are promised a blocking socket, and the time-outs of set_timeouts act only on blocking
  // calls.
  set_nonblocking(native_of(s), false);
  return native_of(s);
}

IoResult receive(NativeSocket socket, char* buffer, std::size_t size) {
  // recv takes an int length, so a larger buffer is filled only in part; `bytes` says how much
  // arrived.
  const int want = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
  for (;;) {
    const int n = ::recv(socket_of(socket), buffer, want, 0);
    if (n > 0) return {Io::Done, static_cast<std::size_t>(n)};
    if (n == 0) return {Io::Closed};
    const int code = ::WSAGetLastError();
    if (code == WSAEINTR) continue;
    // WSAETIMEDOUT is what a blocking socket gives when its receive time-out runs out, so callers
    // see "nothing yet" in both modes.
    return {would_block(code) || code == WSAETIMEDOUT ? Io::WouldBlock : Io::Failed};
  }
}

IoResult send(NativeSocket socket, const char* data, std::size_t size) {
  const int want = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
  for (;;) {
    const int n = ::send(socket_of(socket), data, want, 0);
    // May be fewer bytes than asked for; the caller has to send the rest.
    if (n >= 0) return {Io::Done, static_cast<std::size_t>(n)};
    const int code = ::WSAGetLastError();
    if (code == WSAEINTR) continue;
    return {would_block(code) ? Io::WouldBlock : Io::Failed};
  }
}

Accepted accept(NativeSocket listener) {
  for (;;) {
    SOCKET s = ::accept(socket_of(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      // An accepted socket takes the listener's non-blocking mode; it must not go to children.
      (void)::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
      return {native_of(s), Accepted::Failure::None};
    }
    const int code = ::WSAGetLastError();
    // WSAECONNRESET means a waiting peer left before it was accepted. That says nothing about the
    // listener, so the next connection is tried.
    if (code == WSAEINTR || code == WSAECONNRESET) continue;
    if (would_block(code)) return {NO_SOCKET, Accepted::Failure::WouldBlock};
    // Kept apart from Other: the listener itself still works, but the process or system has run
    // out of sockets or buffers.
    if (code == WSAEMFILE || code == WSAENOBUFS) return {NO_SOCKET, Accepted::Failure::OutOfHandles};
    return {NO_SOCKET, Accepted::Failure::Other};
  }
}

bool poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = socket_of(entries[i].socket);
    fds[i].events = static_cast<SHORT>((entries[i].read ? POLLRDNORM : 0) | (entries[i].write ? POLLWRNORM : 0));
  }
  // Any negative timeout becomes -1, WSAPoll's "no limit". Long ones are capped so the cast can't
  // turn them negative: 3000000000 ms becomes 2147483647.
  const INT limit = timeout.count() < 0 ? -1 : static_cast<INT>(std::min<long long>(timeout.count(), 0x7fffffff));
  if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), limit) == SOCKET_ERROR) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SHORT got = fds[i].revents;
    // Hang-ups and errors count as readable so that the caller goes on to receive and learns of
    // them there, instead of waiting on a dead socket.
    entries[i].readable = (got & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    entries[i].writable = (got & (POLLWRNORM | POLLERR)) != 0;
  }
  return true;
}

bool random_bytes(std::span<unsigned char> out) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

TokenFile read_token_file(const std::filesystem::path& file) {
  // A reparse point (a link or junction) is opened as itself, never followed.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TokenFile::found(TokenFile::State::Missing);
    // Also the answer while create_token_file is still writing: it opens the file without sharing,
    // so a reader gets a sharing violation here and not half a token.
    return TokenFile::found(TokenFile::State::Unreadable);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Starts as Usable and each check below may replace that. They query the open handle, not the
  // path, so the file checked is the file read even if the path is changed meanwhile.
  TokenFile found = TokenFile::found(TokenFile::State::Usable);
  if (!::GetFileInformationByHandle(h, &info)) {
    found = TokenFile::found(TokenFile::State::Unreadable);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    found = TokenFile::found(TokenFile::State::Unsafe, "is a symbolic link");
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(h) != FILE_TYPE_DISK) {
    found = TokenFile::found(TokenFile::State::Unsafe, "is not a regular file");
  } else if (!owned_by_this_account(h)) {
    found = TokenFile::found(TokenFile::State::Unsafe, "belongs to another account");
  }
  char buf[4096];
  // Skipped unless all checks passed. A 5000-byte file is read as 4096, then 904, then 0 bytes,
  // which ends the loop. An error midway drops the text read so far.
  while (found.state == TokenFile::State::Usable) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      found = TokenFile::found(TokenFile::State::Unreadable);
      break;
    }
    if (got == 0) break;
    found.text.append(buf, got);
  }
  ::CloseHandle(h);
  return found;
}

Created create_token_file(const std::filesystem::path& file, std::string_view secret) {
  // The per-user folder keeps other accounts out; CREATE_NEW fails on anything already there.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? Created::Exists : Created::Failed;
  }
  DWORD wrote = 0;
  bool ok = ::WriteFile(h, secret.data(), static_cast<DWORD>(secret.size()), &wrote, nullptr) && wrote == secret.size();
  // Closing comes before the deletion below, which would fail while this unshared handle is open.
  if (!::CloseHandle(h)) ok = false;
  if (!ok) {
    // A cut-off token would be taken as the account's; leave nothing behind.
    (void)::DeleteFileW(file.c_str());
    return Created::Failed;
  }
  return Created::Written;
}

bool remove_token_file(const std::filesystem::path& file) {
  // DeleteFileW removes a link itself, not what it points to.
  return ::DeleteFileW(file.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Local\: the session's namespace (another account's session has its own); the SID in the
// name keeps apart two accounts in one session (Run as), whose default rights keep each other's
// mutex closed to them.
AccountLock lock_account(const std::filesystem::path&, std::string_view key) {
  const std::vector<unsigned char> account = this_account();
  if (account.empty()) return {};
  LPWSTR sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(account.data())->User.Sid, &sid)) return {};
  std::wstring name = L"Local\\Zelvanor Launcher ";
  name += sid;
  ::LocalFree(sid);
  name += L' ';
  // Widens char by char, which is right only for ASCII keys.
  name.append(key.begin(), key.end());  // hex digits
  // The mutex is never waited on or owned: its mere existence is the lock. Windows removes it when
  // its last handle closes, also when the process dies.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return {::GetLastError() == ERROR_ACCESS_DENIED ? Lock::Taken : Lock::Failed, -1};
  // CreateMutexW succeeds on an existing name too and tells so only through the last error, so
  // nothing may run in between. The extra handle must be closed, or it would keep the name alive
  // after the holder leaves.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return {Lock::Taken, -1};
  }
  return {Lock::Held, reinterpret_cast<std::intptr_t>(mutex)};
}

void unlock_account(std::intptr_t handle) {
  // -1 is the handle of a lock that was not obtained, so any AccountLock's handle can be passed.
  if (handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace zelvanor_launcher_native::single_instance::system
