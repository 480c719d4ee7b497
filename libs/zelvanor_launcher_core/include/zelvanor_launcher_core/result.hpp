#pragma once
// A value or a user-facing error text. Every fallible operation returns one.
//
// `Result` is `tl::expected` made [[nodiscard]]: a dropped failure does not compile. Failures
// travel up with `ZL_TRY` (bind the value or return the failure) and `ZL_CHECK` (return a failed
// `Status`), so no caller writes `if (!r) return fail(r.error())` by hand.
#include <string>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

namespace zelvanor_launcher_core {

template <class T>
class [[nodiscard]] Result : public tl::expected<T, std::string> {
 public:
  using Base = tl::expected<T, std::string>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}       // NOLINT: the combinators answer the base type
  Result(Base&& other) : Base(std::move(other)) {}  // NOLINT

  // Exact-type comparison, so tl's value comparisons do not make `== default` ambiguous.
  friend bool operator==(const Result& a, const Result& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a.has_value()) return a.error() == b.error();
    if constexpr (std::is_void_v<T>) {
      return true;
    } else {
      return *a == *b;
    }
  }
  friend bool operator==(const Result& a, const tl::unexpected<std::string>& e) {
    return !a.has_value() && a.error() == e.value();
  }
  template <class U>
    requires(!std::is_void_v<T> && !std::is_base_of_v<Base, U> &&
             !std::is_same_v<U, tl::unexpected<std::string>>)
  friend bool operator==(const Result& a, const U& value) {
    return a.has_value() && *a == value;
  }
};

// Success without a value.
using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string text) { return tl::unexpected<std::string>(std::move(text)); }

// The failure of any expected-like value, moved out, ready to return.
template <class R>
tl::unexpected<std::string> fail_from(R&& result) {
  return tl::unexpected<std::string>(std::forward<R>(result).error());
}

}  // namespace zelvanor_launcher_core

#define ZL_RESULT_CAT2(a, b) a##b
#define ZL_RESULT_CAT(a, b) ZL_RESULT_CAT2(a, b)

// Evaluates a Status (or any Result whose value is not needed); returns its failure.
#define ZL_CHECK(expr)                                                       \
  do {                                                                       \
    if (auto zl_checked_ = (expr); !zl_checked_)                             \
      return ::zelvanor_launcher_core::fail_from(std::move(zl_checked_));    \
  } while (0)

// `ZL_TRY(auto value, expr);` binds the value of a Result, or returns its failure from the
// enclosing function. `decl` may be any declaration or an assignable expression.
#define ZL_TRY(decl, expr) ZL_TRY_IMPL(ZL_RESULT_CAT(zl_try_, __LINE__), decl, expr)
#define ZL_TRY_IMPL(tmp, decl, expr)                                  \
  auto tmp = (expr);                                                  \
  if (!tmp) return ::zelvanor_launcher_core::fail_from(std::move(tmp)); \
  decl = std::move(*tmp)
