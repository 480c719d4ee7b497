/*
 * Decides which tags, file names and web addresses are accepted, and builds the release addresses
 * that others are compared with. Texts are judged as they stand, without decoding or normalising,
 * so characters and path pieces with a second reading are refused instead. The download and tag
 * prefixes end in a slash, which keeps a starts_with test from matching half a path piece.
 */
#include "zelvanor_launcher_core/links.hpp"

#include <cstddef>

#include "base/utf8.hpp"

namespace zelvanor_launcher_core::links {

namespace utf8 = base::utf8;
namespace {

constexpr bool in_tag_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

constexpr std::string_view LINK_REFUSED = "!\"$%&'()*;<>[]^`{|}";
constexpr std::string_view WINDOWS_REFUSED = "\"*/:<>?\\|";

bool has_any(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string_view::npos; }

// Looks for "%2F" and "%5C" in either case, the encoded slash and backslash, which a split at
// plain slashes would not see.
bool has_encoded_separator(std::string_view text) {
  for (std::size_t p = text.find('%'); p != std::string_view::npos; p = text.find('%', p + 1)) {
    // A percent sign this close to the end has no room for two digits, and neither has a later
    // one.
    if (p + 2 >= text.size()) return false;
    const char a = text[p + 1];
    const char b = text[p + 2];
    if ((a == '2' && (b == 'f' || b == 'F')) || (a == '5' && (b == 'c' || b == 'C'))) return true;
  }
  return false;
}

// Windows keeps these names for devices in any letter case. "com3" is reserved, "COM0" and "COM10"
// are not.
bool reserved_device_name(std::string_view stem) {
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
    return upper[3] >= '1' && upper[3] <= '9';
  }
  return false;
}

bool launcher_file_name(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  if (name.front() == '.' || name.back() == '.') return false;
  for (char c : name) {
    if (!in_tag_alphabet(c)) return false;
  }
  // Only the part before the first dot counts, since Windows treats "NUL.tar.gz" like "NUL".
  // Without a dot the whole name is tested.
  return !reserved_device_name(name.substr(0, name.find('.')));
}

// The wider rule: spaces and letters outside ASCII pass, while control characters, both slashes
// and the other characters Windows refuses do not.
bool library_file_name(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  if (name == ".." || name.front() == '.') return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto c = utf8::next(name, pos);
    if (!c || utf8::is_control(*c)) return false;
    // The range test must come before the cast. Cut to one byte, U+012F would become 0x2F and pass
    // for a slash.
    if (*c < 0x80 && WINDOWS_REFUSED.find(static_cast<char>(*c)) != std::string_view::npos) return false;
  }
  return true;
}

// Adds the slash after the origin itself, so the origin is given without one.
std::string join(std::string_view origin, std::string_view repo, std::string_view tail) {
  std::string out;
  out.reserve(origin.size() + 1 + repo.size() + tail.size());
  out.append(origin).append("/").append(repo).append(tail);
  return out;
}

}  // namespace

bool safe_web_link(std::string_view url) {
  constexpr std::string_view HTTPS = "https://";
  if (!url.starts_with(HTTPS)) return false;
  const std::string_view after = url.substr(HTTPS.size());
  const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
  if (url.size() > 2000 || authority.empty()) return false;
  if (has_any(authority, "@\\")) return false;
  std::size_t pos = 0;
  while (pos < url.size()) {
    const auto c = utf8::next(url, pos);
    if (!c || utf8::is_control(*c) || utf8::is_white_space(*c)) return false;
  }
  return !has_any(url, LINK_REFUSED);
}

// The alphabet has no slash and a leading dot is refused, so a valid tag is one path piece and
// never "." or "..".
bool valid_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64 || tag.front() == '.') return false;
  for (char c : tag) {
    if (!in_tag_alphabet(c)) return false;
  }
  return true;
}

bool valid_file_name(std::string_view name, FileNameRule rule) {
  return rule == FileNameRule::Launcher ? launcher_file_name(name) : library_file_name(name);
}

std::string releases_page(std::string_view repo, std::string_view origin) { return join(origin, repo, "/releases"); }

std::string download_prefix(std::string_view repo, std::string_view origin) {
  return join(origin, repo, "/releases/download/");
}

std::string tag_page_prefix(std::string_view repo, std::string_view origin) {
  return join(origin, repo, "/releases/tag/");
}

// Behind the prefix exactly a tag, one slash and a file name may follow: "v1/app.zip" passes,
// "app.zip" and "v1/x/app.zip" do not.
bool download_url_under(std::string_view url, std::string_view prefix) {
  if (!url.starts_with(prefix)) return false;
  const std::string_view rest = url.substr(prefix.size());
  if (has_any(rest, "#?\\") || has_encoded_separator(rest)) return false;
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) return false;
  return valid_tag(rest.substr(0, slash)) && valid_file_name(rest.substr(slash + 1));
}

// A mirror may use any number of folders, so each piece is only kept from being "." or "..", and
// tag and name rules are not applied.
bool download_url_under_mirror(std::string_view url, std::string_view prefix) {
  if (!url.starts_with(prefix) || url.size() == prefix.size()) return false;
  if (has_any(url, "#?\\")) return false;
  const std::string_view rest = url.substr(prefix.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = rest.find('/', start);
    // Without a further slash, the npos passed as length takes the whole remainder.
    const std::string_view piece = rest.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return !has_encoded_separator(rest);
}

std::optional<std::string> safe_release_html_url(std::string_view repo, std::string_view url, std::string_view origin) {
  if (!safe_web_link(url)) return std::nullopt;
  const std::string page = releases_page(repo, origin);
  if (url == page) return std::string(url);
  // Needs a slash right after the page address and at least one character more. That refuses
  // ".../releasesX" and a bare trailing slash.
  if (!url.starts_with(page) || url.size() < page.size() + 2 || url[page.size()] != '/') return std::nullopt;
  const std::string_view tail = url.substr(page.size() + 1);
  if (has_any(tail, "#?\\")) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = tail.find('/', start);
    const std::string_view piece = tail.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece.empty() || piece == "." || piece == ".." || has_encoded_separator(piece)) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(url);
}

}  // namespace zelvanor_launcher_core::links
