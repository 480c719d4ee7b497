#pragma once
// The account the program runs as, as Windows names it: the security identifier of the process
// token's user.
//
// On Windows it comes from the process token. Elsewhere it is a stand-in: "TOVIK_ACCOUNT_SID" when
// set ("" stands for a token without a user, "error:N" for a failed token query with system
// error N), else "S-1-5-21-0-0-0-{uid}". Tests and the stand-in programs use the variable.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tovik_update::account {

using base::Result;

inline constexpr std::string_view STAND_IN_VARIABLE = "TOVIK_ACCOUNT_SID";

// The current user's identifier in its string form ("S-1-5-21-…"). Fails with
// "couldn't identify this account ({system error})", or "couldn't identify this account" when the
// token holds no user.
Result<std::string> current_user_sid();

// The failure texts above; `cause` is the system error text, none for a token without a user.
std::string identify_failure(const std::optional<std::string>& cause);

}  // namespace tovik_update::account
