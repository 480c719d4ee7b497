/*
 * Runs the signature verifier on executables and installer packages signed during the test, then
 * checks the two decisions built on it: whether a candidate has the same signer as a reference
 * copy, and whether a given file needs a signature at all. Certificates are made once for the
 * suite in the shared signing kit, whose trusted CA is handed to the verifier. Signed files are
 * made per test in a folder of its own, so one test can damage a file without affecting the next.
 */
#include "tovik_update/signer.hpp"

#include <gtest/gtest.h>

#include "launcher_app.hpp"
#include "signing.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using tovik_update::authenticode::Signer;
namespace su = tovik_update::self_update;


constexpr const char* PUBLISHER = "/C=US/O=Dovrane LLC/OU=Apps/CN=Dovrane LLC";

class SignerTest : public ::testing::Test {
 protected:
  // Runs before the first test, so each tag used below already has its key and certificate when
  // signed_exe asks for it.
  static void SetUpTestSuite() {
    auto& kit = signing::Kit::get();
    kit.cert("publisher", PUBLISHER);
    // Same subject but a new key, so a match with "publisher" must come from the subject and not
    // from the key.
    kit.cert("publisher-again", PUBLISHER);
    kit.cert("other-unit", "/C=US/O=Dovrane LLC/OU=Games/CN=Dovrane LLC");
    kit.cert("no-country-a", "/O=Dovrane LLC/CN=Dovrane LLC");
    kit.cert("no-country-b", "/O=Dovrane LLC/CN=Dovrane LLC");
    // The subject equals the publisher's, so only the issuer can be the reason for a refusal.
    kit.cert("untrusted", PUBLISHER, false);
    kit.cert("other-company", "/C=US/O=Other Company/CN=Other Company");
  }
  signing::Kit& kit = signing::Kit::get();
  testsupport::TempDir dir{"zl-signer"};
  // Members are initialized in the order they are declared, so kit has to stay above this line.
  tovik_update::authenticode::Verifier verify = tovik_update::authenticode::system_verifier(kit.trust());

  // Signs on first use and then returns the same file within a test. The name is always the tag
  // plus ".exe", which the tables rely on when they build the expected messages.
  fs::path signed_exe(const std::string& tag) {
    const fs::path out = dir / (tag + ".exe");
    return fs::exists(out) ? out : kit.sign(kit.exe(), tag, out);
  }
};

TEST_F(SignerTest, VerifierReadsTheSubjectOfSignedExecutablesAndPackages) {
  const Signer publisher{"Dovrane LLC", "Dovrane LLC", "Apps", "US"};
  auto exe = verify(signed_exe("publisher"));
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(*exe, publisher);
  auto msi = verify(kit.sign(kit.msi(), "publisher", dir / "p.msi"));
  ASSERT_TRUE(msi) << msi.error();
  EXPECT_EQ(*msi, publisher);
  // Subject parts that are absent come back as nullopt, not as empty strings.
  auto bare = verify(signed_exe("no-country-a"));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, (Signer{"Dovrane LLC", "Dovrane LLC", std::nullopt, std::nullopt}));
}

