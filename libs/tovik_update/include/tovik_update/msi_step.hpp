#pragma once
// The Windows Installer road of the self-update: `msi_step` pins the copy down to one product in
// one context and decides how its new package runs, refusing everything it can't be sure of. The
// preparation runs it as a pre-check; the update helper runs it again after the old launcher has
// exited and carries the step out. The decision only reads; the carrying out runs msiexec.
#include <filesystem>
#include <string>
#include <string_view>

#include "tovik_update/descriptor.hpp"
#include "tovik_update/msi_migrate.hpp"
#include "base/result.hpp"

namespace tovik_update::self_update {

using msi_migrate::Step;
using base::Result;
using base::Status;

namespace text {
// {0} the app's name.
std::string not_registered(std::string_view app);
inline constexpr std::string_view REGISTERED_BOTH =
    "this app is registered both for your account and for everyone, so it can't tell which copy to update. Use the "
    "app's installer instead.";
inline constexpr std::string_view NOT_ONE_REGISTRATION =
    "Windows lists this app's installation more than once or not at all, so it can't tell which copy to update. Use "
    "the app's installer instead.";
inline constexpr std::string_view OTHER_ACCOUNT_SETTING =
    "Windows lists this app for a different account setting than this copy, so it can't be sure which copy it would "
    "update. Use the app's installer instead.";
// {0} the failure of the install for everyone.
std::string migrated_for_account(std::string_view everyone);
// {0} the failure of the install for everyone, {1} that of the per-user reinstall.
std::string migration_lost(std::string_view everyone, std::string_view account);
}  // namespace text

// How the package is to run for the copy at `exe`, or why it can't be updated this way.
Result<Step> msi_step(const AppDescriptor& app, const std::filesystem::path& exe);

// Carries the step out with the package: a reinstall, or remove, install for everyone and, when
// that fails, install for the user again (reported as a failure all the same).
Status carry_out(const Step& step, const std::filesystem::path& package);

// The helper's Windows Installer step: `msi_step` on the old executable, then `carry_out`.
Status apply_msi_update(const AppDescriptor& app, const std::filesystem::path& old_exe,
                        const std::filesystem::path& package);

}  // namespace tovik_update::self_update
