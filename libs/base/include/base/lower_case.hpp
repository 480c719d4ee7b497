#pragma once
// Full Unicode lower-casing, the same on every system (ICU's root locale): for names compared
// without regard to case across systems, such as an archive's entry names or a feed's app names.
// ASCII-only protocol texts take `ascii::to_lower`.
#include <string>
#include <string_view>

namespace base {

std::string lower_case(std::string_view text);

}  // namespace base
