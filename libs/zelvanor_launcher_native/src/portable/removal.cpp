// Removal of a portable app, journaled so that a kill part-way is finished at the next start.
#include <chrono>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/process_id.hpp"
#include "portable/staging.hpp"
#include "tovik_update/path_parts.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::portable {

namespace fs = std::filesystem;
namespace files = base::files;
namespace path_parts = tovik_update::path_parts;
using base::fail;

Result<fs::path> new_staging_path(std::string_view app, const paths::Paths& paths) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail(std::string(text::CLOCK_BEFORE_EPOCH));
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  fs::path path = paths.cache / "staging" / base::files::from_utf8(fmt::format("{}-{}-{}", app, base::process::current_process_id(), nanos));
  ZL_CHECK(validate_owned_directory(paths.cache, path));
  ZL_CHECK(files::create_folders(path.parent_path()));
  return path;
}

void remove_empty_folders(const fs::path& folder, const std::vector<fs::path>& relative, bool with_folder) {
  const auto top = path_parts::components(folder);
  for (const fs::path& file : relative) {
    for (fs::path current = (folder / file).parent_path();
         path_parts::starts_with(current, folder) && path_parts::components(current) != top;
         current = current.parent_path()) {
      // A folder a kill kept from being made doesn't stop the climb; one that stays does.
      if (!files::followed_attributes(current)) continue;
      if (!files::remove_empty_folder(current)) break;
    }
  }
  if (with_folder) (void)files::remove_empty_folder(folder);
}

Status delete_recorded(const TovikApp& app, const Record& record) {
  ZL_TRY(Owned owned, recorded_files(app.id, record));
  const auto executable = path_parts::strip_prefix(record.path, owned.folder);
  std::vector<fs::path> order;
  for (const fs::path& file : owned.files)
    if (!executable || file != *executable) order.push_back(file);
  if (executable && order.size() < owned.files.size()) order.push_back(*executable);
  for (const fs::path& file : order) {
    const fs::path target = owned.folder / file;
    if (files::followed_attributes(target)) ZL_CHECK(files::remove_file(target));
  }
  // Folders left empty go too, up to and with the install folder; a foreign file keeps its folders.
  remove_empty_folders(owned.folder, owned.files, true);
  return {};
}

Status remove(const TovikApp& app, const Record& record, const paths::Paths& paths, const Forget& forget) {
  ZL_TRY(Owned owned, recorded_files(app.id, record));
  ZL_TRY(const fs::path staging_path, new_staging_path(app.id, paths));
  const ActiveStaging active(staging_path);
  Staging staging(staging_path);
  if (auto made = files::create_folder(staging_path); !made) {
    (void)std::move(staging).keep();  // not ours: someone else's folder of that name
    return made;
  }
  Journal journal;
  journal.app = std::string(app.id);
  journal.step = Journal::Step::Removal;
  journal.folder = owned.folder;
  journal.previous = Stamp::of(record);
  ZL_TRY(const std::string journal_bytes, journal_text(journal));
  ZL_CHECK(base::files::write_atomic(staging_path / JOURNAL_FILE, journal_bytes));
  // A failure here drops the journal with the staging folder: the record stays, and so does the
  // executable, so the app is still found and can be removed again.
  ZL_CHECK(delete_recorded(app, record));
  // The files are gone; when the record can't be dropped now, the journal lets the next start
  // drop it.
  if (!forget(app.id)) (void)std::move(staging).keep();
  return {};
}

}  // namespace zelvanor_launcher_native::portable
