/*
 * Declares the calls through which the install step reaches the Windows Installer, the installer
 * turn, detection and portable installs. Detection yields MsiInstall entries, whose product codes
 * and scopes feed the removal calls. Long-running operations take a Stop and a progress callback;
 * those that can fail report it through Result, Status or tl::expected, so callers must check
 * before using a value.
 */
#pragma once
// Windows Installer operations, detection and portable installs as the install step calls them.
// Their own modules arrive on other branches; until they are merged these stand in for them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/result.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/install_step.hpp"
#include "zelvanor_launcher_native/manifest.hpp"
#include "zelvanor_launcher_native/paths.hpp"

namespace zelvanor_launcher_native::install {

// Whether a package is installed for one user or for the whole machine. Many calls take it as an
// optional, where empty means the scope isn't known or given.
enum class MsiScope : std::uint8_t { PerUser, PerMachine };
std::string_view scope_name(MsiScope scope);
bool is_braced_guid(std::string_view code);
Result<std::filesystem::path> msi_path(const std::filesystem::path& package);
// Derives the log's path from the package's path; it returns no error and creates no file.
std::filesystem::path log_path(const std::filesystem::path& package);
// Gives the installer argument that selects the folder, or an error when it can't be built.
Result<std::string> msi_folder_argument(const std::filesystem::path& folder);
inline constexpr std::string_view CANCELLED = "cancelled";
std::uint32_t current_process_id();

}  // namespace zelvanor_launcher_native::install

namespace zelvanor_launcher_native::install::windows {

Result<std::filesystem::path> msiexec();
Status explain(std::int32_t exit_code);
// Runs the package without a Stop or progress callback, so it can't be told to wait for a turn or
// to cancel. The caller has to hold the installer turn already.
Status run_direct(const std::filesystem::path& package, const std::optional<std::filesystem::path>& folder,
                  std::optional<MsiScope> scope);
// Takes the same package, folder and scope as run_direct, plus the stop and progress that waiting
// for the turn needs.
Status run_msi(const std::filesystem::path& package, const std::optional<std::filesystem::path>& folder,
               std::optional<MsiScope> scope, const http::Stop& stop, const ProgressFn& progress);
Status uninstall_msi(const TovikApp& app, const http::Stop& stop, const ProgressFn& progress);
// Why a removal failed, and whether it had already changed something.
struct RemovalFailure {
  std::string text;
  // True means the failure came partway, so the product may be partly unregistered and the caller
  // can't assume the earlier state.
  bool removed_some = false;
};
tl::expected<void, RemovalFailure> remove_registrations(const TovikApp& app);

}  // namespace zelvanor_launcher_native::install::windows

namespace zelvanor_launcher_native::queue {

using zelvanor_launcher_core::Result;
using zelvanor_launcher_core::Status;

// The process-wide installer turn, held while alive.
class Turn {
 public:
  Turn() = default;
};
// Takes the turn: "cancelled" when the job is cancelled while it waits.
Result<Turn> take(const http::Stop& stop, const install::ProgressFn& progress, const install::JobPhase& after_wait);

}  // namespace zelvanor_launcher_native::queue

namespace zelvanor_launcher_native::detect::windows {

// One registration found for an app. The optional fields stay empty when a detail couldn't be
// determined, so test them before use.
struct MsiInstall {
  std::string product_code;
  std::optional<std::filesystem::path> exe;
  std::optional<zelvanor_launcher_core::version::Version> version;
  // An empty scope compares unequal to PerMachine, so such an entry is not treated as a
  // machine-wide install.
  std::optional<install::MsiScope> scope;
};
std::vector<MsiInstall> msi_installs(const install::TovikApp& app);
std::optional<zelvanor_launcher_core::version::Version> executable_version(const std::filesystem::path& path);
std::optional<install::MsiScope> record_scope(const install::TovikApp& app, std::string_view product_code);
bool location_is_in_record_scope(const install::TovikApp& app, std::string_view product_code,
                                 std::string_view location);

}  // namespace zelvanor_launcher_native::detect::windows

namespace zelvanor_launcher_native::install::msi_downgrade {

// Gives the removal lines for the elevated batch, or an error in place of the whole list.
Result<std::vector<std::string>> elevated_removals(const std::vector<detect::windows::MsiInstall>& registrations);

}  // namespace zelvanor_launcher_native::install::msi_downgrade

namespace zelvanor_launcher_native::msi_context {

using zelvanor_launcher_core::Result;
using zelvanor_launcher_core::Status;

// The answer of a scope lookup. Read kind first: scope starts as PerUser even when kind is
// Unknown, so its value alone proves nothing.
struct ScopeLookup {
  enum class Kind : std::uint8_t { Found, Unknown, Both };
  Kind kind = Kind::Unknown;
  install::MsiScope scope = install::MsiScope::PerUser;
};
Result<ScopeLookup> lookup(std::string_view product_code);

}  // namespace zelvanor_launcher_native::msi_context

namespace zelvanor_launcher_native::portable {

using zelvanor_launcher_core::Result;
using zelvanor_launcher_core::Status;

Result<manifest::Record> install(const install::TovikApp& app, const std::filesystem::path& zip,
                                 std::string_view version, const std::optional<manifest::Record>& record,
                                 const paths::Paths& paths, const std::optional<std::filesystem::path>& folder,
                                 bool replace, const install::RecordCallback& commit);
Status remove(const install::TovikApp& app, const manifest::Record& record);

}  // namespace zelvanor_launcher_native::portable
