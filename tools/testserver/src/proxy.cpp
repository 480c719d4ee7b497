/*
 * Handles one request per client connection: reads and records its head, connects to the fixed
 * upstream port, then relays bytes both ways. CONNECT is answered with a 200 and becomes a raw
 * tunnel; for other methods the head is rewritten to origin form and sent on. Connection threads
 * and callers of requests() share the list of requests, so it is touched only under the mutex.
 * Each way out of serve goes through finish, which closes the upstream socket and hands the
 * client's to the listener.
 */
#include <fcntl.h>

#include <algorithm>
#include <stdexcept>

#include "net.hpp"

namespace testserver {

RecordingProxy::RecordingProxy(std::uint16_t upstream_port)
    : upstream_(upstream_port), listener_([this](int fd) { serve(fd); }) {}

std::string RecordingProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<Request> RecordingProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RecordingProxy::serve(int fd) {
  int up = -1;
  auto finish = [&] {
    if (up >= 0) ::close(up);
    listener_.done(fd);
  };
  std::string rest;
  auto head = net::read_head(fd, listener_.wake_fd(), rest);
  Request req;
  if (!head || !net::parse_head(*head, req)) return finish();
  {
    // Recorded before connecting, so a request that ends in a 502 is listed too.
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
  // Bytes that arrived along with the head, such as the start of a body, have already left the
  // socket, so the relay below would miss them.
  if (!rest.empty() && !net::send_all(up, rest.data(), rest.size())) return finish();
  // Relay both ways until either side closes.
  char buf[65536];
  while (!listener_.stopping()) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {up, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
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
