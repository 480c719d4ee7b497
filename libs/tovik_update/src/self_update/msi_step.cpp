/*
 * Decides how an update package has to be applied to a copy of the app registered with Windows
 * Installer, then applies it. msi_step turns the copy's registration into a Step, refusing when
 * the registration is missing or ambiguous, and carry_out runs that Step as either a reinstall or
 * a move from a per-user to a per-machine install. apply_msi_update chains the two, so nothing is
 * removed or installed until msi_step has succeeded.
 */
#include "tovik_update/msi_step.hpp"

#include <fmt/format.h>

#include <system_error>

#include "tovik_update/detect.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/helper.hpp"
#include "tovik_update/install.hpp"
#include "tovik_update/msi_context.hpp"
#include "tovik_update/msi_copy.hpp"

namespace tovik_update::self_update {

namespace fs = std::filesystem;
namespace windows = install::windows;
using msi_copy::Registration;
using install::MsiScope;
using msi_migrate::Product;
using base::fail;

namespace text {
std::string not_registered(std::string_view app) {
  return fmt::format("{} isn't registered with the Windows Installer", app);
}
std::string migrated_for_account(std::string_view everyone) {
  return fmt::format("couldn't move the app to an install for everyone ({}); it was updated for your account instead",
                     everyone);
}
std::string migration_lost(std::string_view everyone, std::string_view account) {
  return fmt::format(
      "couldn't move the app to an install for everyone ({}), and reinstalling it for your account failed too ({}). "
      "Run its installer to get it back; your settings and documents are untouched",
      everyone, account);
}
}  // namespace text

namespace {

// The one product the app's registrations name, by its braced-GUID code.
Result<std::string> only_product_code(const AppDescriptor& app) {
  // Codes that aren't braced GUIDs are skipped, not refused. A second braced code fails at once,
  // without being compared with the first, and finding none fails with the same text.
  std::optional<std::string> code;
  for (const auto& install : detect::windows::msi_installs(app)) {
    if (!install::is_braced_guid(install.product_code)) continue;
    if (code) return fail(std::string(text::NOT_ONE_REGISTRATION));
    code = install.product_code;
  }
  if (!code) return fail(std::string(text::NOT_ONE_REGISTRATION));
  return *code;
}

}  // namespace

Result<Step> msi_step(const AppDescriptor& app, const fs::path& exe) {
  const auto found = msi_copy::windows::find(app, exe);
  if (!found) return fail(text::not_registered(app.display_name));
  if (*found == Registration::Both) return fail(std::string(text::REGISTERED_BOTH));

  // Stays empty for a copy registered as OwnFolder; that case skips the product code and scope
  // lookups and still goes on to msi_migrate's step.
  std::optional<Product> product;
  if (*found != Registration::OwnFolder) {
    const MsiScope scope = *found == Registration::PerUser ? MsiScope::PerUser : MsiScope::PerMachine;
    ZL_TRY(std::string code, only_product_code(app));
    // Two sources must agree on the scope: the registration that matched this copy, and the lookup
    // by product code. A mismatch stops here, before any step is chosen.
    ZL_TRY(MsiScope listed, msi_context::scope_of(code));
    if (listed != scope) return fail(std::string(text::OTHER_ACCOUNT_SETTING));
    product = Product{std::move(code), scope};
  }

  if (!exe.has_parent_path()) return fail(text::not_in_folder(app.display_name));
  const fs::path folder = msi_copy::windows::canonical(exe.parent_path());
  const msi_migrate::Profile profile = msi_migrate::windows::profile(app.display_name);
  const auto program_files = folders::absolute_env(std::string(msi_migrate::PROGRAM_FILES_VARIABLE).c_str());
  return msi_migrate::windows::step(product, folder, profile, program_files, app.display_name);
}

Status carry_out(const Step& step, const fs::path& package) {
  if (const auto* again = step.get_if<Step::Reinstall>()) return windows::reinstall(package, again->args, std::nullopt);
  // Relies on a Step that isn't Reinstall being Migrate; the pointer isn't tested.
  const auto& move = *step.get_if<Step::Migrate>();
  // The old product goes first, and a failed removal returns before any install is tried. From
  // here on the app is gone until one of the two installs below succeeds.
  ZL_CHECK(windows::remove_product(move.product_code, msi_migrate::log_beside(package, msi_migrate::REMOVE_LOG)));
  const fs::path log = install::log_path(package);
  auto run = windows::run_reinstall(package, msi_migrate::PER_MACHINE_ARGS, move.to);
  Status everyone = run ? windows::reinstall_outcome(*run, log) : Status(fail(run.error().text()));
  if (everyone) return everyone;
  // The per-user run writes the package's log again: the failed run's log is kept under a name of
  // its own, and its text names that one.
  const fs::path kept = msi_migrate::log_beside(package, msi_migrate::EVERYONE_LOG);
  std::error_code ec;
  fs::rename(log, kept, ec);
  // Builds the error text again so that it names the renamed log. If the rename failed, the first
  // text stays.
  if (run && !ec) everyone = windows::reinstall_outcome(*run, kept);
  auto account = windows::reinstall(package, msi_migrate::PER_USER_ARGS, move.from);
  // The app is updated at this point, yet the result is still a failure, because the move to a
  // per-machine install didn't happen.
  if (account) return fail(text::migrated_for_account(everyone.error().text()));
  return fail(text::migration_lost(everyone.error().text(), account.error().text()));
}

Status apply_msi_update(const AppDescriptor& app, const fs::path& old_exe, const fs::path& package) {
  ZL_TRY(Step step, msi_step(app, old_exe));
  return carry_out(step, package);
}

}  // namespace tovik_update::self_update
