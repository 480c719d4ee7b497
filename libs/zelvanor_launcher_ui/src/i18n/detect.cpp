#include <exception>

#include "detect_system.hpp"
#include "base/thread.hpp"
#include "zelvanor_launcher_ui/i18n_detect.hpp"

namespace zelvanor_launcher_ui::i18n::detect {

Lang detect_from(std::optional<std::string_view> locale_variable, std::span<const std::string> system_languages) {
  if (locale_variable) {
    // Pieces as they stand: empty ones included, nothing trimmed.
    std::string_view rest = *locale_variable;
    while (true) {
      const std::size_t colon = rest.find(':');
      if (auto found = lang::lang_from_tag(rest.substr(0, colon))) return *found;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const std::string& tag : system_languages) {
    if (auto found = lang::lang_from_tag(tag)) return *found;
  }
  return Lang::english();
}

Lang detect_system_lang() {
  const std::optional<std::string> variable = system::locale_variable();
  const std::vector<std::string> preferred = system::preferred_languages();
  return detect_from(variable, preferred);
}

Lang system_lang() {
  static const Lang detected = detect_system_lang();  // once; concurrent callers wait for it
  return detected;
}

void detect_system_lang_in_background() {
  try {
    base::thread::start_detached("locale-probe", [] { (void)system_lang(); });
  } catch (const std::exception&) {
    // No thread (std::system_error, or no memory for it): the first caller of system_lang detects.
  }
}

}  // namespace zelvanor_launcher_ui::i18n::detect
