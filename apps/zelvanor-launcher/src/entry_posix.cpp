/*
 * Finds a folder for files under the system's temporary folder that this user alone may enter.
 * temporary_root first tries a fixed name carrying the user id, which private_folder creates or
 * checks. If that is refused, it logs a warning and has mkdtemp make a fresh one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "entry_os.hpp"
#include "zelvanor_launcher_core/log.hpp"

namespace zelvanor_launcher::entry {

namespace {
namespace log = zelvanor_launcher_core::log;
using zelvanor_launcher_core::fail;

std::string system_text(int error) { return std::system_category().message(error); }
}  // namespace

zelvanor_launcher_core::Result<std::filesystem::path> private_folder(const std::filesystem::path& folder) {
  // EEXIST goes on to the checks below, so a folder from an earlier run is judged on its present
  // state.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(fmt::format("couldn't create {} ({})", folder.string(), system_text(errno)));
  }
  struct stat st {};
  // lstat looks at a link itself, so even a link to a suitable folder fails S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0) {
    return fail(fmt::format("couldn't look at {} ({})", folder.string(), system_text(errno)));
  }
  // Someone else's folder, a link, or one others may enter could hand our files to them.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return fail(fmt::format("{} isn't a private folder of this user", folder.string()));
  }
  return folder;
}

zelvanor_launcher_core::Result<std::filesystem::path> temporary_root() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  auto named = private_folder(base / fmt::format("zelvanor-launcher-{}", ::geteuid()));
  if (named) return named;
  log::warn(BACKEND_TARGET, "{}; using a new temporary folder", named.error());
  std::string pattern = (base / "zelvanor-launcher-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(fmt::format("couldn't create a temporary folder in {} ({})", base.string(), system_text(errno)));
  }
  return std::filesystem::path(pattern);
}

}  // namespace zelvanor_launcher::entry
