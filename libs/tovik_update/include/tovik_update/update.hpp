#pragma once
// The self-update's preparation, everything done while the old program still runs: the release
// must be newer, the package that fits the running copy is picked and bound to the release,
// downloaded with its checksum, the signatures and the folders are checked, and the package is
// handed to a copied update helper. Success means the helper runs and the program should quit.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tovik_update/authenticode.hpp"
#include "tovik_update/descriptor.hpp"
#include "tovik_update/handoff.hpp"
#include "tovik_update/http.hpp"
#include "tovik_update/paths.hpp"
#include "tovik_update/self_update.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"

namespace tovik_update::self_update {

using zelvanor_launcher_core::platform::Platform;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_core::release::Release;

inline constexpr std::string_view CHECKSUMS_ASSET = "SHA256SUMS.txt";

namespace text {
std::string not_newer(std::string_view app, std::string_view release, std::string_view current);
std::string no_asset(std::string_view app, std::string_view release, std::string_view kind, std::string_view platform);
std::string version_mismatch(std::string_view app, std::string_view release);
std::string url_file_mismatch(std::string_view app, std::string_view asset);
inline constexpr std::string_view UNEXPECTED_FILE_NAME = "the release has an unexpected file name";
std::string checksums_unavailable(std::string_view reason);
std::string no_checksum(std::string_view asset);
// "this copy of {0} can't update itself; download the new version instead"
std::string cannot_update_itself(std::string_view app);
}  // namespace text

// What the preparation runs on; tests replace parts of it.
struct UpdateSetup {
  std::optional<std::filesystem::path> running;  // this program's executable; the system's answer when absent
  authenticode::Verifier verify = authenticode::default_verifier();
  std::uint32_t pid = 0;                          // this process's id when 0
  std::function<std::int64_t()> unix_now;         // the system clock when empty
  // Starts the helper (id, cache, pid, installed, finish); `windows_helper` when empty.
  std::function<Status(std::string_view, const std::filesystem::path&, std::uint32_t, const std::filesystem::path&,
                       const Finish&)>
      hand_off;
  // The Windows Installer pre-check of the installed copy; `msi_step` when empty.
  std::function<Status(const std::filesystem::path&)> msi_step;
};

using PhaseReport = std::function<void(const JobPhase&)>;
using Readiness = std::function<Status()>;

Status update(const AppDescriptor& app, const Install& install, const Release& release, Platform platform,
              const http::Http& http, const paths::Paths& paths, const http::Stop& stop, const PhaseReport& progress,
              const Readiness& ready, std::optional<std::string_view> builtin, const UpdateSetup& setup = {});

// The newer-version rule: a developer build counts only major, minor and patch.
bool newer_than_running(const zelvanor_launcher_core::version::Version& release,
                        const zelvanor_launcher_core::version::Version& current);
// The tag segment and file segment after "/releases/download/" in a URL.
struct UrlBinding {
  std::string tag;
  std::string file;
};
std::optional<UrlBinding> url_binding(std::string_view url);

}  // namespace tovik_update::self_update
