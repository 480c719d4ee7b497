/*
 * Answers the installer, detection and portable calls with fixed results and touches no
 * registration. Operations that would change or look up an installation fail with one shared text,
 * while detection queries report that nothing was found. The scope name, process id and log path
 * are really computed, and taking the installer turn succeeds at once.
 */
#include "pending.hpp"

#include <unistd.h>

namespace zelvanor_launcher_native {
namespace {
// The error text shared by the failing calls below, so callers see the same message whichever one
// they reach.
constexpr std::string_view NOT_YET = "not available in this build";
}

namespace install {
// Two-way choice: a value other than PerUser is named PerMachine, so a new scope would need its
// own case here.
std::string_view scope_name(MsiScope scope) { return scope == MsiScope::PerUser ? "PerUser" : "PerMachine"; }
// Rejects every code, well-formed ones included.
bool is_braced_guid(std::string_view) { return false; }
std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }
Result<std::filesystem::path> msi_path(const std::filesystem::path&) { return zelvanor_launcher_core::fail(std::string(NOT_YET)); }
// Works on a copy because replace_extension changes the path in place. Just the last extension
// goes: app.1.2.msi gives app.1.2.log, and a name with no extension gains .log.
std::filesystem::path log_path(const std::filesystem::path& package) { return std::filesystem::path(package).replace_extension("log"); }
Result<std::string> msi_folder_argument(const std::filesystem::path&) { return zelvanor_launcher_core::fail(std::string(NOT_YET)); }
}  // namespace install

namespace install::windows {
Result<std::filesystem::path> msiexec() { return zelvanor_launcher_core::fail(std::string(NOT_YET)); }
Status explain(std::int32_t) { return zelvanor_launcher_core::fail(std::string(NOT_YET)); }
Status run_direct(const std::filesystem::path&, const std::optional<std::filesystem::path>&, std::optional<MsiScope>) {
  return zelvanor_launcher_core::fail(std::string(NOT_YET));
}
Status run_msi(const std::filesystem::path&, const std::optional<std::filesystem::path>&, std::optional<MsiScope>,
               const http::Stop&, const ProgressFn&) {
  return zelvanor_launcher_core::fail(std::string(NOT_YET));
}
Status uninstall_msi(const TovikApp&, const http::Stop&, const ProgressFn&) { return zelvanor_launcher_core::fail(std::string(NOT_YET)); }
tl::expected<void, RemovalFailure> remove_registrations(const TovikApp&) {
  // The false flag tells the caller that no registration was removed before the failure.
  return tl::unexpected(RemovalFailure{std::string(NOT_YET), false});
}
}  // namespace install::windows

namespace queue {
// Returns without waiting: neither the stop nor the progress callbacks are consulted, so a
// cancelled job gets a turn too.
Result<Turn> take(const http::Stop&, const install::ProgressFn&, const install::JobPhase&) { return Turn{}; }
}  // namespace queue

namespace detect::windows {
// An empty list reads as "not installed", not as a failed query.
std::vector<MsiInstall> msi_installs(const install::TovikApp&) { return {}; }
std::optional<zelvanor_launcher_core::version::Version> executable_version(const std::filesystem::path&) { return std::nullopt; }
std::optional<install::MsiScope> record_scope(const install::TovikApp&, std::string_view) { return std::nullopt; }
bool location_is_in_record_scope(const install::TovikApp&, std::string_view, std::string_view) { return false; }
}  // namespace detect::windows

namespace install::msi_downgrade {
// Fails even for an empty list, so callers can't take the result as "nothing to remove".
Result<std::vector<std::string>> elevated_removals(const std::vector<detect::windows::MsiInstall>&) {
  return zelvanor_launcher_core::fail(std::string(NOT_YET));
}
}  // namespace install::msi_downgrade

namespace msi_context {
Result<ScopeLookup> lookup(std::string_view) { return zelvanor_launcher_core::fail(std::string(NOT_YET)); }
}  // namespace msi_context

namespace portable {
// Fails before using any argument, so the commit callback is not called and no record is produced.
Result<manifest::Record> install(const install::TovikApp&, const std::filesystem::path&, std::string_view,
                                 const std::optional<manifest::Record>&, const paths::Paths&,
                                 const std::optional<std::filesystem::path>&, bool, const install::RecordCallback&) {
  return zelvanor_launcher_core::fail(std::string(NOT_YET));
}
}  // namespace portable

}  // namespace zelvanor_launcher_native
