/*
 * Finishes an update from the helper copy once the old program has exited. finish reads the
 * arguments, has check_helper and signed_like examine the paths and the old executable, waits for
 * the old process, runs the MSI or portable step and starts the program. A failure is recorded,
 * and the old executable is then started if it is still there. same_cache_as_helper tells a caller
 * beforehand whether the helper would arrive at the same cache folder.
 */
#include "tovik_update/helper.hpp"

#include <fmt/format.h>

#include <system_error>

#include "tovik_update/folders.hpp"
#include "tovik_update/msi_copy.hpp"
#include "tovik_update/msi_step.hpp"
#include "tovik_update/path_parts.hpp"
#include "tovik_update/paths.hpp"
#include "tovik_update/portable_update.hpp"
#include "tovik_update/process_wait.hpp"
#include "tovik_update/self_update.hpp"
#include "tovik_update/signer.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"

namespace tovik_update::self_update {

namespace fs = std::filesystem;
using base::fail;

namespace {

// Resolving needs the path to exist; a missing one gives nothing, which check_helper treats as a
// refusal.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

bool same(const fs::path& a, const fs::path& b) { return path_parts::components(a) == path_parts::components(b); }

// The file, resolved, lies directly in `folder` (already resolved).
bool directly_in(const fs::path& file, const fs::path& folder) {
  auto r = resolved(file);
  return r && r->has_parent_path() && same(r->parent_path(), folder);
}

// Where the helper runs and what it was given are the expected ones.
bool check_helper(const AppDescriptor& app, const fs::path& self, const paths::Paths& paths,
                  const HelperArguments& args) {
  auto cache = resolved(paths.cache);
  if (!cache) return false;
  auto own_folder = resolved(self.parent_path());
  // Only the cache is resolved, not HELPER_FOLDER below it: if that folder is a link, the helper's
  // own folder resolves to another place and is refused.
  if (!own_folder || !same(*own_folder, *cache / HELPER_FOLDER)) return false;
  auto old = resolved(args.old_exe);
  if (!old || !is_own_executable(app, *old)) return false;
  auto downloads = resolved(*cache / DOWNLOADS_FOLDER);
  if (!downloads) return false;
  auto install = detect(app, *old);
  if (!install || install->path() != *old) return false;
  if (const auto* msi = args.finish.get_if<Finish::Msi>()) {
    return install->is<Install::Msi>() && directly_in(msi->package, *downloads);
  }
  // read_helper_arguments returns either an MSI or a portable finish, so this pointer isn't null.
  const auto& portable = *args.finish.get_if<Finish::Portable>();
  if (!install->is<Install::Portable>() && !install->is<Install::Unmarked>()) return false;
  if (!directly_in(portable.zip, *downloads)) return false;
  // The work folder may not exist yet, and resolving it would then fail. So its name is compared
  // as it stands and only its parent is resolved.
  if (portable.work.filename() != WORK_FOLDER) return false;
  auto work_parent = resolved(portable.work.parent_path());
  return work_parent && same(*work_parent, *cache);
}

Status run_step(const AppDescriptor& app, const fs::path& self, const HelperArguments& args,
                const HelperSetup& setup) {
  if (const auto* msi = args.finish.get_if<Finish::Msi>()) {
    // Examined after the wait and right before use, so the answer is about the package as it is
    // now, not as it was when the helper was started.
    ZL_CHECK(signed_like(app, self, msi->package, setup.verify));
    if (setup.msi_step) return setup.msi_step(args.old_exe, msi->package);
    return apply_msi_update(app, args.old_exe, msi->package);
  }
  const auto& portable = *args.finish.get_if<Finish::Portable>();
  if (!args.old_exe.has_parent_path() || !args.old_exe.has_filename()) return fail(text::not_in_folder(app.display_name));
  // unpack_over gets the bare file name, so the update must hold the program file at its top
  // level, under the name it has now.
  const fs::path exe = args.old_exe.filename();
  return portable::unpack_over(portable.zip, portable.work, args.old_exe.parent_path(), exe,
                               file_check(app, self, exe, setup.verify));
}

const fs::path& delivered(const Finish& finish) {
  if (const auto* msi = finish.get_if<Finish::Msi>()) return msi->package;
  return finish.get_if<Finish::Portable>()->zip;
}

}  // namespace

namespace text {
std::string only_own_update(std::string_view app) {
  return fmt::format("the update helper only finishes {}'s own update", app);
}
std::string still_running(std::string_view app) {
  return fmt::format("{} was still running after a minute, so the update wasn't installed", app);
}
std::string not_in_folder(std::string_view app) { return fmt::format("{} isn't in a folder", app); }
std::string cannot_start(const fs::path& exe, std::string_view reason) {
  return fmt::format("couldn't start {} ({})", path_parts::to_text(exe), reason);
}
std::string other_cache(std::string_view app, const fs::path& cache) {
  return fmt::format("{} can't update itself while it keeps its files in {}; download the new version instead", app,
                     path_parts::to_text(cache));
}
}  // namespace text

bool is_own_executable(const AppDescriptor& app, const fs::path& path) {
  if (!path.has_filename()) return false;
  const std::string name = base::files::to_utf8(path.filename());
  std::string stem = name;
  // The stem ends at the last dot, unless that dot is the first character: "tool.exe" gives
  // "tool", "tool.1.exe" gives "tool.1", and ".exe" stays whole.
  if (name != "..") {
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
  }
  if (!base::utf8::valid(stem)) return false;
  for (const std::string& s : app.stems()) {
    if (base::ascii::iequals(stem, s)) return true;
  }
  return false;
}

// finish works out the cache from the old executable, so check_helper would refuse an update kept
// in another one. A cache folder that doesn't exist counts as different, since it can't be
// resolved.
Status same_cache_as_helper(const AppDescriptor& app, const fs::path& cache, const fs::path& exe) {
  auto paths = paths::Paths::for_exe(app, exe);
  std::optional<fs::path> theirs = paths ? resolved(paths->cache) : std::nullopt;
  auto ours = resolved(cache);
  if (!theirs || !ours || !same(*theirs, *ours)) return fail(text::other_cache(app.display_name, cache));
  return {};
}

// The package may have put the program elsewhere. The registered path is taken only when the old
// copy was registered, the entries agree on one file and that file has one of the app's names;
// otherwise the old path stays.
fs::path exe_after_msi(const AppDescriptor& app, bool registered, const fs::path& old) {
  if (!registered) return old;
  const auto exes = msi_copy::windows::registered_exes(app);
  if (exes.empty()) return old;
  for (const auto& e : exes) {
    if (!msi_copy::same_path(e.path, exes.front().path)) return old;
  }
  return is_own_executable(app, exes.front().path) ? exes.front().path : old;
}

// No value means that `list` isn't a helper call. Errors before `paths` is known are only
// returned, because the failure file's folder comes from it.
std::optional<Status> finish(const AppDescriptor& app, const std::vector<std::string>& list,
                             const HelperSetup& setup) {
  auto read = read_helper_arguments(list);
  if (!read) return std::nullopt;
  if (!*read) return Status(fail(read->error().text()));
  const HelperArguments& args = **read;
  std::optional<fs::path> self = setup.self ? setup.self : folders::current_exe();
  if (!self) return Status(fail(std::string(text::HELPER_LOST)));
  auto paths = paths::Paths::for_exe(app, args.old_exe);
  if (!paths) return Status(fail(paths.error().text()));

  Status result;
  if (!check_helper(app, *self, *paths, args)) {
    result = fail(text::only_own_update(app.display_name));
  } else if (auto old_signed = signed_like(app, *self, args.old_exe, setup.verify); !old_signed) {
    result = old_signed;
  }
  bool registered = false;
  if (result) {
    if (args.finish.is<Finish::Msi>()) {
      // Asked before the step, because installing the package can change the registry entries. A
      // copy registered in both scopes, or known only by its folder, doesn't count as registered
      // here.
      auto found = msi_copy::windows::find(app, args.old_exe);
      registered = found == msi_copy::Registration::PerUser || found == msi_copy::Registration::PerMachine;
    }
    if (process::wait_for_exit(args.pid, setup.wait) == process::Waited::StillRunning) {
      result = fail(text::still_running(app.display_name));
    } else {
      result = run_step(app, *self, args, setup);
    }
    std::error_code ec;
    // The delivered file goes whether the step worked or not, also when the old program was still
    // running. After a failed check above it is left alone.
    fs::remove(delivered(args.finish), ec);
  }

  fs::path start = args.old_exe;
  if (!result) {
    (void)record_failure(paths->data, result.error().text());
    if (!msi_copy::is_file(start)) return result;
  } else {
    start = exe_after_msi(app, registered, args.old_exe);
  }
  // After an MSI step this can be another file than the one examined at the start, so it is
  // examined before it runs.
  Status started = signed_like(app, *self, start, setup.verify);
  if (started) {
    process::ProcessCommand command{start};
    if (auto spawned = setup.start(std::move(command)); !spawned) started = fail(text::cannot_start(start, spawned.error().text()));
  }
  if (!started) {
    (void)record_failure(paths->data, started.error().text());
    // A failed start is the outcome only when the step worked; otherwise the caller gets the
    // step's failure.
    if (result) return started;
  }
  return result;
}

}  // namespace tovik_update::self_update
