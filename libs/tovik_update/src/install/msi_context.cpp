/*
 * Determines whether a Windows Installer product is registered for the current user, for the
 * machine or for both. probe runs a short PowerShell script that prints one context number per
 * registration, and read_probe_output feeds those numbers through scope_of into a Tally. The key
 * builders serve a registry lookup instead, and need the product code in the packed form that
 * packed_code makes. Output that isn't understood gives Unknown rather than a guess.
 */
#include "tovik_update/msi_context.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tovik_update::msi_context {

using base::fail;

std::optional<MsiScope> scope_of(int context) {
  switch (context) {
    // Managed and unmanaged registrations both belong to one user, so they share a scope.
    case static_cast<int>(Context::UserManaged):
    case static_cast<int>(Context::UserUnmanaged):
      return MsiScope::PerUser;
    case static_cast<int>(Context::Machine):
      return MsiScope::PerMachine;
    default:
      return std::nullopt;
  }
}

bool Tally::add(MsiScope scope) {
  (scope == MsiScope::PerUser ? user_ : machine_) = true;
  // False means both scopes have been seen; more input can't change the outcome, so the caller may
  // stop.
  return !(user_ && machine_);
}

ScopeLookup Tally::outcome() const {
  if (user_ && machine_) return ScopeLookup::Both{};
  if (user_) return ScopeLookup::Found{MsiScope::PerUser};
  if (machine_) return ScopeLookup::Found{MsiScope::PerMachine};
  return ScopeLookup::Unknown{};
}

// Rearranges a GUID into the form used in the installer's registry keys: upper case, the first
// three groups reversed, then each remaining pair of digits swapped.
// {12345678-abcd-ef01-2345-6789abcdef01} becomes 87654321DCBA10FE32547698BADCFE10.
std::optional<std::string> packed_code(std::string_view code) {
  if (!install::is_braced_guid(code)) return std::nullopt;
  std::string digits;
  for (char c : code) {
    if (c != '{' && c != '}' && c != '-') digits.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  std::string packed;
  for (auto [from, n] : {std::pair<std::size_t, std::size_t>{0, 8}, {8, 4}, {12, 4}}) {
    std::string part = digits.substr(from, n);
    packed.append(part.rbegin(), part.rend());
  }
  // The last two groups are handled as one run of 16 digits, since the dash between them is
  // already gone.
  for (std::size_t i = 16; i < 32; i += 2) {
    packed.push_back(digits[i + 1]);
    packed.push_back(digits[i]);
  }
  return packed;
}

// Like the two builders below, this gives a path without its root key, which the caller must
// supply.
std::string managed_products_key(std::string_view user_sid, std::string_view packed) {
  return fmt::format("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Managed\\{}\\Installer\\Products\\{}",
                     user_sid, packed);
}

std::string user_products_key(std::string_view packed) {
  return fmt::format("Software\\Microsoft\\Installer\\Products\\{}", packed);
}

std::string machine_products_key(std::string_view packed) {
  return fmt::format("SOFTWARE\\Classes\\Installer\\Products\\{}", packed);
}

std::string probe_script(std::string_view code) {
  static constexpr std::string_view LINES[] = {
      "# Read-only MSI registration, limited to the current account and machine contexts.",
      "# $code is supplied by the caller only after strict braced-GUID validation.",
      "$ErrorActionPreference = 'Stop'",
      "$installer = $null",
      "$products = $null",
      "try {",
      "    $installer = New-Object -ComObject WindowsInstaller.Installer",
      "    $products = $installer.ProductsEx($code, '', 7)",
      "    foreach ($product in $products) {",
      "        try {",
      "            $context = $product.GetType().InvokeMember('Context', 'GetProperty', $null, $product, $null)",
      "            Write-Output ([int]$context)",
      "        } finally {",
      "            [void][Runtime.InteropServices.Marshal]::FinalReleaseComObject($product)",
      "        }",
      "    }",
      "} finally {",
      "    foreach ($com in @($products, $installer)) {",
      "        if ($null -ne $com) {",
      "            [void][Runtime.InteropServices.Marshal]::FinalReleaseComObject($com)",
      "        }",
      "    }",
      "}",
  };
  // The code goes into a single-quoted script string unescaped, so it must have passed
  // is_braced_guid, which admits no quote. The script asks for contexts with the mask 7, the sum
  // of the 1, 2 and 4 accepted by read_probe_output.
  std::string script = fmt::format("$code='{}';\n", code);
  for (std::string_view line : LINES) {
    script += line;
    script += '\n';
  }
  return script;
}

ScopeLookup read_probe_output(std::string_view output) {
  Tally tally;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    // After a last line without a newline this lands one past the end, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (base::utf8::valid(line)) line = base::utf8::trim(line);
    if (line.empty()) continue;
    std::optional<MsiScope> scope;
    // Only these exact one-character lines count, so "12" or "01" is refused and the digit
    // arithmetic stays in range.
    if (line == "1" || line == "2" || line == "4") scope = scope_of(line[0] - '0');
    // One unexpected line discards what was tallied before it: "1" followed by an error message
    // gives Unknown. Output with no lines at all gives Unknown too, through outcome.
    if (!scope) return ScopeLookup::Unknown{};
    if (!tally.add(*scope)) return ScopeLookup::Both{};
  }
  return tally.outcome();
}

Result<ScopeLookup> probe(std::string_view product_code, std::chrono::nanoseconds limit) {
  // Must come before the script is built. A malformed code is reported as Unknown, not as an
  // error, and starts no process.
  if (!install::is_braced_guid(product_code)) return ScopeLookup::Unknown{};
  auto powershell = process::windows_system_program("System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  if (!powershell) return fail("SystemRoot is not set to an absolute path");
  process::ProcessCommand command(*powershell);
  command.flags(process::NO_CONSOLE_WINDOW)
      .arg("-NoProfile")
      .arg("-NonInteractive")
      .arg("-Command")
      .arg(probe_script(product_code));
  ZL_TRY(std::string output, process::run_command(std::move(command), PROBE_LABEL, limit));
  return read_probe_output(output);
}

}  // namespace tovik_update::msi_context
