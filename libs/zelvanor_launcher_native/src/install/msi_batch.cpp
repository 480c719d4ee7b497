// The pieces of the elevated downgrade batch: paths as batch text, PowerShell quoting, the
// install lines, the encoded command and the outer command that elevates it.
#include <fmt/format.h>

#include "sentence.hpp"

#include "zelvanor_launcher_native/install.hpp"
#include "tovik_update/canonical.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/downgrade.hpp"

namespace zelvanor_launcher_native::install::msi_batch {

namespace fs = std::filesystem;
namespace utf8 = base::utf8;
using base::fail;

// Turns a path into text that can stand between double quotes in a batch line. A path that isn't
// Unicode fails first, which is why the loop can dereference each decoded character unchecked.
Result<std::string> text(const fs::path& path) {
  if (!tovik_update::paths::is_unicode(path)) return fail(std::string(UNUSUAL_CHARACTERS));
  const std::string s = tovik_update::paths::display(path);
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = *utf8::next(s, pos);
    // A double quote would end the quoted argument early, and a control character such as a
    // newline could split the line, so both are refused, not escaped.
    if (utf8::is_control(c) || c == U'"') return fail(sentence(INVALID_CHARACTERS, s));
  }
  return s;
}

// Builds a PowerShell single-quoted literal, in which a quote is written twice: it's becomes
// 'it''s'.
std::string quoted(std::string_view text) {
  std::string out = "'";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = utf8::next(text, pos);
    if (!c) {  // not UTF-8: copy the byte as it is
      out += text[pos++];
      continue;
    }
    const std::string_view piece = text.substr(start, pos - start);
    out += piece;
    // PowerShell also takes the curly quotes U+2018 to U+201B as single quotes, so they are
    // doubled too, each with its own character.
    if (*c == U'\'' || (*c >= 0x2018 && *c <= 0x201B)) out += piece;
  }
  return out + "'";
}

// The log path comes from the canonical path, so package and log go through the same form and the
// same checks.
Result<std::string> line(const fs::path& package, const std::optional<fs::path>& folder) {
  ZL_TRY(const fs::path canonical, msi_path(package));
  ZL_TRY(const std::string package_text, text(canonical));
  ZL_TRY(const std::string log_text, text(tovik_update::install::log_path(canonical)));
  std::string out = fmt::format("/i \"{}\" /passive /norestart /l*v \"{}\"", package_text, log_text);
  if (folder) {
    ZL_TRY(const std::string argument, msi_folder_argument(*folder));
    out += " " + argument;
  }
  return out + " ALLUSERS=1";
}

// PowerShell's -EncodedCommand expects base64 over UTF-16 little-endian, so the low byte of each
// unit goes first.
std::string encoded(std::string_view text) {
  std::string bytes;
  auto unit = [&](char32_t u) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utf8::next(text, pos);
    if (!c) {  // the batch is built from checked texts; a stray byte becomes U+FFFD
      unit(0xFFFD);
      ++pos;
    } else if (*c >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D here and 0xDE00 below.
      unit(0xD800 + ((*c - 0x10000) >> 10));
      unit(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      unit(*c);
    }
  }
  return base::ascii::base64(bytes);
}

std::string outer_script(std::string_view powershell, std::string_view encoded_batch) {
  // Walks the chain of inner exceptions, because the Win32 error may be wrapped. REFUSED gets its
  // own exit code, and other failures end as COULD_NOT_START. Doubled braces are fmt's escape for
  // single ones.
  const std::string on_failure = fmt::format(
      "$e = $_.Exception; while ($e) {{ if ($e -is [System.ComponentModel.Win32Exception] -and $e.NativeErrorCode "
      "-eq {0}) {{ exit {0} }}; $e = $e.InnerException }}; exit {1}",
      msi_downgrade::REFUSED, msi_downgrade::COULD_NOT_START);
  // The failure script goes in as an argument, so its braces aren't parsed again.
  return fmt::format(
      "try {{ $elevated = Start-Process -FilePath {0} -Verb RunAs -WindowStyle Hidden -Wait -PassThru -ArgumentList "
      "'-NoProfile','-NonInteractive','-EncodedCommand','{1}'; exit $elevated.ExitCode }} catch {{ {2} }}",
      quoted(powershell), encoded_batch, on_failure);
}

}  // namespace zelvanor_launcher_native::install::msi_batch
