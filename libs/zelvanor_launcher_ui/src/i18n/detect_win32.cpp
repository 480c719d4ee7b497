/*
 * Windows side of the language detection: it fetches the override variable and the user's
 * preferred interface languages through the wide-character API and turns both into UTF-8. Each
 * fetch first asks for the needed size and then fills a buffer of that size. A failure shows up as
 * no value or an empty list, never as an error, so the caller can go on to its next source.
 */
#include <windows.h>

#include <string_view>

#include "detect_system.hpp"
#include "zelvanor_launcher_ui/i18n_detect.hpp"

namespace zelvanor_launcher_ui::i18n::detect::system {

namespace {

// UTF-8 of a UTF-16 text; none when it holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view wide) {
  // WideCharToMultiByte fails on a length of zero, so without this line an empty value would be
  // reported as invalid.
  if (wide.empty()) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

}  // namespace

std::optional<std::string> locale_variable() {
  // Widens character by character, which is right only while the variable's name is plain ASCII.
  const std::wstring name(LOCALE_VARIABLE.begin(), LOCALE_VARIABLE.end());
  const DWORD needed = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;  // unset; a set, empty value needs 1 (its NUL)
  std::wstring value(needed, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value.data(), needed);
  // On success the count leaves out the NUL: for "de", needed is 3 and got is 2. A value that has
  // grown in between reports a larger size instead.
  if (got >= needed) return std::nullopt;  // changed meanwhile
  value.resize(got);
  return narrow(value);
}

std::vector<std::string> preferred_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring buffer(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
  // NUL-separated names ending with an empty one.
  std::vector<std::string> out;
  // The length is limited to the buffer, whatever size the second call reported.
  std::wstring_view rest(buffer.data(), std::min<std::size_t>(size, buffer.size()));
  while (!rest.empty()) {
    const std::size_t nul = rest.find(L'\0');
    const std::wstring_view name = rest.substr(0, nul);
    if (name.empty()) break;
    // A name that can't be converted is dropped, and the others keep their order of preference.
    if (auto utf8 = narrow(name)) out.push_back(std::move(*utf8));
    if (nul == std::wstring_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

}  // namespace zelvanor_launcher_ui::i18n::detect::system
