/*
 * Pins the text that carries a downgrade through PowerShell and the reading of the number that
 * comes back. `md::script` writes the inner batch, `batch::encoded` turns it into the form that
 * `batch::outer_script` hands to an elevated PowerShell, and `md::ended` unpacks the resulting
 * exit code. The layout has two writers that must agree: the PowerShell functions inside the
 * script and the C++ reader, so a change to one breaks the golden text or the table here. The
 * remaining tests cover the inputs, namely paths, quoting and the digest check on a package before
 * it is used.
 */
#include "zelvanor_launcher_native/downgrade.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "tovik_update/install.hpp"
#include "tovik_update/sha256.hpp"

namespace fs = std::filesystem;
namespace batch = zelvanor_launcher_native::install::msi_batch;
namespace md = zelvanor_launcher_native::install::msi_downgrade;
using base::fail;

namespace {

// Base64 of UTF-16LE back to UTF-8 (what PowerShell's -EncodedCommand reads).
std::string decode(const std::string& base64) {
  // Base64 turns 4 characters into 3 bytes, and EVP_DecodeBlock writes whole groups, so the buffer
  // has to hold the padded size.
  std::string bytes(base64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  EXPECT_GE(n, 0);
  std::size_t len = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so each '=' takes one byte off. "QQA="
  // decodes to 3, less one is 2: the bytes 41 00, which make the single unit 'A'.
  for (std::size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) --len;
  std::u16string units;
  for (std::size_t i = 0; i + 1 < len; i += 2) {
    // Low byte first: 18 20 becomes 0x2018. The casts to unsigned char matter where char is
    // signed, since a byte such as 0x98 would otherwise set the upper bits of the unit.
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // Joins a surrogate pair and skips its second half: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A high surrogate in last place has no partner and stays as it is.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes for the rest of the 16-bit range: 0x2018 becomes E2 80 98.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// Two products are removed so that the loop matters: a failed first removal ends as step 1 with
// nothing changed, while a failed second one finds $removed at 1 and has to put the current
// version back, ending as step 4 or 5. A failed install of the older package ends as step 2 or 3.
TEST(DowngradeBatch, GoldenScript) {
  // The apostrophe in the user name is the hard part: in a single-quoted PowerShell literal it
  // must be doubled, or the literal would end in the middle of the path.
  const std::string install = "/i \"C:\\Users\\o'neil\\Downloads\\orvo-1.1.0-windows-x64.msi\" /passive /norestart "
                              "/l*v \"C:\\Users\\o'neil\\Downloads\\orvo-1.1.0-windows-x64.log\" ALLUSERS=1";
  const std::string restore = "/i \"C:\\Users\\o'neil\\Downloads\\orvo-1.2.0-windows-x64.msi\" /passive /norestart "
                              "/l*v \"C:\\Users\\o'neil\\Downloads\\orvo-1.2.0-windows-x64.log\" "
                              "INSTALLFOLDER=\"D:\\Apps\\Orvo\" ALLUSERS=1";
  const std::string script = md::script("C:\\Windows\\System32\\msiexec.exe",
                                        {"/x {11111111-2222-3333-4444-555555555555} /passive /norestart",
                                         "/x {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} /passive /norestart"},
                                        install, restore);
  // The put-back command occurs twice in the script, once inside the removal loop and once after
  // the failed install, and must be the same text in both.
  const std::string back =
      "'/i \"C:\\Users\\o''neil\\Downloads\\orvo-1.2.0-windows-x64.msi\" /passive /norestart /l*v "
      "\"C:\\Users\\o''neil\\Downloads\\orvo-1.2.0-windows-x64.log\" INSTALLFOLDER=\"D:\\Apps\\Orvo\" ALLUSERS=1'";
  // Code squeezes a value into 12 bits: negative ones and those above 4094 become 4095, so they
  // can't spill into the neighbouring field. 536870912 is 0x20000000, the marker bit that keeps a
  // batch result apart from plain exit codes.
  EXPECT_EQ(script,
            "$ErrorActionPreference = 'Stop'\n"
            "$ProgressPreference = 'SilentlyContinue'\n"
            "$program = 'C:\\Windows\\System32\\msiexec.exe'\n"
            "function Run([string]$arguments) { (Start-Process -FilePath $program -ArgumentList $arguments -Wait "
            "-PassThru).ExitCode }\n"
            "function Fine([int]$code) { $code -eq 0 -or $code -eq 3010 -or $code -eq 1641 }\n"
            "function Code([int]$code) { if ($code -lt 0 -or $code -gt 4094) { 4095 } else { $code } }\n"
            "function Ended([int]$step, [int]$first, [int]$second) { 536870912 -bor ($step -shl 24) -bor ((Code "
            "$first) -shl 12) -bor (Code $second) }\n"
            "$removed = 0\n"
            "foreach ($arguments in @('/x {11111111-2222-3333-4444-555555555555} /passive "
            "/norestart','/x {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} /passive /norestart')) {\n"
            "  $code = Run $arguments\n"
            "  if (-not (Fine $code)) {\n"
            "    if ($removed -eq 0) { exit (Ended 1 $code 0) }\n"
            "    $back = Run " + back + "\n"
            "    if (Fine $back) { exit (Ended 4 $code 0) }\n"
            "    exit (Ended 5 $code $back)\n"
            "  }\n"
            "  $removed++\n"
            "}\n"
            "$code = Run '/i \"C:\\Users\\o''neil\\Downloads\\orvo-1.1.0-windows-x64.msi\" /passive /norestart /l*v "
            "\"C:\\Users\\o''neil\\Downloads\\orvo-1.1.0-windows-x64.log\" ALLUSERS=1'\n"
            "if (Fine $code) { exit 0 }\n"
            "$back = Run " + back + "\n"
            "if (Fine $back) { exit (Ended 2 $code 0) }\n"
            "exit (Ended 3 $code $back)\n");
  // Ties the encoder to the readable text: what PowerShell decodes must be the script itself, byte
  // for byte.
  EXPECT_EQ(decode(batch::encoded(script)), script);
}

TEST(DowngradeBatch, OuterCommandAndEncoding) {
  // Eight characters make 16 bytes, one more than five groups of three, hence the two '=' at the
  // end.
  EXPECT_EQ(batch::encoded("Get-Date"), "RwBlAHQALQBEAGEAdABlAA==");
  EXPECT_EQ(batch::encoded(""), "");
  // One character of each UTF-8 length, 3, 4, 1 and 2 bytes, so that each branch of decode is
  // used, the surrogate pair included.
  const std::string wide = "\xe2\x80\x98\xf0\x9f\x98\x80 \xc3\xa9";  // ‘😀 é
  EXPECT_EQ(decode(batch::encoded(wide)), wide);
  // The catch block walks the inner exceptions because PowerShell wraps the Win32 error. Code 1223
  // means the prompt was declined; other failures to start exit with 536870913, which `md::ended`
  // reads as CouldNotStart.
  EXPECT_EQ(batch::outer_script("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "QQA="),
            "try { $elevated = Start-Process -FilePath "
            "'C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe' -Verb RunAs -WindowStyle Hidden -Wait "
            "-PassThru -ArgumentList '-NoProfile','-NonInteractive','-EncodedCommand','QQA='; exit "
            "$elevated.ExitCode } catch { $e = $_.Exception; while ($e) { if ($e -is "
            "[System.ComponentModel.Win32Exception] -and $e.NativeErrorCode -eq 1223) { exit 1223 }; $e = "
            "$e.InnerException }; exit 536870913 }");
}

// `quoted` doubles single quotes for PowerShell and leaves the double quote U+201C alone. `text`
// only decides whether a path may be used and changes nothing in it.
TEST(DowngradeBatch, QuotingAndPathTexts) {
  EXPECT_EQ(batch::quoted(""), "''");
  EXPECT_EQ(batch::quoted("C:\\o'neil"), "'C:\\o''neil'");
  // U+2018..U+201B are quotes to PowerShell as well.
  EXPECT_EQ(batch::quoted("a\xe2\x80\x98" "b\xe2\x80\x9b" "c\xe2\x80\x9c"), "'a\xe2\x80\x98\xe2\x80\x98" "b\xe2\x80\x9b\xe2\x80\x9b" "c\xe2\x80\x9c'");

  EXPECT_EQ(batch::text("C:\\Users\\o'neil\\\xe2\x80\x98x.msi"), "C:\\Users\\o'neil\\\xe2\x80\x98x.msi");
  // Paths stand between double quotes in the msiexec arguments, so a double quote inside one would
  // end it early.
  EXPECT_EQ(batch::text("C:\\a\"b.msi"), fail("couldn't use C:\\a\"b.msi: the path contains invalid characters"));
  EXPECT_EQ(batch::text("C:\\a\nb.msi"), fail("couldn't use C:\\a\nb.msi: the path contains invalid characters"));
  // C2 9F is U+009F, a control character beyond ASCII, so a check of the bytes below 0x20 alone
  // would miss it.
  EXPECT_EQ(batch::text("C:\\a\xc2\x9f.msi"), fail("couldn't use C:\\a\xc2\x9f.msi: the path contains invalid characters"));
  // A lone FF is not valid UTF-8, so this message leaves the path out instead of printing it.
  EXPECT_EQ(batch::text(fs::path("C:\\a\xff.msi")), fail("unusual characters in a path"));
}

TEST(DowngradeBatch, ExitCodeLayout) {
  using K = md::Ended::Kind;
  // The same layout as Ended in the script: marker bit, step from bit 24, first code from bit 12,
  // second code in the low 12 bits. packed(3, 4095, 1618) is 0x23FFF652.
  const auto packed = [](int step, int first, int second) {
    return static_cast<std::int32_t>(0x20000000u | (static_cast<unsigned>(step) << 24) |
                                     (static_cast<unsigned>(first) << 12) | static_cast<unsigned>(second));
  };
  struct Case {
    std::int32_t code;
    md::Ended expected;
  };
  // Only steps 1 to 5 decode. 536870913 would unpack to step 0, so it needs its own kind, and
  // 0x31000000 carries an extra high bit that rules it out although its step bits say 1. The raw
  // code is kept in the last field of each row.
  const Case cases[] = {
      {0, {K::Success, 0, 0, 0, 0}},
      {1223, {K::Refused, 0, 0, 0, 1223}},
      {536870913, {K::CouldNotStart, 0, 0, 0, 536870913}},
      {packed(1, 1603, 0), {K::Step, 1, 1603, 0, packed(1, 1603, 0)}},
      {packed(2, 1603, 0), {K::Step, 2, 1603, 0, packed(2, 1603, 0)}},
      {packed(3, 4095, 1618), {K::Step, 3, 4095, 1618, packed(3, 4095, 1618)}},
      {packed(4, 1602, 0), {K::Step, 4, 1602, 0, packed(4, 1602, 0)}},
      {packed(5, 1603, 4095), {K::Step, 5, 1603, 4095, packed(5, 1603, 4095)}},
      {1, {K::Unexpected, 0, 0, 0, 1}},
      {-1, {K::Unexpected, 0, 0, 0, -1}},
      {packed(0, 1603, 0), {K::Unexpected, 0, 0, 0, packed(0, 1603, 0)}},
      {packed(6, 1603, 0), {K::Unexpected, 0, 0, 0, packed(6, 1603, 0)}},
      {static_cast<std::int32_t>(0x31000000), {K::Unexpected, 0, 0, 0, 0x31000000}},
  };
  for (const auto& c : cases) EXPECT_EQ(md::ended(c.code), c.expected) << c.code;
  // 536870912 + step 2 + first 1603: the worked example of the outcome code.
  EXPECT_EQ(packed(2, 1603, 0), 536870912 + (2 << 24) + (1603 << 12));

  // The cancellation error gets its own sentence, whereas a plain error with similar words is
  // passed through unchanged.
  EXPECT_EQ(md::reason(tovik_update::install::cancelled().value()), "permission wasn't given");
  EXPECT_EQ(md::reason("cancelled"), "cancelled");  // the wording alone decides nothing
  EXPECT_EQ(md::reason("the Windows Installer stopped with error 1603"), "the Windows Installer stopped with error 1603");
}

TEST(DowngradeBatch, AHeldPackageIsTheCheckedOne) {
  testsupport::TempDir dir;
  const fs::path package = dir.write("orvo.msi", "package bytes");
  tovik_update::sha256::Hasher h;
  h.update(std::string_view("package bytes"));
  const std::string digest = h.finish_hex();
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_TRUE(batch::hold(package, digest));
  // Case and surrounding white space in the expected digest don't count, so a digest copied from a
  // checksum list still matches.
  EXPECT_TRUE(batch::hold(package, " " + upper + "\n"));
  // A digest one digit short is treated as a mismatch, with the same message as a changed file.
  EXPECT_EQ(batch::hold(package, digest.substr(1)).error().text(),
            package.string() + " changed after it was checked, so it wasn't installed. Try again.");
  // The results of the earlier calls were temporaries and are gone by now, so no hold from them is
  // left when the file is rewritten.
  testsupport::write_file(package, "tampered bytes");
  EXPECT_EQ(batch::hold(package, digest).error().text(),
            package.string() + " changed after it was checked, so it wasn't installed. Try again.");
  auto missing = batch::hold(dir / "gone.msi", digest);
  ASSERT_FALSE(missing);
  // rfind with position 0 is a starts-with test; the system's own reason follows in the
  // parentheses and differs between platforms.
  EXPECT_EQ(missing.error().text().rfind("couldn't keep the checked package " + (dir / "gone.msi").string() +
                                      " safe until it is installed (",
                                  0),
            0u)
      << missing.error();
  // A folder gets past the opening step and fails at reading, so its message differs from the one
  // for a missing file.
  auto folder = batch::hold(dir.path(), digest);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text().rfind("couldn't read " + dir.path().string() + " (", 0), 0u) << folder.error();
}
