// WinVerifyTrust through the signature member, with files signed by a test CA.
#include "tovik_update/authenticode.hpp"

#include <gtest/gtest.h>

// After the project headers: windows.h defines macros that they name.
#include "windows_support_win32.hpp"

#include <wincrypt.h>

#include <fstream>
#include <iterator>

#include "zl_paths.hpp"

namespace fs = std::filesystem;
namespace authenticode = tovik_update::authenticode;

namespace {

const fs::path SIGNING = fs::path(WIN64_FIXTURES) / "signing";

// Puts the test CA into the machine's root store or takes it out.
void set_test_root(bool present) {
  std::ifstream in(SIGNING / "ca.der", std::ios::binary);
  const std::string der{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(der.empty());
  HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  ASSERT_NE(root, nullptr);
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 &added));
  if (!present) ASSERT_TRUE(::CertDeleteCertificateFromStore(added));  // frees the context
  else ::CertFreeCertificateContext(added);
  ::CertCloseStore(root, 0);
}

// Documented WinVerifyTrust behaviour, which Wine follows: no signature or a changed file fail.
TEST(WindowsAuthenticode, UnsignedAndTamperedFilesFail) {
  const auto verify = authenticode::system_verifier({});
  for (const fs::path& file : {fs::path(WIN64_FIXTURES) / "orvo-1.1.0.exe", SIGNING / "tampered.exe"}) {
    auto signer = verify(file);
    EXPECT_FALSE(signer) << file.string();
    if (!signer) std::printf("WinVerifyTrust on %s: %s\n", file.filename().string().c_str(), signer.error().text().c_str());
  }
}

// Windows rejects a chain that ends at a root it does not trust (CERT_E_UNTRUSTEDROOT). Wine 8's
// WinVerifyTrust accepts it, so that case is skipped on Wine; the Linux verifier's suites prove it.
TEST(WindowsAuthenticode, UntrustedRootFailsSkippedOnWineWhichAcceptsIt) {
  set_test_root(false);
  auto signer = authenticode::system_verifier({})(SIGNING / "signed.exe");
  if (signer && win64_test::on_wine()) GTEST_SKIP() << "Wine's WinVerifyTrust accepted a signature by an untrusted root";
  EXPECT_FALSE(signer);
}

// With the test CA in the machine's root store, the signed file passes and a changed copy still fails.
TEST(WindowsAuthenticode, TrustedRootPassesTheSignedFileOnly) {
  set_test_root(true);
  const auto verify = authenticode::system_verifier({});
  auto signer = verify(SIGNING / "signed.exe");
  auto tampered = verify(SIGNING / "tampered.exe");
  set_test_root(false);
  ASSERT_TRUE(signer) << signer.error();
  // The subject of sign_fixtures.sh's leaf, read by the reader the Linux verifier uses too.
  EXPECT_EQ(*signer, (authenticode::Signer{"Dovrane LLC", "Dovrane LLC", "Release", "US"}));
  EXPECT_FALSE(tampered) << "a changed file passed";
}

}  // namespace
