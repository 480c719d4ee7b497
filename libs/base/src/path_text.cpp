// Paths to UTF-8 text and back: the one place that meets the C++ library's narrow path forms.
#include <type_traits>
#include <utility>

#include "base/files.hpp"
#include "base/utf8.hpp"

namespace base::files {

namespace fs = std::filesystem;

namespace {

// The native text as UTF-8 and whether it decoded cleanly. A template over the native string, so
// that only the branch of the system built for is compiled (narrow on Linux, wide on Windows).
template <class Str>
std::pair<std::string, bool> decode_native(const Str& native) {
  if constexpr (std::is_same_v<typename Str::value_type, char>) {
    return {utf8::decode_lossy(native), utf8::valid(native)};
  } else {
    const std::u16string units(native.begin(), native.end());
    std::string text = utf8::from_utf16(units);
    // Every unpaired surrogate decodes to U+FFFD; a real U+FFFD in the name is one unit.
    std::size_t replaced = 0;
    for (char16_t c : units) replaced += c == 0xFFFD;
    std::size_t seen = 0;
    for (std::size_t pos = text.find("\xEF\xBF\xBD"); pos != std::string::npos; pos = text.find("\xEF\xBF\xBD", pos + 3)) {
      ++seen;
    }
    return {std::move(text), seen == replaced};
  }
}

template <class Char>
fs::path encode_native(std::string_view text) {
  if constexpr (std::is_same_v<Char, char>) {
    return fs::path(std::string(text));
  } else {
    const std::u16string units = utf8::to_utf16(text);
    return fs::path(std::basic_string<Char>(units.begin(), units.end()));
  }
}

}  // namespace

fs::path from_utf8(std::string_view text) { return encode_native<fs::path::value_type>(text); }

std::string to_utf8(const fs::path& path) { return decode_native(path.native()).first; }

bool is_unicode(const fs::path& path) { return decode_native(path.native()).second; }

}  // namespace base::files
