#pragma once
// HTTPS for the flow tests: a certificate for a host name, made at test time, and a TLS front on
// 127.0.0.1 that unwraps each connection and passes it on to a plain test server.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driver_test {

// A self-signed certificate for `host` (its subject alternative name) and its key, as PEM files in
// `folder`: "cert.pem" (also the trust file a client is given) and "key.pem".
struct Certificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
Certificate make_certificate(const std::filesystem::path& folder, const std::string& host);

class TlsFront {
 public:
  TlsFront(const Certificate& certificate, std::uint16_t upstream_port);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t handshakes() const { return handshakes_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  void* context_ = nullptr;  // SSL_CTX
  std::uint16_t upstream_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> handshakes_{0};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace driver_test
