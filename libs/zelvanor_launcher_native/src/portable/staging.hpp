#pragma once
// Staging folders of installs running in this process: recovery leaves them alone even though
// their process (this one) runs, while folders of this process's id that no install holds are
// leftovers of an earlier process that had the same id.
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_native/manifest.hpp"
#include "zelvanor_launcher_native/paths.hpp"

namespace zelvanor_launcher_native::portable {

class ActiveStaging {
 public:
  explicit ActiveStaging(std::filesystem::path path);
  ~ActiveStaging();
  ActiveStaging(const ActiveStaging&) = delete;
  ActiveStaging& operator=(const ActiveStaging&) = delete;

 private:
  std::filesystem::path path_;
};

// Deletes a staging folder so that what recovery reads goes last: the backup and the unpacked
// files, then the "backed-up" marker, then the journal, then the rest. A kill part-way leaves a
// journal only while the backup it needs, or no longer needs, is settled. Failures are ignored.
void remove_staging(const std::filesystem::path& path);

// The path of a new staging folder of `app` in the cache folder's "staging" ("{app}-{process
// id}-{nanoseconds}"), checked to lie in plain folders; its parent is made.
base::Result<std::filesystem::path> new_staging_path(std::string_view app, const paths::Paths& paths);

// Deletes every folder that `files` (relative to `folder`) leave empty, up to the folder, and
// the folder itself when `with_folder`. Failures are ignored.
void remove_empty_folders(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& files,
                          bool with_folder);

// Deletes the record's files, the executable last, so a removal cut off short of its end still
// leaves the app that detection finds, then the folders they leave empty, the install folder too.
base::Status delete_recorded(const zelvanor_launcher_core::catalog::TovikApp& app, const manifest::Record& record);

}  // namespace zelvanor_launcher_native::portable
