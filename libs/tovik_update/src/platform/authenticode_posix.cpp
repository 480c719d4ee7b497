// Linux: osslsigncode checks the PE or MSI signature against the trust store and writes the
// signature out as DER PKCS#7; OpenSSL names the signer. Only exit codes and the DER are read.
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>

#include "tovik_update/authenticode.hpp"
#include "base/files.hpp"
#include "tovik_update/process.hpp"

namespace tovik_update::authenticode {

namespace fs = std::filesystem;
using base::fail;

namespace {

#ifdef ZL_OSSLSIGNCODE
constexpr std::string_view OSSLSIGNCODE = ZL_OSSLSIGNCODE;
#else
constexpr std::string_view OSSLSIGNCODE = "osslsigncode";
#endif

// Bounds the DER read back; real signatures are a few kilobytes.
constexpr std::uint64_t MAX_SIGNATURE = 1024 * 1024;

Result<int> osslsigncode(std::vector<std::string> args) {
  process::ProcessCommand command{fs::path(std::string(OSSLSIGNCODE))};
  for (auto& a : args) command.arg(std::move(a));
  return process::run_to_exit(command);
}

// A private temporary folder, removed at scope end.
class Scratch {
 public:
  static Result<Scratch> make() {
    std::string tmpl = (fs::temp_directory_path() / "zl-authenticode-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return fail("couldn't make a temporary folder for the signature check");
    return Scratch(fs::path(tmpl));
  }
  Scratch(Scratch&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Scratch& operator=(Scratch&&) = delete;
  ~Scratch() {
    if (!path_.empty()) (void)base::files::remove_tree(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit Scratch(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

Result<std::string> read_small(const fs::path& path) {
  ZL_TRY(base::files::File file, base::files::File::open_read(path));
  ZL_TRY(std::uint64_t size, file.size());
  if (size > MAX_SIGNATURE) return fail("the signature is too large");
  std::string out(static_cast<std::size_t>(size), '\0');
  std::size_t at = 0;
  while (at < out.size()) {
    ZL_TRY(std::size_t n, file.read(out.data() + at, out.size() - at));
    if (n == 0) break;
    at += n;
  }
  out.resize(at);
  return out;
}

Result<Signer> signer_of(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), PKCS7_free);
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return fail("the signature is not PKCS#7 signed data");
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (signers == nullptr || sk_X509_num(signers) != 1) {
    sk_X509_free(signers);
    return fail("the signature does not name one signer certificate");
  }
  X509* cert = sk_X509_value(signers, 0);
  unsigned char* name = nullptr;
  int n = i2d_X509_NAME(X509_get_subject_name(cert), &name);
  sk_X509_free(signers);
  if (n <= 0) return fail("the signer certificate has no readable subject");
  std::string bytes(reinterpret_cast<const char*>(name), static_cast<std::size_t>(n));
  OPENSSL_free(name);
  auto signer = signer_from_der_name(bytes);
  if (!signer) return fail("the signer certificate has no readable subject");
  return *signer;
}

}  // namespace

Verifier system_verifier(fs::path trust_file) {
  return [trust_file = std::move(trust_file)](const fs::path& file) -> Result<Signer> {
    // The file must be there and readable before its absence of a signature means anything.
    { ZL_TRY(base::files::File probe, base::files::File::open_read(file)); }
    ZL_TRY(Scratch scratch, Scratch::make());
    const fs::path der = scratch.path() / "signature.der";
    ZL_TRY(int extracted, osslsigncode({"extract-signature", "-in", file.string(), "-out", der.string()}));
    if (extracted != 0) return fail("no Authenticode signature");
    // Only the primary signature counts, as on Windows: without "-index 0" osslsigncode passes a
    // file when any nested signature verifies, while the signer named is the primary one's.
    ZL_TRY(int verified, osslsigncode({"verify", "-in", file.string(), "-CAfile", trust_file.string(), "-ignore-cdp",
                                       "-index", "0"}));
    if (verified != 0) return fail("the Authenticode signature doesn't verify against the trusted certificates");
    ZL_TRY(std::string bytes, read_small(der));
    return signer_of(bytes);
  };
}

}  // namespace tovik_update::authenticode
