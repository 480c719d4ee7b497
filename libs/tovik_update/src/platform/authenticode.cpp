#include "tovik_update/authenticode.hpp"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "base/files.hpp"
#include "tovik_update/sha256.hpp"
#include "base/ascii.hpp"

namespace tovik_update::authenticode {

namespace fs = std::filesystem;
using base::fail;

namespace {

#ifdef ZL_TEST_TRUST_LIST
constexpr bool TRUST_LIST_BUILD = true;
#else
constexpr bool TRUST_LIST_BUILD = false;
#endif

#ifdef ZL_AUTHENTICODE_TRUST_FILE
constexpr std::string_view CONFIGURED_TRUST_FILE = ZL_AUTHENTICODE_TRUST_FILE;
#else
constexpr std::string_view CONFIGURED_TRUST_FILE = "/etc/ssl/certs/ca-certificates.crt";
#endif

// The one entry of `nid` in the name; several entries or bad text give none of a Signer.
bool entry(const X509_NAME* name, int nid, std::optional<std::string>& out) {
  int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return true;
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return false;
  out = std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return true;
}

Result<std::string> digest_of(const fs::path& path) {
  ZL_TRY(base::files::File file, base::files::File::open_read(path));
  sha256::Hasher hasher;
  char buffer[base::files::COPY_BUFFER];
  for (;;) {
    ZL_TRY(std::size_t n, file.read(buffer, sizeof buffer));
    if (n == 0) break;
    hasher.update(buffer, n);
  }
  return hasher.finish_hex();
}

}  // namespace

std::optional<Signer> signer_from_der_name(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
  if (name == nullptr) return std::nullopt;
  Signer s;
  bool ok = entry(name, NID_commonName, s.common_name) && entry(name, NID_organizationName, s.organization) &&
            entry(name, NID_organizationalUnitName, s.unit) && entry(name, NID_countryName, s.country);
  X509_NAME_free(name);
  if (!ok) return std::nullopt;
  return s;
}

fs::path default_trust_file() { return fs::path(std::string(CONFIGURED_TRUST_FILE)); }

Verifier listed_verifier(fs::path list_file) {
  return [list_file = std::move(list_file)](const fs::path& path) -> Result<Signer> {
    std::ifstream in(list_file);
    std::set<std::string> digests;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) digests.insert(base::ascii::to_lower(line));
    }
    ZL_TRY(std::string digest, digest_of(path));
    if (digests.count(digest) == 0) return fail("the file is not on the test list of signed files");
    return TEST_LIST_SIGNER;
  };
}

Verifier default_verifier() {
  if constexpr (TRUST_LIST_BUILD) {
    const char* list = std::getenv(std::string(TRUSTED_FILES_VARIABLE).c_str());
    return listed_verifier(list == nullptr ? fs::path() : fs::path(list));
  }
  return system_verifier(default_trust_file());
}

}  // namespace tovik_update::authenticode
