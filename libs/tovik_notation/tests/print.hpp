#pragma once
// What the suites share: values shown in failed expectations in their written form, and short
// makers of string and integer values.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "tovik_notation/notation.hpp"

namespace tovik_notation {

inline void PrintTo(const Value& v, std::ostream* os) {
  const auto text = write(v);
  *os << (text ? *text : "<unwritable: " + text.error().text() + ">");
}

}  // namespace tovik_notation

inline tovik_notation::Value str(std::string s) { return tovik_notation::Value::of_string(std::move(s)); }
inline tovik_notation::Value num(std::int64_t i) {
  return tovik_notation::Value::of_integer(tovik_notation::Integer::from(i));
}
