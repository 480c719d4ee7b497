#include "tovik_update/canonical.hpp"

#include <system_error>
#include <type_traits>

#include "tovik_update/paths.hpp"
#include "base/files.hpp"

namespace tovik_update::paths {

namespace fs = std::filesystem;
using base::fail;

Result<fs::path> canonical(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return fail(base::files::os_error(ec.value()));
  using View = std::basic_string_view<fs::path::value_type>;
  return fs::path(base::files::without_extended_prefix(View(resolved.native())));  // native path text
}

namespace {

// A template over the native string, so that only the branch of the system built for is compiled.
template <class Str>
std::string narrow_arg(const Str& native, const fs::path& path) {
  if constexpr (std::is_same_v<typename Str::value_type, char>) {
    return native;
  } else {
    return base::files::to_utf8(path);
  }
}

}  // namespace

std::string arg_text(const fs::path& path) { return narrow_arg(path.native(), path); }

}  // namespace tovik_update::paths
