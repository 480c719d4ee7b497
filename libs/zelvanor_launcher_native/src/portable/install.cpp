#include <algorithm>
#include <cstdint>

#include "base/files.hpp"
#include "portable/staging.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::portable {

namespace fs = std::filesystem;
namespace files = base::files;
using base::fail;
using zelvanor_launcher_core::platform::PackageKind;

Staging::~Staging() {
  if (path_.empty()) return;
  remove_staging(path_);
}

fs::path Staging::keep() && {
  fs::path path = std::move(path_);
  path_.clear();
  return path;
}

namespace {

bool listed(const std::vector<fs::path>& list, const fs::path& file) {
  return std::any_of(list.begin(), list.end(), [&file](const fs::path& p) { return same_windows_path(p, file); });
}

// The files a running install has changed, for the way back.
struct Changes {
  std::vector<fs::path> backed_up;  // copied into the backup, in order
  std::size_t removed = 0;          // how many of them, from the first, have left the install folder
  std::vector<fs::path> placed;     // created in the install folder, in order
};

// Moves every protected file that is there into the backup. All copies are made and flushed
// before the first original goes, so an old file is always whole in one of the two places; the
// marker between the two tells recovery after a kill that the backup is whole.
Status move_aside(const fs::path& folder, const fs::path& staging, const std::vector<fs::path>& protected_files,
                  Changes& changes) {
  const fs::path backup = staging / "backup";
  std::vector<fs::path> copies;
  for (const fs::path& file : protected_files) {
    const fs::path target = folder / file;
    if (!files::followed_attributes(target)) continue;
    // A record that names one file twice.
    if (std::find(changes.backed_up.begin(), changes.backed_up.end(), file) != changes.backed_up.end()) continue;
    const fs::path copy = backup / file;
    ZL_CHECK(files::create_folders(copy.parent_path()));
    ZL_CHECK(files::copy_file(target, copy, files::Copy::CreateNew));
    changes.backed_up.push_back(file);
    copies.push_back(copy);
  }
  ZL_CHECK(files::flush(copies));
  const fs::path marker = staging / BACKED_UP_FILE;
  {
    ZL_TRY(files::File made, files::File::create_new(marker));
    ZL_CHECK(made.close());
  }
  ZL_CHECK(files::flush({marker}));
  for (const fs::path& file : changes.backed_up) {
    ZL_CHECK(files::remove_file(folder / file));
    ++changes.removed;
  }
  return {};
}

// Each new file is moved out of staging when both are on one volume, so its data isn't written
// twice; otherwise it is copied. Either way the target is created new and nothing is replaced.
// The rollback never needs the staged copy: it deletes what was placed and restores the backup.
Status place_files(const fs::path& folder, const Layout& layout, Changes& changes) {
  for (const fs::path& file : layout.files) {
    const fs::path source = layout.root / file;
    const fs::path target = folder / file;
    ZL_CHECK(files::create_folders(target.parent_path()));
    // Extraction makes plain files only; anything else found in staging is copied, which reads
    // through a link instead of moving the link itself into place.
    ZL_TRY(auto kind, files::own_attributes(source));
    if (kind && (*kind & files::LINK_OR_FOLDER) == 0) {
      ZL_TRY(bool moved, files::move_new(source, target));
      if (moved) {
        changes.placed.push_back(file);
        continue;
      }
    }
    ZL_TRY(files::File in, files::File::open_read(source));
    ZL_TRY(files::File out, files::File::create_new(target));
    changes.placed.push_back(file);
    ZL_CHECK(files::copy_data(files::reader(in), out, UINT64_MAX));
    out.start_writeback();
    ZL_CHECK(out.close());
  }
  return {};
}

// Puts the previous files back after `failure`; the text to fail with. When a file can't be put
// back the staging folder stays, with the backup inside, and the text names it. Only the files
// that left the folder come back: one that could not be removed (a running program's, which
// Windows keeps) is still there whole, and writing over it would fail the same way.
std::string roll_back(const fs::path& folder, const fs::path& backup, const Changes& changes, std::string failure,
                      Staging& staging) {
  for (const fs::path& file : changes.placed) (void)files::remove_file(folder / file);
  const std::vector<fs::path> gone(changes.backed_up.begin(),
                                   changes.backed_up.begin() + static_cast<std::ptrdiff_t>(changes.removed));
  for (const fs::path& file : gone) {
    if (auto restored = files::copy_file(backup / file, folder / file, files::Copy::Overwrite); !restored) {
      const fs::path kept = std::move(staging).keep();
      return text::not_restored(failure, restored.error().text(), kept);
    }
  }
  // Whole again: a kill from here on must not undo anything more.
  std::vector<fs::path> back;
  for (const fs::path& file : gone) back.push_back(folder / file);
  if (auto flushed = files::flush(back); !flushed) {
    const fs::path kept = std::move(staging).keep();
    return text::not_restored(failure, flushed.error().text(), kept);
  }
  std::error_code ignored;
  fs::remove(staging.path() / BACKED_UP_FILE, ignored);
  return failure;
}

struct Target {
  fs::path folder;
  std::vector<fs::path> protected_files;  // relative to `folder`
};

Result<Target> target_of(const TovikApp& app, const std::optional<Record>& previous, const paths::Paths& paths,
                         const std::optional<fs::path>& root) {
  if (previous) {
    ZL_TRY(Owned owned, recorded_files(app.id, *previous));
    return Target{std::move(owned.folder), std::move(owned.files)};
  }
  const fs::path base = root ? *root : paths.data / "apps";
  ZL_CHECK(validate_directory(base));
  ZL_TRY(fs::path resolved, resolve_missing(base));
  return Target{resolved / base::files::from_utf8(app.id), {}};
}

// The staging folder goes with these ends, once committed or undone.
struct PlacedFiles final : Placed::Ends {
  explicit PlacedFiles(const fs::path& staging_path) : active(staging_path), staging(staging_path) {}

