#pragma once
// TLS on 127.0.0.1 for tests of https:// URLs: a throwaway certificate authority and a server
// certificate made with OpenSSL at test time, and a front that takes TLS connections and relays
// their decrypted bytes to a plain `Server`. A client pointed at the front through its HTTP
// options (the authority's file as its whole trust store, the real host names mapped to the
// front's port) reaches the scripted server with every check of a URL's origin unchanged:
//
//   testserver::Server github(handler);
//   testserver::TlsFront front(github.port());
//   options.trust_file = front.trust_file();
//   options.resolve = front.resolve();
//   // https://github.com/... and https://api.github.com/... now answer from `github`.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testserver/testserver.hpp"
#include "testsupport/testsupport.hpp"

namespace testserver {

// The names GitHub's releases are served from.
std::vector<std::string> github_hosts();

// A certificate authority of its own and one server certificate it issued for `hosts` plus
// "localhost" and 127.0.0.1 (P-256 keys, valid from an hour ago for two days), as PEM files in a
// temporary folder that goes with the object. Each object is a different authority, so one's
// trust file refuses the other's server.
class TestCertificates {
 public:
  explicit TestCertificates(std::vector<std::string> hosts = github_hosts());
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  // The authority's certificate: a client's whole trust store.
  const std::filesystem::path& trust_file() const { return trust_; }
  const std::filesystem::path& certificate_file() const { return certificate_; }
  const std::filesystem::path& key_file() const { return key_; }
  // The DNS names the server certificate holds, "localhost" last.
  const std::vector<std::string>& hosts() const { return hosts_; }

 private:
  testsupport::TempDir dir_{"zl-tls"};
  std::vector<std::string> hosts_;
  std::filesystem::path trust_, certificate_, key_;
};

// Accepts TLS on 127.0.0.1 with a free port and relays each connection to 127.0.0.1:upstream in
// the clear, both ways, until either side closes. Destruction ends every connection.
class TlsFront {
 public:
  explicit TlsFront(std::uint16_t upstream_port, std::vector<std::string> hosts = github_hosts());
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const;
  const std::filesystem::path& trust_file() const { return certificates_.trust_file(); }
  const TestCertificates& certificates() const { return certificates_; }
  // "HOST:443:127.0.0.1:PORT" for every host name of the certificate: the HTTP client's `resolve`
  // seam, so https://HOST/... on the default port connects here.
  std::vector<std::string> resolve() const;
  // "https://localhost:PORT" + path.
  std::string url(std::string_view path = "/") const;
  // Connections whose handshake completed, and those whose handshake failed.
  std::size_t handshakes() const { return handshakes_.load(); }
  std::size_t failed_handshakes() const { return failed_.load(); }

 private:
  struct Context;
  void serve(int fd);

  TestCertificates certificates_;
  std::uint16_t upstream_;
  std::unique_ptr<Context> context_;
  std::atomic<std::size_t> handshakes_{0};
  std::atomic<std::size_t> failed_{0};
  std::unique_ptr<Listener> listener_;  // last: its threads stop before the rest goes
};

}  // namespace testserver
