#pragma once
// Going back to an older Windows Installer package: remove the installed registrations, install
// the older package, and put the current version back when either fails after something changed.
// A per-machine install runs all of it as one PowerShell batch under a single elevation prompt and
// reads the outcome from the batch's exit code; otherwise the steps run directly, one msiexec at a
// time. The whole operation holds the process-wide installer turn.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/install.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_native/install_step.hpp"

namespace zelvanor_launcher_native::install::msi_batch {

inline constexpr std::string_view UNUSUAL_CHARACTERS = "unusual characters in a path";
inline constexpr std::string_view INVALID_CHARACTERS = "couldn't use {}: the path contains invalid characters";
inline constexpr std::string_view CANT_HOLD = "couldn't keep the checked package {} safe until it is installed ({})";
inline constexpr std::string_view CANT_READ = "couldn't read {} ({})";
inline constexpr std::string_view CHANGED = "{} changed after it was checked, so it wasn't installed. Try again.";

// A package opened for reading with others allowed only to read it, until it is dropped. On Linux
// the file is kept open; nothing there stops other writers.
class Held {
 public:
  struct Handle;  // the system's open file
  explicit Held(std::unique_ptr<Handle> handle);
  Held(Held&&) noexcept;
  Held& operator=(Held&&) noexcept;
  ~Held();

 private:
  std::unique_ptr<Handle> handle_;
};

// Opens the package and checks its SHA-256 through the open handle against `digest` (white space
// trimmed, ASCII case ignored).
Result<Held> hold(const std::filesystem::path& package, std::string_view digest);

// The path as text fit for the batch: Unicode, and no control character or double quote.
Result<std::string> text(const std::filesystem::path& path);
// One PowerShell single-quoted string: single quotes and U+2018..U+201B doubled.
std::string quoted(std::string_view text);
// /i "{canonical package}" /passive /norestart /l*v "{log}" [INSTALLFOLDER="…"] ALLUSERS=1
Result<std::string> line(const std::filesystem::path& package, const std::optional<std::filesystem::path>& folder);
// Base64 of the text's UTF-16LE bytes (PowerShell's -EncodedCommand).
std::string encoded(std::string_view text);
// The command the non-elevated PowerShell runs: starts the encoded batch elevated and waits.
std::string outer_script(std::string_view powershell, std::string_view encoded_batch);

}  // namespace zelvanor_launcher_native::install::msi_batch

namespace zelvanor_launcher_native::install::msi_downgrade {

// Exit codes of the outer PowerShell and the batch's packed codes.
inline constexpr std::int32_t REFUSED = 1223;                // ERROR_CANCELLED: the prompt was refused
inline constexpr std::int32_t COULD_NOT_START = 0x20000001;  // 536870913
inline constexpr std::int32_t STEP_BASE = 0x20000000;        // 536870912

inline constexpr std::string_view PERMISSION_NOT_GIVEN = "permission wasn't given";
inline constexpr std::string_view IT_WAS_CANCELLED = "it was cancelled";
inline constexpr std::string_view NOT_REGISTERED = "{} isn't registered with the Windows Installer";
inline constexpr std::string_view NOT_REGISTERED_FOR_ALL = "{} isn't registered with the Windows Installer for all users";
inline constexpr std::string_view NO_SYSTEM_ROOT = "SystemRoot is not set to an absolute path";
inline constexpr std::string_view NO_PERMISSION = "couldn't ask Windows for permission to go back to {} {}, so nothing was changed.";
inline constexpr std::string_view NOT_REMOVED = "{} {} couldn't be removed ({}), so nothing was changed.";
inline constexpr std::string_view NOT_INSTALLED_PUT_BACK = "{0} {1} couldn't be installed ({2}). {0} {3} was put back.";
inline constexpr std::string_view NOT_INSTALLED_NOT_PUT_BACK =
    "{0} {1} couldn't be installed ({2}), and putting {3} back failed too ({4}). Install {0} again from the launcher.";
inline constexpr std::string_view NOT_REMOVED_PUT_BACK =
    "{0} {1} couldn't be fully removed ({2}). It was put back, so {0} {1} is still installed.";
inline constexpr std::string_view NOT_REMOVED_NOT_PUT_BACK =
    "{0} {1} couldn't be fully removed ({2}), and putting it back failed too ({3}). Install {0} again from the "
    "launcher.";
inline constexpr std::string_view UNEXPECTED =
    "going back to {0} {1} stopped unexpectedly (code {2}). Check which version of {0} is installed.";

// The batch text: removes the per-machine registrations one by one, installs the older package,
// and puts the current one back when something failed after a change.
std::string script(std::string_view msiexec, const std::vector<std::string>& removals, std::string_view install,
                   std::string_view restore);

// What a batch exit code says.
struct Ended {
  enum class Kind : std::uint8_t { Success, Refused, CouldNotStart, Step, Unexpected };
  Kind kind = Kind::Unexpected;
  int step = 0;             // 1 to 5
  std::int32_t first = 0;   // the failed run's installer code (12 bits)
  std::int32_t second = 0;  // the failed put-back's code, 0 when there was none
  std::int32_t code = 0;    // the whole code
  bool operator==(const Ended&) const = default;
};
Ended ended(std::int32_t code);

// The clause for one installer code: the failure text of `explain`, "it was cancelled" for a
// cancel, empty for success.
std::string report(std::int32_t code);
// A direct run's failure text, with a cancel read as "permission wasn't given".
std::string reason(const base::Error& error);

}  // namespace zelvanor_launcher_native::install::msi_downgrade

namespace zelvanor_launcher_native::install::windows {

// A downloaded package with the digest it was checked against.
struct Package {
  std::filesystem::path path;
  std::string digest;
  std::string version;  // the version label
};

// Going back from `restore` (installed now) to `target`. A per-machine scope takes the elevated
// batch; any other runs the steps directly. The job's Stop counts only while waiting for the
// installer turn, which the whole operation holds.
Status downgrade_msi(const TovikApp& app, const Package& target, const Package& restore,
                     const std::optional<std::filesystem::path>& folder,
                     std::optional<tovik_update::install::MsiScope> scope, const http::Stop& stop,
                     const ProgressFn& progress);

}  // namespace zelvanor_launcher_native::install::windows
