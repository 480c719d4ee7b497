#include "zelvanor_launcher_core/github.hpp"

#include <cstddef>

#include "zelvanor_launcher_core/utf8.hpp"

namespace zelvanor_launcher_core::github {
namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lower_hex(std::string_view digits) {
  std::string out(digits);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool sha256_hex(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!hex_digit(c)) return false;
  }
  return true;
}

std::optional<ChecksumPair> sums_line(std::string_view line, links::FileNameRule rule) {
  line = utf8::trim(line);
  std::size_t pos = 0;
  std::size_t digest_end = std::string_view::npos;
  std::size_t rest_start = 0;
  while (pos < line.size()) {
    const std::size_t at = pos;
    const auto c = utf8::next(line, pos);
    if (!c) return std::nullopt;
    if (utf8::is_white_space(*c)) {
      digest_end = at;
      rest_start = pos;
      break;
    }
  }
  if (digest_end == std::string_view::npos) return std::nullopt;
  const std::string_view digest = line.substr(0, digest_end);
  std::string_view name = utf8::trim(line.substr(rest_start));
  while (name.starts_with('*')) name.remove_prefix(1);
  if (!sha256_hex(digest) || !links::valid_file_name(name, rule)) return std::nullopt;
  return ChecksumPair{lower_hex(digest), std::string(name)};
}

}  // namespace

std::vector<ChecksumPair> parse_sha256sums(std::string_view text, links::FileNameRule rule) {
  std::string repaired;
  if (!utf8::valid(text)) {
    repaired = utf8::decode_lossy(text);
    text = repaired;
  }
  std::vector<ChecksumPair> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto pair = sums_line(line, rule)) out.push_back(std::move(*pair));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> tag_from_redirect(std::string_view address, std::string_view repo, std::string_view origin) {
  const std::string prefix = links::tag_page_prefix(repo, origin);
  if (!address.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = address.substr(prefix.size());
  if (!links::valid_tag(rest)) return std::nullopt;
  return std::string(rest);
}

}  // namespace zelvanor_launcher_core::github