  void commit() override {}
  base::Error undo(base::Error failure) override {
    const auto kind = failure.kind();
    const fs::path staging_path = staging.path();
    std::string text = roll_back(folder, staging_path / "backup", changes, std::string(failure.text()), staging);
    remove_empty_folders(folder, changes.placed, made_folder);
    return base::Error(kind, std::move(text));
  }

  // Declared first, so the folder is gone before recovery may take it for a leftover.
  ActiveStaging active;
  Staging staging;
  fs::path folder;
  Changes changes;
  bool made_folder = false;  // the install made `folder`
};

}  // namespace

Result<Placed> place(const TovikApp& app, const fs::path& zip, std::string_view version,
                     const std::optional<Record>& previous, const paths::Paths& paths,
                     const std::optional<fs::path>& root, bool replace,
                     const zelvanor_launcher_core::clock::Clock& clock) {
  ZL_TRY(Target target, target_of(app, previous, paths, root));
  const fs::path& folder = target.folder;
  ZL_CHECK(validate_owned_directory(folder, folder));

  ZL_TRY(const fs::path staging_path, new_staging_path(app.id, paths));
  // Marked active before the folder exists, so that recovery in this process never takes it for a
  // leftover; the staging folder is owned from its creation on.
  auto state = std::make_unique<PlacedFiles>(staging_path);
  if (auto made = files::create_folder(staging_path); !made) {
    (void)std::move(state->staging).keep();  // not ours: someone else's folder of that name
    return fail_from(std::move(made));
  }

  const fs::path unpacked = staging_path / "unpacked";
  ZL_CHECK(files::create_folder(unpacked));
  ZL_TRY(Extracted extracted, extract(zip, unpacked));
  ZL_TRY(Layout layout, flatten_zip_layout(app, unpacked, std::move(extracted.files), extracted.entries));
  const auto exe = std::find_if(layout.files.begin(), layout.files.end(),
                                [&app](const fs::path& f) { return is_root_executable(f, app); });
  if (exe == layout.files.end()) return fail(std::string(text::NO_EXECUTABLE));

  // Nothing the launcher didn't place is overwritten without consent, and a folder or link never.
  for (const fs::path& file : layout.files) {
    const fs::path destination = folder / file;
    ZL_CHECK(validate_owned_directory(folder, destination.parent_path()));
    auto attributes = files::own_attributes(destination);
    if (!attributes || !attributes->has_value()) continue;
    const bool link_or_folder = (**attributes & files::LINK_OR_FOLDER) != 0;
    if (listed(target.protected_files, file)) {
      if (link_or_folder) return fail(std::string(text::WOULD_OVERWRITE));
      continue;
    }
    if (!replace || link_or_folder) return fail(std::string(text::WOULD_OVERWRITE));
    target.protected_files.push_back(file);
  }

  Record record;
  record.version = std::string(version);
  record.kind = PackageKind::PortableZip;
  record.path = folder / *exe;
  record.installed_at = clock.unix_now();
  for (const fs::path& file : layout.files) record.files.push_back(folder / file);
  record.needs_root = false;

  Journal journal;
  journal.app = std::string(app.id);
  journal.folder = folder;
  journal.package = zip;
  // Made after the journal is written, so that recovery knows to take it away again.
  ZL_TRY(const auto existing, files::own_attributes(folder));
  journal.made_folder = !existing;
  if (previous) journal.previous = Stamp::of(*previous);
  journal.next = Stamp::of(record);
  journal.placed = layout.files;
  journal.backed_up = target.protected_files;
  ZL_TRY(const std::string journal_bytes, journal_text(journal));
  ZL_CHECK(base::files::write_atomic(staging_path / JOURNAL_FILE, journal_bytes));
  ZL_CHECK(files::create_folders(folder));

  state->folder = folder;
  state->made_folder = journal.made_folder;
  auto replaced = [&]() -> Status {
    ZL_CHECK(move_aside(folder, staging_path, target.protected_files, state->changes));
    ZL_CHECK(place_files(folder, layout, state->changes));
    // The record may only name files whose content is on the disk.
    return files::flush(record.files);
  }();
  Placed placed(std::move(record), std::move(state));
  if (!replaced) return tl::unexpected(std::move(placed).undo(std::move(replaced.error())));
  return placed;
}

}  // namespace zelvanor_launcher_native::portable
