#pragma once
// Which proxy the HTTP client uses: the proxy environment variables first, else the current
// user's Windows Internet Settings, else none. Loopback names never go through a proxy.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/registry.hpp"

namespace tovik_update::proxy {

enum class Protocol { Http, Https, Socks4, Socks4a, Socks5, Socks5h };

// "HTTP", "HTTPS", "SOCKS4", "SOCKS4a", "SOCKS5", "SOCKS5h".
std::string_view protocol_name(Protocol protocol);
// The URL scheme libcurl takes for the protocol ("http", "socks5h", ...).
std::string_view protocol_scheme(Protocol protocol);
std::uint16_t default_port(Protocol protocol);

// The loopback names, first no-proxy entries of every proxy built here.
inline constexpr std::string_view LOOPBACK_NAMES[] = {"localhost", "127.0.0.1", "[::1]"};

struct Proxy {
  Protocol protocol = Protocol::Http;
  std::string host;  // an IPv6 address keeps its brackets
  std::uint16_t port = 80;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::vector<std::string> no_proxy;  // lower-case entries

  // Whether a request to `host` (as it appears in the URL, IPv6 in brackets) connects directly.
  bool bypasses(std::string_view host) const;
};

// The proxy server of the Windows settings.
struct SystemProxy {
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const SystemProxy&) const = default;
};

// Reads a "ProxyServer" value.
std::optional<SystemProxy> windows_proxy_server(std::string_view text);
// Reads a "ProxyOverride" value; "<local>" is dropped.
std::vector<std::string> windows_bypass(std::string_view text);

// One no-proxy entry as the client keeps it (lower-case), or nothing when it is refused.
std::optional<std::string> read_no_proxy_entry(std::string_view entry);
// Whether a no-proxy entry matches a host, ASCII case ignored.
bool no_proxy_matches(std::string_view entry, std::string_view host);

// A proxy URL as the environment gives it: scheme://user:password@host:port, scheme optional.
struct EnvProxy {
  Protocol protocol = Protocol::Http;
  std::string host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> user;
  std::optional<std::string> password;
};
std::optional<EnvProxy> parse_proxy_url(std::string_view text);

// Where pick reads from; tests substitute both.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
using RegistryReader = std::function<std::optional<registry::Value>(std::string_view value_name)>;

EnvReader process_environment();
// The current user's Internet Settings key through the registry.
RegistryReader internet_settings();

inline constexpr std::string_view LOG_TARGET = "tovik_update::proxy";

inline constexpr std::string_view INTERNET_SETTINGS_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Never fails: every problem means direct connections. Logs the chosen proxy (never its
// credentials) under `log_target`.
std::optional<Proxy> pick(const EnvReader& env, const RegistryReader& settings,
                          std::string_view log_target = LOG_TARGET);
std::optional<Proxy> pick();

}  // namespace tovik_update::proxy
