// The real environment and registry behind proxy::pick; kept apart so the pure parts link alone.
#include <cstdlib>

#include "tovik_update/proxy.hpp"

namespace tovik_update::proxy {

EnvReader process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

RegistryReader internet_settings() {
  return [](std::string_view value_name) -> std::optional<registry::Value> {
    auto v = registry::read(registry::Root::CurrentUser, INTERNET_SETTINGS_KEY, value_name);
    if (!v) return std::nullopt;
    return *v;
  };
}

std::optional<Proxy> pick() { return pick(process_environment(), internet_settings(), LOG_TARGET); }

}  // namespace tovik_update::proxy
