#pragma once
// The Windows Installer roads of the install step.
#include <filesystem>
#include <optional>
#include <string>

#include "pending.hpp"
#include "zelvanor_launcher_native/downgrade.hpp"

namespace zelvanor_launcher_native::install::windows {

// A downloaded package with the digest it was checked against.
struct Package {
  std::filesystem::path path;
  std::string digest;
  std::string version;  // the version label
};

// Going back from `restore` (installed now) to `target`. A per-machine scope takes the elevated
// batch; any other runs the steps directly. The job's Stop counts only while waiting for the
// installer turn.
Status downgrade_msi(const TovikApp& app, const Package& target, const Package& restore,
                     const std::optional<std::filesystem::path>& folder, std::optional<MsiScope> scope,
                     const http::Stop& stop, const ProgressFn& progress);

}  // namespace zelvanor_launcher_native::install::windows
