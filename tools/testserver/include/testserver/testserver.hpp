#pragma once
// A scripted HTTP/1.1 server and a recording proxy, both on 127.0.0.1 with a free port, for tests
// that must never leave the machine. Answers can be delayed, stop early, run long, be gzip
// encoded or carry wrong ranges.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testserver {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;  // as sent: origin form or absolute URI
  Headers headers;
  // The first header of that name, case ignored.
  std::optional<std::string> header(std::string_view name) const;
  // The path and query, also for an absolute URI.
  std::string path() const;
};

// Fills `out` with the `n` body bytes that start at `offset`.
using Generator = std::function<void(std::uint64_t offset, char* out, std::size_t n)>;

struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
  // A large body made on the fly instead of `body`.
  std::uint64_t generated_size = 0;
  Generator generate;
  std::uint64_t generated_offset = 0;  // first byte of the generated body

  bool content_length = true;                   // send Content-Length (else close after the body)
  std::optional<std::string> declared_length;   // Content-Length value to send instead of the real one
  std::optional<std::uint64_t> stop_after;      // close the connection after this many body bytes
  std::chrono::milliseconds head_delay{0};      // before the status line
  std::chrono::milliseconds chunk_delay{0};     // before every chunk of the body
  std::size_t chunk_size = 65536;
  bool close = false;

  static Reply text(int status, std::string body, Headers headers = {});
  std::uint64_t size() const { return generate ? generated_size : body.size(); }
};

using Handler = std::function<Reply(const Request&)>;

// Replies in order; the last one repeats.
Handler script(std::vector<Reply> replies);
// A 200 or a 206 for "Range: bytes=N-" over `size` bytes from `generate`.
Reply serve_range(const Request& request, std::uint64_t size, Generator generate);
Reply serve_range(const Request& request, std::string data);
// The bytes of a deterministic pattern file.
void pattern(std::uint64_t offset, char* out, std::size_t n);

std::string gzip(std::string_view data);

// A listening socket on 127.0.0.1 with a free port; each connection is served on its own thread.
// Destruction wakes every connection, shuts them down and joins all threads.
class Listener {
 public:
  using Serve = std::function<void(int fd)>;
  Listener(Serve serve, std::function<void(int fd)> on_accept = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }
  // Readable once the listener is stopping.
  int wake_fd() const { return wake_[0]; }
  bool stopping() const { return stopping_; }
  // The last step of serving a connection: shut it down, forget it and close it.
  void done(int fd);

 private:
  void accept_loop();

  Serve serve_;
  std::function<void(int)> on_accept_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

class Server {
 public:
  explicit Server(Handler handler);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:PORT" + path.
  std::string url(std::string_view path = "/") const;
  void set_handler(Handler handler);
  std::vector<Request> requests() const;
  std::size_t request_count() const;
  std::uint64_t body_bytes_sent() const { return body_bytes_.load(); }
  std::size_t connection_count() const { return connections_.load(); }
  void reset_counters();

 private:
  void serve(int fd);
  bool write_all(int fd, const char* data, std::size_t n);
  bool wait(std::chrono::milliseconds d);

  std::atomic<std::uint64_t> body_bytes_{0};
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Request> requests_;
  Listener listener_;  // last: its threads stop before the rest goes
};

// Forwards absolute-URI requests and CONNECT tunnels to 127.0.0.1:upstream, whatever host they
// name, and records what it was asked.
class RecordingProxy {
 public:
  explicit RecordingProxy(std::uint16_t upstream_port);
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::vector<Request> requests() const;

 private:
  void serve(int fd);

  std::uint16_t upstream_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  Listener listener_;  // last: its threads stop before the rest goes
};

}  // namespace testserver
