#pragma once
// The system language, worked out once per process: the tags in ZELVANOR_LAUNCHER_LOCALE, then
// the user's preferred interface languages, else English.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelvanor_launcher_ui/i18n_lang.hpp"

namespace zelvanor_launcher_ui::i18n::detect {

using lang::Lang;

inline constexpr std::string_view LOCALE_VARIABLE = "ZELVANOR_LAUNCHER_LOCALE";

// The once-detected language; the first caller detects, callers meanwhile wait for it.
Lang system_lang();
// The detection itself (use `system_lang`).
Lang detect_system_lang();
// Starts the "locale-probe" thread that fills `system_lang`; nothing waits for it.
void detect_system_lang_in_background();

// The detection over given inputs: the variable's value (none when unset or not valid Unicode),
// split on ":", then the system's list, each piece matched by `lang_from_tag`.
Lang detect_from(std::optional<std::string_view> locale_variable, std::span<const std::string> system_languages);

}  // namespace zelvanor_launcher_ui::i18n::detect
