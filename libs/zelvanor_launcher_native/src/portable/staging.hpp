#pragma once
// Staging folders of installs running in this process: recovery leaves them alone even though
// their process (this one) runs, while folders of this process's id that no install holds are
// leftovers of an earlier process that had the same id.
#include <filesystem>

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

}  // namespace zelvanor_launcher_native::portable
