/*
 * Words the failure message shared by the account lookups, adding the cause in parentheses when
 * one is known.
 */
#include "tovik_update/account.hpp"

#include <fmt/format.h>

namespace tovik_update::account {

std::string identify_failure(const std::optional<std::string>& cause) {
  if (!cause) return "couldn't identify this account";
  return fmt::format("couldn't identify this account ({})", *cause);
}

}  // namespace tovik_update::account
