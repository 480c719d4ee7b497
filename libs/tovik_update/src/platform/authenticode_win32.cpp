// Windows: WinVerifyTrust with the generic verify action, no user interface; the signer's
// subject comes from the certificate in the verification state, read before the state is closed.
#include "tovik_update/authenticode.hpp"
#include "tovik_update/win32.hpp"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace tovik_update::authenticode {

namespace fs = std::filesystem;
using base::fail;

namespace {

// Closes the verification state on every way out.
class TrustState {
 public:
  TrustState(WINTRUST_DATA& data, GUID action) : data_(data), action_(action) {}
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;
  ~TrustState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }

 private:
  WINTRUST_DATA& data_;
  GUID action_;
};

Result<Signer> verify_file(const fs::path& file) {
  std::wstring name = file.wstring();
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = name.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  TrustState state(data, action);
  if (status != ERROR_SUCCESS) return fail(win32::error_text(static_cast<DWORD>(status)));
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
  if (provider == nullptr) return fail("the signature's verification state can't be read");
  CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (signer == nullptr) return fail("the signature names no signer");
  CRYPT_PROVIDER_CERT* cert = ::WTHelperGetProvCertFromChain(signer, 0);
  if (cert == nullptr || cert->pCert == nullptr || cert->pCert->pCertInfo == nullptr) {
    return fail("the signature names no signer certificate");
  }
  const CERT_NAME_BLOB& subject = cert->pCert->pCertInfo->Subject;
  auto parsed = signer_from_der_name(
      std::string_view(reinterpret_cast<const char*>(subject.pbData), static_cast<std::size_t>(subject.cbData)));
  if (!parsed) return fail("the signer certificate has no readable subject");
  return *parsed;
}

}  // namespace

// The machine's trust settings decide; a trust store file has no meaning here.
Verifier system_verifier(fs::path /*trust_file*/) { return verify_file; }

}  // namespace tovik_update::authenticode
