#pragma once
// The data and cache folders of a program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tovik_update/descriptor.hpp"
#include "base/result.hpp"

namespace tovik_update::paths {

using base::Result;
using base::Status;

struct Paths {
  std::filesystem::path data;   // records that must survive
  std::filesystem::path cache;  // data that can be fetched again

  // root\"data" and root\"cache"; nothing is resolved or checked.
  static Paths under(const std::filesystem::path& root);
  // Portable beside `program` when "portable.txt" is there (root: display name without spaces,
  // then "Data"), else the per-user folder named by the display name.
  static Result<Paths> for_exe(const AppDescriptor& app, const std::filesystem::path& program);
  // {local application data}\{name} for both folders.
  static Result<Paths> per_user(std::string_view name);

  bool operator==(const Paths&) const = default;
};

// Whether the folder of `program` holds a file (not a folder) named "portable.txt"; the folder of a
// bare file name is the current folder.
bool portable_marker(const std::filesystem::path& program);

// Where the per-user folders come from; the two users of `resolve` differ only in these.
struct Layout {
  std::optional<std::filesystem::path> program;   // program file tested for the portable marker
  std::string portable_root;                      // folder beside the program in portable mode
  std::string per_user;                           // folder under the per-user base
  // The per-user base folder; asked once for the data folder and once for the cache folder.
  std::optional<std::filesystem::path> (*base)();
};
Result<Paths> resolve(const Layout& layout);

}  // namespace tovik_update::paths
