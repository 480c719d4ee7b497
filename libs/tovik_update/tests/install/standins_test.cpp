// The stand-in programs the install tests rely on, where no launcher code exercises them yet.
#include <openssl/evp.h>

#include <string>

#include <gtest/gtest.h>

#include "tovik_update/process.hpp"
#include "winroot/kit.hpp"

namespace process = tovik_update::process;

namespace {

std::string utf16le_base64(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  return out;
}

}  // namespace

// The elevated batch: PowerShell is asked to start itself elevated with -EncodedCommand; the
// stand-in decodes the batch, keeps it, and answers the scripted exit code (32 bits).
TEST(PowerShellStandIn, DecodesAndRecordsTheElevatedBatch) {
  winroot::Kit kit;
  const std::u16string batch = u"$ErrorActionPreference = 'Stop'\n$program = 'C:\\Windows\\System32\\msiexec.exe'\n‘x’\n";
  const std::string outer = "try { $elevated = Start-Process -FilePath 'C:\\ps.exe' -Verb RunAs -WindowStyle Hidden "
                            "-Wait -PassThru -ArgumentList '-NoProfile','-NonInteractive','-EncodedCommand','" +
                            utf16le_base64(batch) + "'; exit $elevated.ExitCode } catch { exit 536870913 }";
  auto powershell = process::windows_system_program("System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  ASSERT_TRUE(powershell);
  process::ProcessCommand command(*powershell);
  command.arg("-NoProfile").arg("-NonInteractive").arg("-Command").arg(outer);

  kit.queue("powershell.exe", {std::nullopt, std::nullopt, 1223});
  kit.queue("powershell.exe", {std::nullopt, std::nullopt, 0x20000000 | (2 << 24) | (1603 << 12)});
  EXPECT_EQ(process::run_to_exit(command), 1223);
  EXPECT_EQ(process::run_to_exit(command), 0x20000000 | (2 << 24) | (1603 << 12));
  EXPECT_EQ(process::run_to_exit(command), 0);
  const std::string expected = "$ErrorActionPreference = 'Stop'\n$program = 'C:\\Windows\\System32\\msiexec.exe'\n‘x’\n";
  EXPECT_EQ(kit.batches(), (std::vector<std::string>{expected, expected, expected}));
  // It read the line the launcher composed, not argv.
  EXPECT_NE(kit.calls().at(0).command_line.find("-EncodedCommand"), std::string::npos);

  process::ProcessCommand unknown(*powershell);
  unknown.arg("-Command").arg("Get-Process");
  EXPECT_EQ(process::run_to_exit(unknown), 1);
}
