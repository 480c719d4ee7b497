/*
 * Decodes a PEM file to DER bytes and adds them to the computer's ROOT store. The first step that
 * fails ends the work with a text naming the file or the Windows error code.
 */
#include "root_store.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace https_probe {

base::Status trust_root(const std::filesystem::path& pem) {
  std::ifstream in(pem, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return base::fail("couldn't read " + pem.string());
  // The call without a buffer only yields the size; the second one fills the vector.
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return base::fail("no PEM certificate in " + pem.string());
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr))
    return base::fail("no PEM certificate in " + pem.string());
  // The local machine's store serves all its users, and writing to it needs administrator rights.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (!store) return base::fail("couldn't open the root store (" + std::to_string(GetLastError()) + ")");
  // Replacing an existing entry lets a repeated run with the same certificate succeed.
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  // Read before the store is closed, since that call may change the last error.
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) return base::fail("couldn't add the certificate (" + std::to_string(error) + ")");
  return {};
}

}  // namespace https_probe
