#pragma once
// The update helper's mode: a copy of the launcher started with "--finish-update" checks where it
// runs and what it was given, waits for the old launcher to end, applies the step, records a
// failure for the next start and starts the launcher again. Also the two checks the preparation
// runs because they state what the helper will require.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/authenticode.hpp"
#include "tovik_update/descriptor.hpp"
#include "tovik_update/handoff.hpp"
#include "tovik_update/process.hpp"
#include "base/result.hpp"

namespace tovik_update::self_update {

inline constexpr std::chrono::milliseconds OLD_PROCESS_WAIT{60000};

namespace text {
inline constexpr std::string_view HELPER_LOST = "the update helper couldn't find itself";
// {0} the app's name.
std::string only_own_update(std::string_view app);
std::string still_running(std::string_view app);
std::string not_in_folder(std::string_view app);
// {0} the executable, {1} the error text.
std::string cannot_start(const std::filesystem::path& exe, std::string_view reason);
// {0} the app's name, {1} the cache folder as given.
std::string other_cache(std::string_view app, const std::filesystem::path& cache);
}  // namespace text

// What the helper's work runs on; tests replace parts of it.
struct HelperSetup {
  std::optional<std::filesystem::path> self;  // the helper's executable; the system's answer when absent
  std::chrono::milliseconds wait = OLD_PROCESS_WAIT;
  authenticode::Verifier verify = authenticode::default_verifier();
  std::function<Status(process::ProcessCommand)> start = process::spawn_detached;
  // Carries out the Windows Installer step for (old executable, package); `apply_msi_update` when empty.
  std::function<Status(const std::filesystem::path&, const std::filesystem::path&)> msi_step;
};

// None when `args` (after the program path) are not the helper's; else the outcome of its work.
std::optional<Status> finish(const AppDescriptor& app, const std::vector<std::string>& args,
                             const HelperSetup& setup = {});

// The file name's stem (before the last ".") equals the app's id or an alternate stem, ASCII
// letter case ignored.
bool is_own_executable(const AppDescriptor& app, const std::filesystem::path& path);

// The cache folder that the helper derives from `exe` is `cache`.
Status same_cache_as_helper(const AppDescriptor& app, const std::filesystem::path& cache,
                            const std::filesystem::path& exe);

// The executable to start after a Windows Installer update.
std::filesystem::path exe_after_msi(const AppDescriptor& app, bool registered, const std::filesystem::path& old);

}  // namespace tovik_update::self_update
