#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "base/files.hpp"
#include "tovik_update/account.hpp"
#include "tovik_update/paths.hpp"

namespace tovik_update::account {

using base::fail;

Result<std::string> current_user_sid() {
  const char* stand_in = std::getenv(std::string(STAND_IN_VARIABLE).c_str());
  if (stand_in == nullptr) return "S-1-5-21-0-0-0-" + std::to_string(::getuid());
  std::string_view value(stand_in);
  // Set but empty reports a failure without a cause.
  if (value.empty()) return fail(identify_failure(std::nullopt));
  constexpr std::string_view ERROR_PREFIX = "error:";
  // "error:13" reports a failure with the system's text for error 13.
  if (value.starts_with(ERROR_PREFIX)) {
    int code = 0;
    std::string_view digits = value.substr(ERROR_PREFIX.size());
    std::from_chars(digits.data(), digits.data() + digits.size(), code);
    return fail(identify_failure(base::files::os_error(code)));
  }
  return std::string(value);
}

}  // namespace tovik_update::account
