/*
 * Runs installs and removals through the Windows Installer, one at a time in this process, and
 * builds the removal lines for an elevated downgrade. The entry points take the INSTALLER turn
 * first and hold it until the work returns.
 */
#include <fmt/format.h>

#include "zelvanor_launcher_native/install.hpp"

namespace zelvanor_launcher_native::install {

using base::fail;
using zelvanor_launcher_core::protocol::JobPhase;

// Shared by installs and removals; a second queue would let them overlap.
queue::Queue INSTALLER;

namespace windows {

Status run_msi(const std::filesystem::path& package, const std::optional<std::filesystem::path>& folder,
               std::optional<MsiScope> scope, const tovik_update::http::Stop& stop, const queue::Progress& progress) {
  ZL_TRY(queue::Turn turn, INSTALLER.take(stop, progress, JobPhase::Installing{}));
  return run_direct(package, folder, scope);
}

Status uninstall_msi(const TovikApp& app, const tovik_update::http::Stop& stop, const queue::Progress& progress) {
  ZL_TRY(queue::Turn turn, INSTALLER.take(stop, progress, JobPhase::Removing{}));
  auto removed = remove_registrations(app);
  // Keeps the error's kind as well as its text; removed_some is dropped here.
  if (!removed) return fail(removed.error().text.kind(), removed.error().text.text());
  return {};
}

// Takes no turn itself: uninstall_msi calls it while holding one, and taking another would wait on
// itself.
Removal remove_registrations(const TovikApp& app) {
  std::vector<std::string> codes;
  for (detect::windows::MsiInstall& install : detect::windows::msi_installs(app)) {
    codes.push_back(std::move(install.product_code));
  }
  if (codes.empty()) {
    return tl::unexpected(RemovalFailure{fmt::format("{} isn't registered with the Windows Installer", app.name), false});
  }
  return tovik_update::install::windows::remove_products(codes);
}

}  // namespace windows

namespace msi_downgrade {

Result<std::vector<std::string>> elevated_removals(const std::vector<detect::windows::MsiInstall>& registrations) {
  std::vector<std::string> lines;
  for (const auto& r : registrations) {
    // Entries with an empty scope are skipped too.
    if (r.scope != MsiScope::PerMachine) continue;
    // The code goes unquoted into an elevated command line, so anything but a braced GUID fails
    // the whole list.
    if (!tovik_update::install::is_braced_guid(r.product_code)) {
      return fail(fmt::format("couldn't read the installed copy's registration ({})", r.product_code));
    }
    lines.push_back(fmt::format("/x {} /passive /norestart", r.product_code));
  }
  return lines;
}

}  // namespace msi_downgrade

}  // namespace zelvanor_launcher_native::install
