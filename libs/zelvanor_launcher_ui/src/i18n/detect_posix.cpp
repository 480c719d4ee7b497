#include <cstdlib>
#include <string_view>

#include "detect_system.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_ui/i18n_detect.hpp"

namespace zelvanor_launcher_ui::i18n::detect::system {

namespace {

std::optional<std::string_view> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

}  // namespace

std::optional<std::string> locale_variable() {
  const auto v = variable(LOCALE_VARIABLE.data());
  if (!v || !base::utf8::valid(*v)) return std::nullopt;
  return std::string(*v);
}

// The C library's order for messages: the locale comes from the first non-empty of LC_ALL,
// LC_MESSAGES and LANG; in the "C" locale the list is that alone, otherwise a non-empty
// LANGUAGE (a ":"-separated list) takes its place.
std::vector<std::string> preferred_languages() {
  std::string_view locale = "C";
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const auto v = variable(name); v && !v->empty()) {
      locale = *v;
      break;
    }
  }
  if (locale == "C" || locale == "POSIX") return {std::string(locale)};
  std::vector<std::string> out;
  if (const auto language = variable("LANGUAGE"); language && !language->empty()) {
    std::string_view rest = *language;
    while (true) {
      const std::size_t colon = rest.find(':');
      if (const std::string_view piece = rest.substr(0, colon); !piece.empty()) out.emplace_back(piece);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return out;
  }
  out.emplace_back(locale);
  return out;
}

}  // namespace zelvanor_launcher_ui::i18n::detect::system