TEST_F(SignerTest, VerifierRefusesWhatDoesNotVerify) {
  // An ELF program, an unsigned PE, an untrusted issuer, a signed file changed afterwards.
  fs::path tampered = signed_exe("publisher");
  {
    std::string bytes = testsupport::read_file(tampered);
    // XOR with a nonzero mask changes the byte whatever it was, and the file keeps its length.
    bytes[600] = static_cast<char>(bytes[600] ^ 0x55);
    testsupport::write_file(tampered, bytes);
  }
  for (const fs::path& file : {fs::path("/proc/self/exe"), kit.exe(), signed_exe("untrusted"), tampered}) {
    // canonical turns the /proc link into the real path of this test program before it is
    // verified.
    EXPECT_FALSE(verify(fs::canonical(file))) << file;
  }
  auto missing = verify(dir / "missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("No such file"), std::string::npos) << missing.error();
}

TEST_F(SignerTest, OnlyThePrimarySignatureCounts) {
  // A nested signature must neither lend its trust to the primary one nor its subject to the file.
  const fs::path reference = signed_exe("publisher");
  // Executables and packages store their signatures differently, so both are tried.
  for (const auto& [plain, ext] : {std::pair{kit.exe(), ".exe"}, std::pair{kit.msi(), ".msi"}}) {
    // The nested signature is made by a trusted certificate, yet the file must still be refused
    // because its primary signer is not trusted.
    const fs::path fake_primary =
        kit.nest(kit.sign(plain, "untrusted", dir / (std::string("u1") + ext)), "other-company",
                 dir / (std::string("untrusted-primary") + ext));
    auto fake = verify(fake_primary);
    EXPECT_FALSE(fake) << fake_primary << " named " << (fake ? fake->organization.value_or("") : "");
    EXPECT_FALSE(su::signed_like(APP, reference, fake_primary, verify)) << fake_primary;

    // The reverse case: both signatures are trusted and the nested one is the publisher's. The
    // reported signer is still Other Company, so the comparison fails.
    const fs::path other_primary = kit.nest(kit.sign(plain, "other-company", dir / (std::string("o1") + ext)),
                                            "publisher", dir / (std::string("other-primary") + ext));
    auto other = verify(other_primary);
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(other->organization, "Other Company");
    auto r = su::signed_like(APP, reference, other_primary, verify);
    // Success is mapped to an empty string, so one comparison covers both the outcome and the
    // message.
    EXPECT_EQ(r ? std::string() : r.error().text(), su::text::other_publisher(other_primary, "Zelvanor Launcher"));
  }
}

TEST_F(SignerTest, SignedLikeTable) {
  const fs::path reference = signed_exe("publisher");
  const fs::path unsigned_exe = dir / "unsigned.exe";
  fs::copy_file(kit.exe(), unsigned_exe);
  // The whole subject is compared. A part missing on both sides counts as equal, as with the two
  // no-country certificates, but one missing on a single side or a different unit is a mismatch.
  // An unsigned reference fails even when the candidate is properly signed.
  struct Case {
    fs::path reference, candidate;
    std::string expected;  // empty: passes
  } cases[] = {
      {reference, signed_exe("publisher-again"), ""},
      {signed_exe("no-country-a"), signed_exe("no-country-b"), ""},
      {reference, signed_exe("other-unit"), su::text::other_publisher(dir / "other-unit.exe", "Zelvanor Launcher")},
      {reference, signed_exe("no-country-a"), su::text::other_publisher(dir / "no-country-a.exe", "Zelvanor Launcher")},
      {reference, unsigned_exe, su::text::candidate_unsigned(unsigned_exe, "no Authenticode signature")},
      {unsigned_exe, reference, su::text::reference_unsigned("Zelvanor Launcher", "no Authenticode signature")},
  };
  for (const auto& c : cases) {
    auto r = su::signed_like(APP, c.reference, c.candidate, verify);
    EXPECT_EQ(r ? std::string() : r.error().text(), c.expected) << c.candidate;
  }
  // The table builds its expectations with these same functions, so the wording itself is pinned
  // down here.
  EXPECT_EQ(su::text::other_publisher("/x/a.exe", "Zelvanor Launcher"),
            "/x/a.exe isn't signed by Zelvanor Launcher's publisher");
  EXPECT_EQ(su::text::reference_unsigned("Zelvanor Launcher", "r"),
            "this copy of Zelvanor Launcher isn't signed (r), so it doesn't install updates");
}

TEST_F(SignerTest, FileCheckTable) {
  const fs::path reference = signed_exe("publisher");
  // The returned check keeps the reference and the name of the main executable. A file with that
  // name needs a signature whatever its content, while others need one only if they start with
  // "MZ".
  auto check = su::file_check(APP, reference, "zelvanor-launcher", verify);
  const fs::path text = dir.write("notes.txt", "plain text");
  // One byte is too short to hold "MZ", so the file counts as plain data and passes.
  const fs::path short_file = dir.write("one", "M");
  const fs::path exe_not_mz = dir.write("sub/zelvanor-launcher", "#!/bin/sh\n");
  const fs::path mz_unsigned = dir / "helper.dll";
  fs::copy_file(kit.exe(), mz_unsigned);
  const fs::path mz_signed = signed_exe("publisher-again");
  const fs::path unreadable = dir / "folder-not-file";
  // A folder can't be read as a file, and the check fails instead of treating it as plain data.
  fs::create_directory(unreadable);
  struct Case {
    fs::path file;
    bool passes;
  } cases[] = {
      {text, true}, {short_file, true}, {mz_signed, true}, {mz_unsigned, false}, {exe_not_mz, false},
      {unreadable, false}, {dir / "missing", false},
  };
  for (const auto& c : cases) {
    auto r = check(c.file);
    EXPECT_EQ(static_cast<bool>(r), c.passes) << c.file << (r ? "" : ": " + r.error().text());
  }
  auto r = check(dir / "missing");
  ASSERT_FALSE(r);
  // The message has to name the file, since the caller may be checking many.
  EXPECT_NE(r.error().text().find((dir / "missing").string()), std::string::npos) << r.error();
}

}  // namespace
