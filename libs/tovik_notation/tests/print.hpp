#pragma once
// Shows values in failed expectations in their written form.
#include <ostream>

#include "tovik_notation/notation.hpp"

namespace tovik_notation {

inline void PrintTo(const Value& v, std::ostream* os) {
  const auto text = write(v);
  *os << (text ? *text : "<unwritable: " + text.error() + ">");
}

}  // namespace tovik_notation
