#pragma once
// What the launcher and the update library say to Windows Installer: the path of msiexec.exe, its
// command lines, the sentences for its exit codes, and the checks on what goes into a command line.
// Written once; the launcher's install module uses these with its own callers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/http.hpp"
#include "tovik_update/process.hpp"
#include "base/result.hpp"

namespace tovik_update::install {

using base::Result;
using base::Status;

// Whom an installed product was installed for. An absent scope means not known; msiexec then gets
// no scope argument.
enum class MsiScope : std::uint8_t { PerUser, PerMachine };

// "PerUser", "PerMachine" (log lines).
std::string_view scope_name(MsiScope scope);

// The text a cancelled or refused run ends with, the same as a cancelled job's; the failure
// carries the `Cancelled` kind.
using http::CANCELLED;
inline auto cancelled() { return http::stop_failure(http::StopState::Cancelled); }

// A product code as Windows Installer writes it: 38 bytes, "{" and "}" around 8-4-4-4-12 ASCII hex
// digits of either case.
bool is_braced_guid(std::string_view code);

// The package's absolute canonical path without the extended-length prefix, or
// "couldn't resolve the Windows Installer package {path} ({system error})".
Result<std::filesystem::path> msi_path(const std::filesystem::path& package);

// The package path with its extension replaced by "log": where msiexec writes its log.
std::filesystem::path log_path(const std::filesystem::path& package);

// INSTALLFOLDER="{folder}", to be passed raw: the folder must be Unicode ("unusual characters in a
// path") and hold no control character or double quote
// ("couldn't use install folder {folder}: the path contains invalid characters").
Result<std::string> msi_folder_argument(const std::filesystem::path& folder);

namespace windows {

// Windows Installer exit codes that mean something to the callers.
inline constexpr std::int32_t SUCCESS = 0;
inline constexpr std::int32_t SUCCESS_REBOOT_INITIATED = 1641;
inline constexpr std::int32_t SUCCESS_REBOOT_REQUIRED = 3010;
inline constexpr std::int32_t INSTALL_USEREXIT = 1602;
inline constexpr std::int32_t INSTALL_ALREADY_RUNNING = 1618;
inline constexpr std::int32_t ACCESS_DENIED_1303 = 1303;
inline constexpr std::int32_t ACCESS_DENIED_1925 = 1925;

// {SystemRoot}\System32\msiexec.exe; "C:\Windows" when "SystemRoot" is unset. A set value that is
// empty or not absolute fails with `process::windows_system_program`'s text rather than naming a
// program relative to the current folder.
Result<std::filesystem::path> msiexec();

// Success for 0, 1641 and 3010; otherwise the sentence for the code.
Status explain(std::int32_t exit_code);

// msiexec's common form: `{action} target /passive /norestart /l*v log`, without a window.
process::ProcessCommand msiexec_command(const std::filesystem::path& msiexec, std::string_view action,
                                        std::string target, const std::filesystem::path& log);

// msiexec /i {package} /passive /norestart /l*v {log} [INSTALLFOLDER="…"] [scope], without a
// console window. The package and log are ordinary arguments; the folder argument (from
// `msi_folder_argument`) and the scope properties go raw.
process::ProcessCommand install_command(const std::filesystem::path& msiexec, const std::filesystem::path& package,
                                        const std::optional<std::string>& folder_argument,
                                        std::optional<MsiScope> scope);

// msiexec /x {product code} /passive /norestart, without a console window.
process::ProcessCommand removal_command(const std::filesystem::path& msiexec, std::string_view product_code);

// What the failures of a run name the program as.
inline constexpr std::string_view INSTALLER_LABEL = "the Windows Installer";

// Installs the package and waits for msiexec without a time limit. Nothing starts when msiexec,
// the package or the folder argument can't be had. A start failure gives
// "couldn't start the Windows Installer ({system error})"; exit code 1602 gives "cancelled"; any
// other failing code "{sentence}. Its log is at {the package as given, with the extension log}".
Status run_direct(const std::filesystem::path& package, const std::optional<std::filesystem::path>& folder,
                  std::optional<MsiScope> scope);

struct RemovalFailure {
  base::Error text;
  bool removed_some = false;  // an earlier product of the list was removed before the failure
};
using Removal = tl::expected<void, RemovalFailure>;

// Removes the products in order (msiexec /x, no log, no scope), each waited for without a time
// limit; the first failure ends the list with the start failure or the exit code's sentence.
[[nodiscard]] Removal remove_products(const std::vector<std::string>& product_codes);

}  // namespace windows

}  // namespace tovik_update::install
