#pragma once
// Whom an installed Windows Installer product belongs to: the current account, the machine, or
// both. Windows Installer numbers these contexts 1 (managed for the user), 2 (the user's own) and
// 4 (the machine); 1 and 2 count as per-user, 4 as per-machine.
//
// Two ways of asking share this module: the launcher reads the installer's own registry keys
// (zelvanor_launcher_native::msi_context::lookup, over the key names here), the update library asks
// Windows Installer through PowerShell (`probe`). Neither changes anything.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tovik_update/install.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "base/result.hpp"

namespace tovik_update::msi_context {

using install::MsiScope;
using base::Result;

namespace scope_lookup {
// Registered in one scope.
struct Found {
  MsiScope scope;
  bool operator==(const Found&) const = default;
};
// No registration context found, or no usable answer.
struct Unknown {
  bool operator==(const Unknown&) const = default;
};
// Registered for the account and for the machine at once.
struct Both {
  bool operator==(const Both&) const = default;
};
}  // namespace scope_lookup

// The outcome of a scope lookup.
struct ScopeLookup : zelvanor_launcher_core::TaggedUnion<scope_lookup::Found, scope_lookup::Unknown, scope_lookup::Both> {
  using TaggedUnion::TaggedUnion;
  using Found = scope_lookup::Found;
  using Unknown = scope_lookup::Unknown;
  using Both = scope_lookup::Both;
};

// Windows Installer's installation contexts.
enum class Context : int { UserManaged = 1, UserUnmanaged = 2, Machine = 4 };
std::optional<MsiScope> scope_of(int context);

// Collects the scopes of the contexts found: Both as soon as both scopes were seen.
class Tally {
 public:
  // False once the outcome is Both and nothing can change it.
  bool add(MsiScope scope);
  ScopeLookup outcome() const;

 private:
  bool user_ = false;
  bool machine_ = false;
};

// The code as Windows Installer names its keys: the 32 hex digits upper-cased, the first 8, the
// next 4 and the next 4 reversed, then the two digits of each remaining pair swapped. Nothing for a
// code that is not a braced GUID.
std::optional<std::string> packed_code(std::string_view product_code);

// The keys whose presence tells a context; managed and machine keys lie under HKEY_LOCAL_MACHINE
// (64-bit view), the user's own under HKEY_CURRENT_USER.
std::string managed_products_key(std::string_view user_sid, std::string_view packed);
std::string user_products_key(std::string_view packed);
std::string machine_products_key(std::string_view packed);

// ---- PowerShell probe ----

inline constexpr std::chrono::seconds PROBE_LIMIT{10};
inline constexpr std::string_view PROBE_LABEL = "Windows installation lookup";

// The read-only script that lists the product's contexts, one number a line; `code` must already be
// a braced GUID.
std::string probe_script(std::string_view code);

// Lines "1" and "2" are per-user, "4" per-machine; any other non-empty line makes it Unknown at
// once; both scopes make it Both.
ScopeLookup read_probe_output(std::string_view output);

// Asks Windows Installer through "System32\WindowsPowerShell\v1.0\powershell.exe" under
// "SystemRoot". A code that is not a braced GUID is Unknown without starting anything; a
// "SystemRoot" that is unset or not absolute fails with "SystemRoot is not set to an absolute
// path"; a failed run fails with `run_command`'s text under the label "Windows installation lookup".
Result<ScopeLookup> probe(std::string_view product_code, std::chrono::nanoseconds limit = PROBE_LIMIT);

}  // namespace tovik_update::msi_context
