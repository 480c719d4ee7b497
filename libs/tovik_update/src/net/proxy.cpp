// The proxy choice. Sections: helpers (settings lists, ports, percent-decoding, the loopback
// exemptions) · protocol names · the Windows proxy settings (windows_proxy_server, windows_bypass) ·
// no-proxy entries · proxy URLs from the environment · pick.
#include "tovik_update/proxy.hpp"

#include <algorithm>
#include <cctype>

#include "base/log.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace tovik_update::proxy {

namespace log = base::log;
namespace utf8 = base::utf8;

namespace {

using base::ascii::iequals;
using base::ascii::lower;
using base::ascii::to_lower;

using base::ascii::trim;

// Splits at every ";" and every space, trims, drops empty pieces.
std::vector<std::string_view> split_settings(std::string_view text) {
  // Each piece is a view into `text`, so the caller's string must outlive the result.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The loop goes one step past the end so that the last piece is closed by the same code as the
  // others. "a=1; b=2" gives "a=1" and "b=2"; the empty piece between the ";" and the space is
  // dropped.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';' || text[i] == ' ') {
      auto piece = trim(text.substr(start, i - start));
      if (!piece.empty()) out.push_back(piece);
      start = i + 1;
    }
  }
  return out;
}

// Takes decimal digits after an optional "+". Empty text, any other character or a number above
// 65535 gives nothing; 0 is accepted.
std::optional<std::uint16_t> read_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so `v` is at most 65535 before the next multiplication and 32 bits
    // can't overflow: "65536" is refused at its last digit, when 6553 * 10 + 6 passes the limit.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

// A "%" without two hex digits after it is kept as it stands, so "p%40x%" gives "p@x%". The
// decoded bytes aren't checked for being valid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // std::stoi can't throw here: both characters were just found to be hex digits, so the value
      // is at most 255.
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A host the client can build a proxy for: visible ASCII without URL delimiters.
bool buildable_host(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '%') return false;
  }
  // A colon is allowed only inside brackets, since in a bare host it would read as the start of a
  // port. The size check refuses "[]".
  if (host.front() == '[') return host.size() > 2 && host.back() == ']';
  return host.find(':') == std::string_view::npos;
}

std::optional<std::string> env_text(const EnvReader& env, const char* name) {
  auto v = env(name);
  // A value that isn't valid UTF-8 counts as unset, so pick goes on to its next choice instead of
  // failing.
  if (!v || !utf8::valid(*v)) return std::nullopt;
  return v;
}

// Entries are stored as lower-cased copies, so the views need to live only for this call. An entry
// that can't be used is dropped without a message and the others still count.
void add_entries(std::vector<std::string>& out, const std::vector<std::string_view>& entries) {
  for (auto e : entries)
    if (auto entry = read_no_proxy_entry(e)) out.push_back(std::move(*entry));
}

void add_loopback(std::vector<std::string>& out) {
  for (auto name : LOOPBACK_NAMES) out.emplace_back(name);
}

}  // namespace

std::string_view protocol_name(Protocol protocol) {
  switch (protocol) {
    case Protocol::Http: return "HTTP";
    case Protocol::Https: return "HTTPS";
    case Protocol::Socks4: return "SOCKS4";
    case Protocol::Socks4a: return "SOCKS4a";
    case Protocol::Socks5: return "SOCKS5";
    case Protocol::Socks5h: return "SOCKS5h";
  }
  return "HTTP";
}

std::string_view protocol_scheme(Protocol protocol) {
  switch (protocol) {
    case Protocol::Http: return "http";
    case Protocol::Https: return "https";
    case Protocol::Socks4: return "socks4";
    case Protocol::Socks4a: return "socks4a";
    case Protocol::Socks5: return "socks5";
    case Protocol::Socks5h: return "socks5h";
  }
  return "http";
}

std::uint16_t default_port(Protocol protocol) {
  switch (protocol) {
    case Protocol::Http: return 80;
    case Protocol::Https: return 443;
    default: return 1080;
  }
}

// One matching entry is enough, so the order in which pick adds user entries and loopback names
// makes no difference.
bool Proxy::bypasses(std::string_view request_host) const {
  return std::any_of(no_proxy.begin(), no_proxy.end(),
                     [&](const std::string& e) { return no_proxy_matches(e, request_host); });
}

