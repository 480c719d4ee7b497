// Test certificates made with OpenSSL, and the TLS front that relays to a plain server.
#include "testserver/tls_front.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <pthread.h>
#include <signal.h>

#include <stdexcept>
#include <utility>

#include "net.hpp"

namespace testserver {

namespace fs = std::filesystem;

// Makes a short-lived certificate authority and a server certificate signed by it, writes them as
// PEM files, and relays decrypted TLS traffic to a plain server on loopback. `TlsFront` builds its
// certificates first, because its OpenSSL context loads them back from those files. Each accepted
// connection then runs `serve`, which does the handshake, connects upstream and copies bytes both
// ways until one side ends or the listener stops. `resolve` and `url` tell a client how to reach
// the front.
std::vector<std::string> github_hosts() { return {"github.com", "api.github.com", "objects.githubusercontent.com"}; }

namespace {

// Takes the oldest error off this thread's OpenSSL queue, so call it right after the failing call.
[[noreturn]] void openssl_failed(const std::string& what) {
  char text[256] = "";
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error("OpenSSL: " + what + ": " + text);
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key make_key() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  if (!key) openssl_failed("key");
  return key;
}

// Signed by `issuer` with `issuer_key`; self-signed when there is no issuer.
Cert make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                      const std::vector<std::pair<int, std::string>>& extensions) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) openssl_failed("certificate");
  X509* x = cert.get();
  // Versions count from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(x, 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) openssl_failed("serial");
  // Clears the top bit, so a first byte of 0xFF becomes 0x7F and the serial encodes as a positive
  // number without an extra leading byte.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // Offsets are seconds from now: valid from an hour ago, which tolerates a slow clock, until two
  // days ahead.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400);
  X509_set_pubkey(x, key);
  // Points into the certificate, which keeps ownership; `add` edits the subject in place.
  X509_NAME* name = X509_get_subject_name(x);
  auto add = [&](const char* field, const std::string& value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                               -1, 0);
  };
  add("O", "Zelvanor Launcher tests");
  add("CN", common_name);
  // Copies the name, so a self-signed certificate needs its subject filled in before this.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Extensions are computed from these two certificates: "hash" digests the subject's public key,
  // and "keyid" copies the issuer's key identifier. The public key must therefore be set already,
  // and the CA must carry an identifier.
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) openssl_failed("extension " + value);
    X509_add_ext(x, ext, -1);
    // `X509_add_ext` stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field set above.
  if (X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) <= 0) openssl_failed("sign");
  return cert;
}

// Writes the certificate when there is one, otherwise the private key, unencrypted.
void write_pem(const fs::path& file, X509* cert, EVP_PKEY* key) {
  BIO* bio = BIO_new_file(file.string().c_str(), "w");
  if (!bio) openssl_failed("open " + file.string());
  const bool ok = cert ? PEM_write_bio_X509(bio, cert) == 1
                       : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(bio);
  if (!ok) openssl_failed("write " + file.string());
}

}  // namespace

