/*
 * Lets an Error be streamed, printing what its text() gives.
 */
#include "base/result.hpp"

#include <ostream>

namespace base {

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.text(); }

}  // namespace base