// Reads the ProxyServer setting, which holds either one address or a list by scheme such as
// "http=a:80;https=b:443". The port stays empty when none is written, and pick then fills it in.
// Text that can't be split clearly into host and port gives nothing; whether the host's characters
// are usable is left to buildable_host.
std::optional<SystemProxy> windows_proxy_server(std::string_view text) {
  auto pieces = split_settings(text);
  if (pieces.empty()) return std::nullopt;
  std::string_view value;
  // A single piece with "=" makes the whole setting a list, and pieces without "=" are then passed
  // over. Otherwise only the first piece is used.
  bool listed = std::any_of(pieces.begin(), pieces.end(),
                            [](std::string_view p) { return p.find('=') != std::string_view::npos; });
  if (listed) {
    auto find = [&](std::string_view scheme) -> std::optional<std::string_view> {
      for (auto p : pieces) {
        auto eq = p.find('=');
        if (eq == std::string_view::npos) continue;
        if (iequals(trim(p.substr(0, eq)), scheme)) return trim(p.substr(eq + 1));
      }
      return std::nullopt;
    };
    // The https entry wins wherever it stands in the list, with http as the fallback. A list that
    // names neither, such as "socks=c:1080", gives no proxy.
    auto found = find("https");
    if (!found) found = find("http");
    if (!found) return std::nullopt;
    value = *found;
  } else {
    value = pieces.front();
  }
  if (auto sep = value.find("://"); sep != std::string_view::npos) {
    if (!iequals(value.substr(0, sep), "http")) return std::nullopt;
    value.remove_prefix(sep + 3);
  }
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (value.find_first_of("#/?@") != std::string_view::npos) return std::nullopt;
  SystemProxy out;
  // Brackets are handled before the search for a colon, because the address itself contains
  // colons. "[::1]:8080" gives the host "[::1]", brackets kept, and port 8080; "[::1]:" is refused
  // for its missing port.
  if (value.front() == '[') {
    auto close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(value.substr(0, close + 1));
    auto rest = value.substr(close + 1);
    if (rest.empty()) return out;
    if (rest.size() >= 2 && rest.front() == ':') {
      out.port = read_port(rest.substr(1));
      if (!out.port) return std::nullopt;
      return out;
    }
    return std::nullopt;
  }
  auto colon = value.find(':');
  if (colon == std::string_view::npos) {
    out.host = std::string(value);
    return out;
  }
  auto host = value.substr(0, colon);
  auto port = value.substr(colon + 1);
  // A second colon means an IPv6 address without brackets, or a malformed one, where the port
  // can't be told from the address.
  if (host.empty() || port.find(':') != std::string_view::npos) return std::nullopt;
  out.port = read_port(port);
  if (!out.port) return std::nullopt;
  out.host = std::string(host);
  return out;
}

// "<local>" is a Windows keyword and not a host pattern; kept as an entry, it would be compared
// literally with host names.
std::vector<std::string> windows_bypass(std::string_view text) {
  std::vector<std::string> out;
  for (auto p : split_settings(text))
    if (!iequals(p, "<local>")) out.emplace_back(p);
  return out;
}

// Refuses an entry with inner spaces, control characters or non-ASCII characters, and lower-cases
// the rest.
std::optional<std::string> read_no_proxy_entry(std::string_view entry) {
  entry = trim(entry);
  if (entry.empty()) return std::nullopt;
  for (char c : entry) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return std::nullopt;
  }
  return to_lower(entry);
}

// Compares without regard to case. A star has meaning only at one end of an entry, and a leading
// star is looked at first; anywhere else it is an ordinary character.
bool no_proxy_matches(std::string_view entry, std::string_view host) {
  std::string e = to_lower(entry);
  std::string h = to_lower(host);
  if (e.empty()) return false;
  if (e == "*") return true;
  auto ends_with = [&](std::string_view suffix) {
    return h.size() >= suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // "*.example.com" becomes the suffix ".example.com", which matches "a.example.com" but not
  // "example.com" itself. An entry with a leading dot acts the same way.
  if (e.front() == '*') return ends_with(std::string_view(e).substr(1));
  if (e.front() == '.') return ends_with(e);
  if (e.back() == '*') return h.rfind(std::string_view(e).substr(0, e.size() - 1), 0) == 0;
  return h == e;
}

// Splits a proxy URL in an order that matters: scheme, then path, then credentials, then host and
// port. Without a scheme the protocol keeps the default of EnvProxy; an unknown scheme, a missing
// host or a bad port refuses the whole value.
std::optional<EnvProxy> parse_proxy_url(std::string_view text) {
  EnvProxy out;
  std::string_view rest = text;
  if (auto sep = rest.find("://"); sep != std::string_view::npos) {
    auto scheme = to_lower(rest.substr(0, sep));
    if (scheme == "http") out.protocol = Protocol::Http;
    else if (scheme == "https") out.protocol = Protocol::Https;
    else if (scheme == "socks4") out.protocol = Protocol::Socks4;
    else if (scheme == "socks4a") out.protocol = Protocol::Socks4a;
    else if (scheme == "socks5" || scheme == "socks") out.protocol = Protocol::Socks5;
    else if (scheme == "socks5h") out.protocol = Protocol::Socks5h;
    else return std::nullopt;
    rest.remove_prefix(sep + 3);
  }
  // A trailing path ("http://proxy:3128/") is common and carries nothing.
  if (auto slash = rest.find_first_of("/?#"); slash != std::string_view::npos) rest = rest.substr(0, slash);
  // The last "@" ends the credentials, so a password may contain one: "user:p@ss@proxy:3128" gives
  // the password "p@ss". A "/", "?" or "#" in it must be percent-encoded, as the text was already
  // cut there.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    auto info = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    auto colon = info.find(':');
    // With no colon the whole part is the user name and the password is left unset.
    out.user = percent_decode(info.substr(0, colon));
    if (colon != std::string_view::npos) out.password = percent_decode(info.substr(colon + 1));
  }
  if (rest.empty()) return std::nullopt;
  if (rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(rest.substr(0, close + 1));
    auto after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      out.port = read_port(after.substr(1));
      if (!out.port) return std::nullopt;
    }
  } else {
    auto colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
      out.port = read_port(rest.substr(colon + 1));
      if (!out.port) return std::nullopt;
      rest = rest.substr(0, colon);
    }
    if (rest.empty()) return std::nullopt;
    out.host = std::string(rest);
  }
  return out;
}

