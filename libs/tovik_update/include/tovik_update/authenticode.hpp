#pragma once
// Authenticode: checks the embedded signature of a Windows executable or Windows Installer
// package and names who signed it.
//
// Windows: WinVerifyTrust with the generic verify action and no user interface; the signer is
// the subject of the certificate that signed the file (authenticode_win32.cpp).
// Linux: the signature of a PE or MSI file is checked with osslsigncode against a trust store
// file (a build setting, the system's certificate bundle unless set) and taken out as PKCS#7;
// OpenSSL takes the signer certificate out (authenticode_posix.cpp). Only the primary signature
// is verified and named; nested signatures count for nothing. Only osslsigncode's exit codes and
// the DER it writes are used, never its messages.
// Both systems read the subject's names with one shared reader (signer_name.cpp): the
// CryptoAPI's name functions and OpenSSL's disagree on some certificates.
//
// A build with ZL_TEST_TRUST_LIST (tests only, never shipped) uses in place of the system check
// a verifier that trusts exactly the files whose SHA-256 digests are listed, one per line, in the
// file named by ZL_TEST_TRUSTED_FILES, with the signer `TEST_LIST_SIGNER`.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik_update::authenticode {

using base::Result;

// The subject of a signing certificate: X.500 attributes 2.5.4.3, 2.5.4.10, 2.5.4.11, 2.5.4.6.
struct Signer {
  std::optional<std::string> common_name;
  std::optional<std::string> organization;
  std::optional<std::string> unit;
  std::optional<std::string> country;

  bool operator==(const Signer&) const = default;
};

// Verifies one file's signature and gives its signer, or the verifier's error text.
using Verifier = std::function<Result<Signer>(const std::filesystem::path&)>;

// The system's verifier. On Linux it checks against `trust_file` (a PEM bundle); Windows uses
// the machine's own trust settings and ignores it.
Verifier system_verifier(std::filesystem::path trust_file);
// The trust store this build was configured with.
std::filesystem::path default_trust_file();
// The verifier the program uses: the system's with the configured trust store, or in a
// ZL_TEST_TRUST_LIST build the listed-files verifier.
Verifier default_verifier();

inline constexpr std::string_view TRUSTED_FILES_VARIABLE = "ZL_TEST_TRUSTED_FILES";
inline const Signer TEST_LIST_SIGNER{"Dovrane LLC", "Dovrane LLC", std::nullopt, "US"};
// The listed-files verifier (also built into ordinary builds for its own tests; only a
// ZL_TEST_TRUST_LIST build makes it the default).
Verifier listed_verifier(std::filesystem::path list_file);

// The four attributes of a DER-encoded X.509 name (signer_name.cpp, the same reader on both
// systems); none when it isn't strict DER, when one of the four is there twice or isn't text.
std::optional<Signer> signer_from_der_name(std::string_view der);

}  // namespace tovik_update::authenticode
