/*
 * Finds where the app's files start in an unpacked zip: at its root when an executable with one of
 * the app's names sits there, or else in one top folder that holds every entry. In the second case
 * the top folder moves from the file paths to the layout's base path, so the two joined still name
 * the same unpacked file.
 */
#include <algorithm>

#include "tovik_update/path_parts.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::portable {

namespace fs = std::filesystem;
namespace path_parts = tovik_update::path_parts;
using base::fail;

bool is_root_executable(const fs::path& file, const TovikApp& app) {
  const auto parts = path_parts::components(file);
  if (parts.size() != 1 || !path_parts::is_plain_name(parts.front())) return false;
  const std::u8string bytes = parts.front().u8string();
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::utf8::valid(name)) return false;
  const auto stems = app.stems();
  return std::any_of(stems.begin(), stems.end(), [name](std::string_view stem) {
    return base::ascii::iequals(name, std::string(stem) + ".exe");
  });
}

Result<Layout> flatten_zip_layout(const TovikApp& app, const fs::path& unpacked, std::vector<fs::path> files,
                                  const std::vector<fs::path>& entries) {
  if (std::any_of(files.begin(), files.end(), [&app](const fs::path& f) { return is_root_executable(f, app); })) {
    return Layout{unpacked, std::move(files)};
  }
  if (files.empty()) return fail(std::string(text::NO_FILES));
  const auto first = path_parts::components(files.front());
  if (first.empty()) return fail(std::string(text::NO_FILES));
  const fs::path& top = first.front();

  for (const fs::path& entry : entries) {
    if (!path_parts::starts_with(entry, top)) return fail(std::string(text::UNSUPPORTED_LAYOUT));
  }
  // With the top folder "App", "App/bin/a.dll" becomes "bin/a.dll". A file at the zip's root is
  // its own first component, so nothing is left of it and the zip is refused.
  for (fs::path& file : files) {
    auto inside = path_parts::strip_prefix(file, top);
    if (!inside || inside->empty()) return fail(std::string(text::UNSUPPORTED_LAYOUT));
    file = std::move(*inside);
  }
  return Layout{unpacked / top, std::move(files)};
}

}  // namespace zelvanor_launcher_native::portable