// The first environment variable holding a readable proxy URL wins, and the Windows settings are
// consulted only when none does. An empty or unreadable value passes the choice to the next
// variable. No result means a direct connection.
std::optional<Proxy> pick(const EnvReader& env, const RegistryReader& settings, std::string_view log_target) {
  static constexpr const char* VARIABLES[] = {"ALL_PROXY",  "all_proxy",  "HTTPS_PROXY",
                                              "https_proxy", "HTTP_PROXY", "http_proxy"};
  for (const char* name : VARIABLES) {
    auto value = env_text(env, name);
    if (!value) continue;
    auto parsed = parse_proxy_url(*value);
    if (!parsed) continue;

    std::vector<std::string_view> env_entries;
    auto no_proxy = env_text(env, "NO_PROXY");
    // The lower-case name is read only when the upper-case one is unset or not valid UTF-8; an
    // empty NO_PROXY still hides it.
    if (!no_proxy) no_proxy = env_text(env, "no_proxy");
    std::vector<std::string_view> pieces;
    if (no_proxy) {
      std::size_t start = 0;
      for (std::size_t i = 0; i <= no_proxy->size(); ++i) {
        if (i == no_proxy->size() || (*no_proxy)[i] == ',') {
          auto piece = trim(std::string_view(*no_proxy).substr(start, i - start));
          if (!piece.empty()) pieces.push_back(piece);
          start = i + 1;
        }
      }
    }
    Proxy proxy;
    proxy.protocol = parsed->protocol;
    proxy.host = parsed->host;
    proxy.port = parsed->port.value_or(default_port(parsed->protocol));
    proxy.user = parsed->user;
    proxy.password = parsed->password;
    add_entries(proxy.no_proxy, pieces);
    add_loopback(proxy.no_proxy);
    // Even a proxy we could not build keeps the loopback exemption; the request then fails
    // through the proxy rather than sending loopback traffic to it.
    log::info(log_target, "HTTP proxy: {} {}:{} (from environment variables)", protocol_name(proxy.protocol),
              proxy.host, proxy.port);
    return proxy;
  }

  auto enable = settings("ProxyEnable");
  if (!enable) return std::nullopt;
  // The setting counts as on only if it reads as a DWORD other than 0.
  auto on = registry::as_dword(*enable);
  if (!on || *on == 0) return std::nullopt;
  auto server_value = settings("ProxyServer");
  if (!server_value) return std::nullopt;
  auto server_text = registry::as_string(*server_value);
  if (!server_text) return std::nullopt;
  std::string override_text;
  // A missing or non-text bypass list counts as empty and doesn't discard the proxy.
  if (auto ov = settings("ProxyOverride")) override_text = registry::as_string(*ov).value_or("");
  auto server = windows_proxy_server(*server_text);
  if (!server) return std::nullopt;
  auto bypass = windows_bypass(override_text);

  // Unlike a proxy from the environment, an unusable Windows one is logged and ignored, so
  // requests go out directly.
  if (!buildable_host(server->host)) {
    log::warn(log_target, "ignoring the proxy in {} ({}); connecting directly", "Windows proxy settings",
              "the proxy host name is not valid");
    return std::nullopt;
  }
  Proxy proxy;
  proxy.protocol = Protocol::Http;
  proxy.host = server->host;
  proxy.port = server->port.value_or(80);
  add_loopback(proxy.no_proxy);
  // These views point into the strings of `bypass`, which has to stay unchanged until add_entries
  // has copied them.
  std::vector<std::string_view> entries(bypass.begin(), bypass.end());
  add_entries(proxy.no_proxy, entries);
  log::info(log_target, "HTTP proxy: {} {}:{} (from {})", "HTTP", proxy.host, proxy.port, "Windows proxy settings");
  return proxy;
}

}  // namespace tovik_update::proxy
