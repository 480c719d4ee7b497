// The scripted test server. Sections: loopback sockets (net) · requests and replies · scripted
// handlers and byte ranges · Listener (the accept loop) · Server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "net.hpp"
#include "base/ascii.hpp"

namespace testserver {

namespace net {

std::string lower(std::string_view s) { return base::ascii::to_lower(s); }

int listen_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname reads it back after the bind.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Returns -1 on failure instead of throwing, which lets the proxy answer with a 502.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The wake pipe wins when both are ready, so a busy connection still stops. A timeout gives false
// as well. A hang-up on fd counts as readable, and the caller's recv then reports it.
bool readable(int fd, int wake, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds, 2, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (fds[1].revents) return false;
    return true;
  }
}

// Starts with what the previous call left in `rest`, so pipelined requests aren't lost. From "GET
// / HTTP/1.1\r\n\r\nGET" it returns the first 18 bytes and leaves "GET".
std::optional<std::string> read_head(int fd, int wake, std::string& rest) {
  std::string buf = std::move(rest);
  rest.clear();
  for (;;) {
    auto end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      rest = buf.substr(end + 4);
      buf.resize(end + 4);
      return buf;
    }
    // Gives up on a head that passes 1 MiB without a blank line.
    if (buf.size() > 1 << 20) return std::nullopt;
    // Not HTTP (a TLS hello through a tunnel, say): hang up at once.
    if (!buf.empty() && !(buf.front() >= 'A' && buf.front() <= 'Z')) return std::nullopt;
    if (!readable(fd, wake)) return std::nullopt;
    char tmp[16384];
    auto n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return std::nullopt;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
}

// Expects a head from read_head, which holds at least one CRLF. "GET /a HTTP/1.1" has its spaces
// at 3 and 6, which gives the target "/a". Header lines without a colon are skipped.
bool parse_head(const std::string& head, Request& out) {
  auto line_end = head.find("\r\n");
  std::string_view line(head.data(), line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return false;
  out.method = std::string(line.substr(0, sp1));
  out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    auto e = head.find("\r\n", pos);
    if (e == std::string::npos || e == pos) break;
    std::string_view h(head.data() + pos, e - pos);
    auto colon = h.find(':');
    if (colon != std::string_view::npos) {
      auto value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      out.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
    }
    pos = e + 2;
  }
  return true;
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// makes a closed peer an error return; SIGPIPE would end the process.
bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    auto w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace net

std::optional<std::string> Request::header(std::string_view name) const {
  auto want = net::lower(name);
  for (const auto& [k, v] : headers)
    if (net::lower(k) == want) return v;
  return std::nullopt;
}

std::string Request::path() const {
  auto sep = target.find("://");
  if (sep == std::string::npos) return target;
  auto slash = target.find('/', sep + 3);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

Reply Reply::text(int status, std::string body, Headers headers) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// The state sits behind shared pointers because Server::serve copies the handler for each request,
// and the copies must advance one counter.
Handler script(std::vector<Reply> replies) {
  auto state = std::make_shared<std::pair<std::mutex, std::vector<Reply>>>();
  state->second = std::move(replies);
  auto next = std::make_shared<std::size_t>(0);
  return [state, next](const Request&) {
    std::lock_guard lock(state->first);
    auto& list = state->second;
    // Three replies are used as 0, 1, 2, 2 and so on. The list must hold at least one.
    auto i = std::min(*next, list.size() - 1);
    ++*next;
    return list[i];
  };
}

// A byte depends only on its absolute offset, so a range made on its own matches the same part of
// the whole. The shifted terms break up the 256-byte cycle of x * 131: offset 0 gives 0, offset
// 4096 gives 7.
void pattern(std::uint64_t offset, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t x = offset + i;
    out[i] = static_cast<char>((x * 131 + (x >> 12) * 7 + (x >> 20)) & 0xFF);
  }
}

// For 100 bytes, "bytes=40-" gives a 206 with "bytes 40-99/100" and 60 bytes generated from offset
// 40; a start of 100 gives a 416.
Reply serve_range(const Request& request, std::uint64_t size, Generator generate) {
  Reply r;
  r.generate = std::move(generate);
  std::uint64_t start = 0;
  if (auto range = request.header("range"); range && range->rfind("bytes=", 0) == 0) {
    start = std::stoull(range->substr(6));
    if (start >= size) {
      Reply bad;
      bad.status = 416;
      bad.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return bad;
    }
    r.status = 206;
    r.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
  }
  r.generated_offset = start;
  r.generated_size = size - start;
  return r;
}

Reply serve_range(const Request& request, std::string data) {
  // The generator outlives this call and is copied with the Reply, so the copies share one string.
  auto shared = std::make_shared<std::string>(std::move(data));
  auto size = shared->size();
  return serve_range(request, size, [shared](std::uint64_t offset, char* out, std::size_t n) {
    std::memcpy(out, shared->data() + offset, n);
  });
}

Listener::Listener(Serve serve, std::function<void(int)> on_accept)
    : serve_(std::move(serve)), on_accept_(std::move(on_accept)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  listen_fd_ = net::listen_loopback(port_);
  // Started last, since accept_loop polls the pipe and the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so threads_ can't grow while it is walked. Polling leaves the byte
// in the pipe, so it wakes every waiting thread. shutdown unblocks a thread stuck in recv or send
// but leaves the close to done(), which needs the mutex; it must be free again before the joins.
Listener::~Listener() {
  stopping_ = true;
  char c = 1;
  (void)!::write(wake_[1], &c, 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void Listener::accept_loop() {
  while (!stopping_) {
    if (!net::readable(listen_fd_, wake_[0])) break;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (on_accept_) on_accept_(fd);
    std::lock_guard lock(mutex_);
    // Listed before its thread starts, so done() finds it there to remove.
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve_(fd); });
  }
}

void Listener::done(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  // Removing and closing under one lock keeps the destructor from shutting down a descriptor
  // number that the kernel has since reused.
  std::lock_guard lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

Server::Server(Handler handler)
    : handler_(std::move(handler)),
      listener_([this](int fd) { serve(fd); },
                [this](int fd) {
                  ++connections_;
                  int one = 1;
                  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                }) {}

std::string Server::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

void Server::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t Server::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// The connection count isn't reset.
void Server::reset_counters() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  body_bytes_ = 0;
}

// Sleeps on the wake pipe, so destruction cuts a delay short; false means stop serving.
bool Server::wait(std::chrono::milliseconds d) {
  if (d.count() <= 0) return !listener_.stopping();
  pollfd p{listener_.wake_fd(), POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(d.count()));
  return !listener_.stopping();
}

bool Server::write_all(int fd, const char* data, std::size_t n) { return net::send_all(fd, data, n); }

// Each turn of the loop serves one request of a kept-alive connection. Failures leave by break,
// not return, so that done() is reached.
void Server::serve(int fd) {
  std::string rest;
  while (!listener_.stopping()) {
    auto head = net::read_head(fd, listener_.wake_fd(), rest);
    if (!head) break;
    Request req;
    if (!net::parse_head(*head, req)) break;
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
      // Copied under the lock but called outside it, so a slow handler doesn't hold up other
      // connections.
      handler = handler_;
    }
    Reply reply = handler(req);
    if (!wait(reply.head_delay)) break;
    bool head_only = req.method == "HEAD";
    // Without a length, or with a body cut short, the client can only tell the end by the close.
    bool close = reply.close || !reply.content_length || reply.stop_after.has_value();
    if (auto c = req.header("connection"); c && net::lower(*c) == "close") close = true;
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    if (reply.content_length)
      out += "Content-Length: " + (reply.declared_length ? *reply.declared_length : std::to_string(reply.size())) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!write_all(fd, out.data(), out.size())) break;
    bool ok = true;
    if (!head_only) {
      std::uint64_t total = reply.size();
      // With stop_after 10, a 100-byte body still declares 100, sends 10 and closes.
      if (reply.stop_after) total = std::min(total, *reply.stop_after);
      // At least one byte, as an empty buffer would make n 0 and the loop endless.
      std::vector<char> buf(std::max<std::size_t>(reply.chunk_size, 1));
      std::uint64_t sent = 0;
      while (sent < total) {
        if (!wait(reply.chunk_delay)) {
          ok = false;
          break;
        }
        // 150000 bytes in chunks of 65536 go out as 65536, 65536 and 18928.
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), total - sent));
        if (reply.generate) {
          reply.generate(reply.generated_offset + sent, buf.data(), n);
        } else {
          std::memcpy(buf.data(), reply.body.data() + sent, n);
        }
        if (!write_all(fd, buf.data(), n)) {
          ok = false;
          break;
        }
        sent += n;
        // Counts a chunk only once it was sent whole.
        body_bytes_ += n;
      }
    }
    if (!ok || close) break;
  }
  listener_.done(fd);
}

}  // namespace testserver
