/*
 * Builds, compares and describes the values a notation text is made of. Each maker starts from a
 * default value, sets its kind and fills only the members that kind uses, so code that takes a
 * value apart has to look at the kind first. Integers are kept as a sign and a magnitude, which
 * covers both the signed and the unsigned 64-bit range.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tovik_notation/notation.hpp"

namespace tovik_notation {

Integer Integer::from(std::int64_t v) {
  if (v >= 0) return {false, static_cast<std::uint64_t>(v)};
  // -(v + 1) + 1 keeps INT64_MIN in range.
  return {true, static_cast<std::uint64_t>(-(v + 1)) + 1};
}

std::optional<std::int64_t> Integer::as_i64() const {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // A negative magnitude may be one above the signed maximum, because 2^63 stands for INT64_MIN.
  if (magnitude > max + 1) return std::nullopt;
  // Taking one off first keeps the cast in range: 2^63 becomes 2^63 - 1, is negated, and the last
  // step takes it down to INT64_MIN.
  return -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::optional<std::uint64_t> Integer::as_u64() const {
  if (negative) return std::nullopt;
  return magnitude;
}

Value Value::unit() { return {}; }

// An empty `items` is what tells `None` from `Some`. The pointer refers into this value, so
// changing `items` can leave it dangling.
const Value* Value::inner() const { return items.empty() ? nullptr : &items.front(); }

namespace {

// Runs `set` before returning, so the makers' lambdas can capture their arguments by reference and
// move out of them.
template <class Set>
Value of_kind(Value::Kind kind, Set&& set) {
  Value v;
  v.kind = kind;
  set(v);
  return v;
}

}  // namespace

Value Value::of_bool(bool b) { return of_kind(Kind::Bool, [&](Value& v) { v.boolean = b; }); }
Value Value::of_char(char32_t c) { return of_kind(Kind::Char, [&](Value& v) { v.character = c; }); }
Value Value::of_integer(Integer i) { return of_kind(Kind::Integer, [&](Value& v) { v.integer = i; }); }
Value Value::of_float(double d) { return of_kind(Kind::Float, [&](Value& v) { v.number = d; }); }
Value Value::of_string(std::string s) { return of_kind(Kind::String, [&](Value& v) { v.text = std::move(s); }); }
Value Value::of_bytes(std::string b) { return of_kind(Kind::Bytes, [&](Value& v) { v.text = std::move(b); }); }
Value Value::none() { return of_kind(Kind::Option, [](Value&) {}); }
Value Value::some(Value inner) { return of_kind(Kind::Option, [&](Value& v) { v.items.push_back(std::move(inner)); }); }
Value Value::list(std::vector<Value> items) { return of_kind(Kind::List, [&](Value& v) { v.items = std::move(items); }); }
Value Value::map(std::vector<Entry> entries) {
  return of_kind(Kind::Map, [&](Value& v) { v.entries = std::move(entries); });
}
Value Value::tuple(std::optional<std::string> name, std::vector<Value> items) {
  return of_kind(Kind::Tuple, [&](Value& v) {
    v.name = std::move(name);
    v.items = std::move(items);
  });
}
Value Value::record(std::optional<std::string> name, std::vector<Field> fields) {
  return of_kind(Kind::Struct, [&](Value& v) {
    v.name = std::move(name);
    v.fields = std::move(fields);
  });
}
Value Value::identifier(std::string name) { return of_kind(Kind::Name, [&](Value& v) { v.text = std::move(name); }); }

// The kind is compared first, so the integer 1 and the float 1.0 differ, and after that only the
// members that kind uses are looked at.
bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Unit: return true;
    case Kind::Bool: return boolean == o.boolean;
    case Kind::Char: return character == o.character;
    case Kind::Integer: return integer == o.integer;
    case Kind::Float:
      // NaN is unequal to itself under `==`, so two NaNs are matched by hand; without this a value
      // holding one would not equal its own copy.
      if (std::isnan(number) || std::isnan(o.number)) return std::isnan(number) && std::isnan(o.number);
      // 0.0 and -0.0 are written apart, so they are told apart here too.
      return number == o.number && std::signbit(number) == std::signbit(o.number);
    case Kind::String:
    case Kind::Bytes:
    case Kind::Name: return text == o.text;
    case Kind::Option:
    case Kind::List: return items == o.items;
    // Entries are compared in sequence, so the same pairs in another order make a different map,
    // and repeated keys count.
    case Kind::Map: return entries == o.entries;
    case Kind::Tuple: return name == o.name && items == o.items;
    case Kind::Struct: return name == o.name && fields == o.fields;
  }
  return false;
}

std::string describe(const Value& v) {
  using Kind = Value::Kind;
  // Adds the name when there is one: a tuple called Pinned gives "a tuple named `Pinned`", an
  // unnamed one just "a tuple".
  auto named = [&](std::string_view what) {
    return v.name ? fmt::format("{} named `{}`", what, *v.name) : std::string(what);
  };
  switch (v.kind) {
    case Kind::Unit: return "`()`";
    case Kind::Bool: return v.boolean ? "the bool `true`" : "the bool `false`";
    case Kind::Char: return "a character";
    case Kind::Integer: return "an integer";
    case Kind::Float: return "a float";
    case Kind::String: return "a text";
    case Kind::Bytes: return "a byte text";
    case Kind::Option: return v.inner() ? "`Some(...)`" : "`None`";
    case Kind::List: return "a list";
    case Kind::Map: return "a map";
    case Kind::Tuple: return named("a tuple");
    case Kind::Struct: return named("a struct");
    case Kind::Name: return fmt::format("`{}`", v.text);
  }
  return "a value";
}

}  // namespace tovik_notation
