#include "tovik_update/canonical.hpp"

#include <system_error>
#include <type_traits>

#include "tovik_update/paths.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"

namespace tovik_update::paths {

namespace fs = std::filesystem;
namespace utf8 = base::utf8;
using base::fail;

namespace {

// The native text as UTF-8 and whether it decoded cleanly. A template over the native string, so
// that only the branch of the system built for is compiled (narrow on Linux, wide on Windows).
template <class Str>
std::pair<std::string, bool> decode_native(const Str& native) {
  if constexpr (std::is_same_v<typename Str::value_type, char>) {
    return {utf8::decode_lossy(native), utf8::valid(native)};
  } else {
    std::u16string units(native.begin(), native.end());
    std::string text = utf8::from_utf16(units);
    // Every unpaired surrogate decodes to U+FFFD; a real U+FFFD in the name is one unit.
    std::size_t replaced = 0;
    for (char16_t c : units) replaced += c == 0xFFFD;
    std::size_t seen = 0;
    for (std::size_t pos = text.find("\xEF\xBF\xBD"); pos != std::string::npos; pos = text.find("\xEF\xBF\xBD", pos + 3)) ++seen;
    return {text, seen == replaced};
  }
}

std::pair<std::string, bool> decode(const fs::path& path) { return decode_native(path.native()); }

template <class Str>
std::string narrow_arg(const Str& native, const fs::path& path) {
  if constexpr (std::is_same_v<typename Str::value_type, char>) {
    return native;
  } else {
    return decode(path).first;
  }
}

}  // namespace

Result<fs::path> canonical(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return fail(base::files::os_error(ec.value()));
  using View = std::basic_string_view<fs::path::value_type>;
  return fs::path(base::files::without_extended_prefix(View(resolved.native())));
}

std::string display(const fs::path& path) { return decode(path).first; }

std::string arg_text(const fs::path& path) { return narrow_arg(path.native(), path); }

fs::path from_utf8(std::string_view text) {
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    return fs::path(std::string(text));
  } else {
    return fs::path(std::u8string(text.begin(), text.end()));
  }
}

bool is_unicode(const fs::path& path) { return decode(path).second; }

}  // namespace tovik_update::paths