TestCertificates::TestCertificates(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {
  // Goes at the end, so `front()` below is the caller's first host, or "localhost" for an empty
  // list.
  hosts_.push_back("localhost");
  trust_ = dir_ / "trust.pem";
  certificate_ = dir_ / "server.pem";
  key_ = dir_ / "server.key";

  Key ca_key = make_key();
  Cert ca = make_certificate(ca_key.get(), "Zelvanor Launcher test CA", nullptr, nullptr,
                             {{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,keyCertSign,cRLSign"},
                              {NID_subject_key_identifier, "hash"}});
  std::string names;
  for (const auto& h : hosts_) names += "DNS:" + h + ",";
  names += "IP:127.0.0.1";
  Key key = make_key();
  // The CA key signs this and is never written to disk; it is gone when the constructor returns.
  Cert server = make_certificate(key.get(), hosts_.front(), ca.get(), ca_key.get(),
                                 {{NID_basic_constraints, "critical,CA:FALSE"},
                                  {NID_key_usage, "critical,digitalSignature"},
                                  {NID_ext_key_usage, "serverAuth"},
                                  {NID_subject_key_identifier, "hash"},
                                  {NID_authority_key_identifier, "keyid:always"},
                                  {NID_subject_alt_name, names}});
  write_pem(trust_, ca.get(), nullptr);
  write_pem(certificate_, server.get(), nullptr);
  write_pem(key_, nullptr, key.get());
}

struct TlsFront::Context {
  SSL_CTX* ctx = nullptr;
  // Accepts null, so a failed `SSL_CTX_new` still unwinds cleanly.
  ~Context() { SSL_CTX_free(ctx); }
};

TlsFront::TlsFront(std::uint16_t upstream_port, std::vector<std::string> hosts)
    : certificates_(std::move(hosts)), upstream_(upstream_port), context_(std::make_unique<Context>()) {
  context_->ctx = SSL_CTX_new(TLS_server_method());
  if (!context_->ctx) openssl_failed("context");
  if (SSL_CTX_use_certificate_chain_file(context_->ctx, certificates_.certificate_file().string().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_->ctx, certificates_.key_file().string().c_str(), SSL_FILETYPE_PEM) != 1) {
    openssl_failed("server certificate");
  }
  listener_ = std::make_unique<Listener>([this](int fd) { serve(fd); });
}

// The listener goes first, as the last member, while the serving threads can still reach it.
TlsFront::~TlsFront() = default;

std::uint16_t TlsFront::port() const { return listener_->port(); }

std::vector<std::string> TlsFront::resolve() const {
  std::vector<std::string> out;
  for (const auto& h : certificates_.hosts()) {
    if (h != "localhost") out.push_back(h + ":443:127.0.0.1:" + std::to_string(port()));
  }
  return out;
}

// The path is appended as it is, so it must bring its own leading slash.
std::string TlsFront::url(std::string_view path) const {
  return "https://localhost:" + std::to_string(port()) + std::string(path);
}

void TlsFront::serve(int fd) {
  // OpenSSL writes with write(2): a client that hung up must give EPIPE, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  SSL* ssl = SSL_new(context_->ctx);
  int up = -1;
  // Every exit passes through here. `SSL_free` leaves the socket open, since `SSL_set_fd` does not
  // take ownership; the listener gets it back through `done`.
  auto finish = [&] {
    if (ssl) SSL_free(ssl);
    if (up >= 0) ::close(up);
    listener_->done(fd);
    // Each connection has a thread of its own: free its OpenSSL state before the thread goes.
    OPENSSL_thread_stop();
  };
  if (!ssl || SSL_set_fd(ssl, fd) != 1) return finish();
  // Blocking: the listener's shutdown of the socket ends a handshake that waits.
  if (SSL_accept(ssl) != 1) {
    ++failed_;
    ERR_clear_error();
    return finish();
  }
  // Counted before the upstream connection, so a handshake counts even when the plain server is
  // unreachable.
  ++handshakes_;
  up = net::connect_loopback(upstream_);
  if (up < 0) return finish();
  char buf[16384];
  const int wake = listener_->wake_fd();
  while (!listener_->stopping()) {
    // Bytes OpenSSL has already decrypted no longer show on the socket, so polling first could
    // wait forever on data in hand.
    bool from_client = SSL_pending(ssl) > 0;
    bool from_upstream = false;
    if (!from_client) {
      pollfd fds[3] = {{fd, POLLIN, 0}, {up, POLLIN, 0}, {wake, POLLIN, 0}};
      // No timeout: the wake descriptor is what ends an idle wait when the listener stops.
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents) break;
      // Any event counts, hang-ups and errors too; the read that follows then returns zero or less
      // and ends the loop.
      from_client = fds[0].revents != 0;
      from_upstream = fds[1].revents != 0;
    }
    if (from_client) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0 || !net::send_all(up, buf, static_cast<std::size_t>(n))) break;
    }
    if (from_upstream) {
      const auto n = ::recv(up, buf, sizeof buf, 0);
      // On a blocking socket `SSL_write` returns once the whole buffer is written, so no loop for
      // short writes is needed.
      if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
    }
  }
  // Sends our close notice without waiting for the client's; errors from a client already gone are
  // dropped next.
  SSL_shutdown(ssl);
  ERR_clear_error();
  finish();
}

}  // namespace testserver
