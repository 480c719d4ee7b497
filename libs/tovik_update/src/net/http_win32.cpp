// On Windows, certificates are checked against the Windows certificate store by Schannel.
#define SECURITY_WIN32
#include <windows.h>
#include <wincrypt.h>
#include <security.h>
#include <schannel.h>

#include "http_system.hpp"

namespace tovik_update::http::system {

bool use_system_certificate_store() { return true; }
bool schannel() { return true; }

// Schannel's own check left the revocation answers it got (CRLs, OCSP answers) in CryptoAPI's
// cache; a chain built from the cache alone shows what it couldn't get. The root is no one's to
// revoke.
bool revocation_unknown(void* context) {
  if (context == nullptr) return false;
  PCCERT_CONTEXT server = nullptr;
  if (::QueryContextAttributesW(static_cast<CtxtHandle*>(context), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) != SEC_E_OK ||
      server == nullptr) {
    return false;
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  const DWORD flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY |
                      CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
  bool unknown = false;
  if (::CertGetCertificateChain(nullptr, server, nullptr, server->hCertStore, &para, flags, nullptr, &chain) &&
      chain != nullptr) {
    unknown = (chain->TrustStatus.dwErrorStatus &
               (CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION)) != 0;
    ::CertFreeCertificateChain(chain);
  }
  ::CertFreeCertificateContext(server);
  return unknown;
}

}  // namespace tovik_update::http::system
