/*
 * Terminates TLS on a loopback port and passes the decrypted bytes to a plain server on another
 * loopback port, so a client can speak TLS to a server that doesn't. The certificate is made first
 * and written as two PEM files, which the front's constructor then loads. One thread accepts
 * connections and gives each its own relay thread. They share a stop flag and a pipe, through
 * which the destructor wakes and joins them.
 */
#include "tls_front.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace driver_test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS test set-up: ") + what);
}

// The file is closed before the result is checked, so a failed write throws without leaving it
// open.
void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "open PEM file");
  const int ok = write(f);
  std::fclose(f);
  check(ok == 1, "write PEM");
}

}  // namespace

Certificate make_certificate(const std::filesystem::path& folder, const std::string& host) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(key != nullptr, "key");
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago until a day from now, so a small clock difference doesn't reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  // Issuer and subject are the same name, and the certificate is signed with its own key, so a
  // client has to be given this certificate as its trust root.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients match the host against this entry: "localhost" becomes "DNS:localhost".
  const std::string san = "DNS:" + host;
  for (const auto& [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, san},
                                   {NID_basic_constraints, "critical,CA:TRUE"},
                                   {NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Signing comes after every field and extension is set, because the signature covers them; it
  // returns the signature's length, hence the test for more than zero.
  check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
  Certificate out{folder / "cert.pem", folder / "key.pem"};
  write_pem(out.cert, [&](FILE* f) { return PEM_write_X509(f, cert); });
  write_pem(out.key, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

TlsFront::TlsFront(const Certificate& certificate, std::uint16_t upstream_port) : upstream_(upstream_port) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(ctx != nullptr, "context");
  check(SSL_CTX_use_certificate_file(ctx, certificate.cert.c_str(), SSL_FILETYPE_PEM) == 1, "certificate");
  check(SSL_CTX_use_PrivateKey_file(ctx, certificate.key.c_str(), SSL_FILETYPE_PEM) == 1, "key");
  context_ = ctx;

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 64) == 0, "listen");
  // The port was left at zero, so the system picked a free one; getsockname reads it back.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  check(::pipe2(wake_, O_CLOEXEC) == 0, "pipe");
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: once the acceptor is joined no new thread can be added, and the descriptors
// and the context go only after the relay threads that use them have ended.
TlsFront::~TlsFront() {
  stopping_ = true;
  [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TlsFront::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake byte is never read, so the pipe stays readable and one write wakes every thread
    // that polls it.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// Unwraps one connection: client bytes go up as they are decrypted, upstream bytes come back
// encrypted, until either side closes or the front stops.
void TlsFront::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, fd);
  int up = -1;
  if (SSL_accept(ssl) == 1) {
    ++handshakes_;
    up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(upstream_);
    if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      char buf[65536];
      bool open = true;
      while (open && !stopping_) {
        pollfd fds[3] = {{fd, POLLIN, 0}, {up, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Decrypted bytes may already wait inside the SSL object, where poll can't see them. Then
        // poll is skipped, the revents stay zero, and this round only reads from the client.
        if (SSL_pending(ssl) == 0 && ::poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents != 0) break;
        if (SSL_pending(ssl) > 0 || fds[0].revents != 0) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          // A write may take only part: of 1000 bytes it takes 600, then the next round sends the
          // other 400.
          for (int done = 0; done < n;) {
            const ssize_t w = ::write(up, buf + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
              // The break leaves only the inner loop; the flag ends the outer one and skips the
              // upstream read.
              open = false;
              break;
            }
            done += static_cast<int>(w);
          }
        }
        if (open && fds[1].revents != 0) {
          const ssize_t n = ::read(up, buf, sizeof buf);
          if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
        }
      }
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
  if (up >= 0) ::close(up);
  ::close(fd);
}

}  // namespace driver_test
