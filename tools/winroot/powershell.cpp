// Stand-in for System32\WindowsPowerShell\v1.0\powershell.exe. It runs no script; it recognises the
// two the launcher sends:
// - the Windows Installer scope probe (-Command with the ProductsEx script): prints the contexts of
//   the product code from "$WINROOT_STATE/powershell/contexts.json" ({"{CODE}": [1, 4]}), else the
//   contexts in which the msiexec stand-in installed it, one a line;
// - the elevated batch (-EncodedCommand, directly or inside the -Command that starts the elevated
//   PowerShell): decodes the Base64 of UTF-16LE, appends the batch to
//   "$WINROOT_STATE/powershell/batches.jsonl" and exits 0 unless a fixture scripts the exit code.
// Anything else fails with exit code 1.
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using base::ascii::iequals;

std::optional<std::string> decode_command(const std::string& base64) {
  if (base64.empty() || base64.size() % 4 != 0) return std::nullopt;
  std::string bytes(base64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  if (n < 0) return std::nullopt;
  std::size_t len = static_cast<std::size_t>(n);
  for (std::size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) --len;
  bytes.resize(len);
  if (bytes.size() % 2) return std::nullopt;
  return base::utf8::from_utf16(base::utf8::utf16le_units(bytes));
}

// The text between `open` and the next single quote.
std::optional<std::string> between(const std::string& text, const std::string& open) {
  auto start = text.find(open);
  if (start == std::string::npos) return std::nullopt;
  start += open.size();
  auto end = text.find('\'', start);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(start, end - start);
}

std::vector<int> contexts(const std::string& state, const std::string& code) {
  std::ifstream in(fs::path(state) / "powershell" / "contexts.json");
  if (in) {
    auto all = nlohmann::json::parse(in, nullptr, false);
    if (!all.is_discarded() && all.contains(code)) return all[code].get<std::vector<int>>();
  }
  std::vector<int> found;
  for (int context : {1, 2, 4}) {
    if (fs::exists(winroot::standin::msiexec_record(state, code, context))) found.push_back(context);
  }
  return found;
}

int powershell(const winroot::standin::Invocation& inv, std::string& out) {
  std::vector<std::string> args = inv.command_line ? winroot::standin::argv_arguments(*inv.command_line) : inv.args;
  std::optional<std::string> encoded, command;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (iequals(args[i], "-EncodedCommand")) encoded = args[i + 1];
    if (iequals(args[i], "-Command")) command = args[i + 1];
  }
  if (!encoded && command) encoded = between(*command, "'-EncodedCommand','");
  if (encoded) {
    auto batch = decode_command(*encoded);
    if (!batch) {
      out = "powershell stand-in: -EncodedCommand is not Base64 of UTF-16LE\r\n";
      return 1;
    }
    fs::create_directories(fs::path(inv.state) / "powershell");
    nlohmann::json line = {{"batch", *batch}};
    if (command) line["outer"] = *command;
    winroot::standin::append_line(inv.state + "/powershell/batches.jsonl",
                                  line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return 0;
  }
  if (command && command->find("WindowsInstaller.Installer") != std::string::npos) {
    auto code = between(*command, "$code='");
    if (!code) return 1;
    for (int c : contexts(inv.state, *code)) out += std::to_string(c) + "\r\n";
    return 0;
  }
  out = "powershell stand-in: no script it knows\r\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) { return winroot::standin::main(argc, argv, powershell); }
