#pragma once
// The system calls behind the language detection; detect_posix.cpp and detect_win32.cpp.
#include <optional>
#include <string>
#include <vector>

namespace zelvanor_launcher_ui::i18n::detect::system {

// ZELVANOR_LAUNCHER_LOCALE when it is set and valid Unicode, as UTF-8.
std::optional<std::string> locale_variable();

// The user's preferred interface languages, most wanted first, as UTF-8 tags.
std::vector<std::string> preferred_languages();

}  // namespace zelvanor_launcher_ui::i18n::detect::system
