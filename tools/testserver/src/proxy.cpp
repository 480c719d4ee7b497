#include <fcntl.h>

#include <algorithm>
#include <stdexcept>

#include "net.hpp"

namespace testserver {

RecordingProxy::RecordingProxy(std::uint16_t upstream_port) : upstream_(upstream_port) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  listen_fd_ = net::listen_loopback(port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

RecordingProxy::~RecordingProxy() {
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

std::string RecordingProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Request> RecordingProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RecordingProxy::accept_loop() {
  while (!stopping_) {
    if (!net::readable(listen_fd_, wake_[0])) break;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void RecordingProxy::serve(int fd) {
  int up = -1;
  auto finish = [&] {
    if (up >= 0) ::close(up);
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
  };
  std::string rest;
  auto head = net::read_head(fd, wake_[0], rest);
  Request req;
  if (!head || !net::parse_head(*head, req)) return finish();
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
  }
  up = net::connect_loopback(upstream_);
  if (up < 0) {
    const char* bad = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    net::send_all(fd, bad, std::char_traits<char>::length(bad));
    return finish();
  }
  if (req.method == "CONNECT") {
    const char* ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (!net::send_all(fd, ok, std::char_traits<char>::length(ok))) return finish();
  } else {
    // One request per connection: the upstream closes after its answer.
    std::string out = req.method + " " + req.path() + " HTTP/1.1\r\n";
    for (const auto& [k, v] : req.headers) {
      auto name = net::lower(k);
      if (name == "connection" || name == "proxy-connection" || name == "proxy-authorization") continue;
      out += k + ": " + v + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (!net::send_all(up, out.data(), out.size())) return finish();
  }
  if (!rest.empty() && !net::send_all(up, rest.data(), rest.size())) return finish();
  // Relay both ways until either side closes.
  char buf[65536];
  while (!stopping_) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {up, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if (!fds[i].revents) continue;
      int from = i == 0 ? fd : up;
      int to = i == 0 ? up : fd;
      auto n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0 || !net::send_all(to, buf, static_cast<std::size_t>(n))) done = true;
    }
    if (done) break;
  }
  finish();
}

}  // namespace testserver
