#pragma once
// A value or a user-facing error text. Every fallible operation returns one.
//
// The text is for people (and the window's translations); where code must tell one failure from
// another it reads the error's kind, never its wording.
//
// `Result` is `tl::expected` made [[nodiscard]]: a dropped failure does not compile. Failures
// travel up with `ZL_TRY` (bind the value or return the failure) and `ZL_CHECK` (return a failed
// `Status`), so no caller writes `if (!r) return fail(r.error())` by hand.
#include <cstdint>
#include <fmt/core.h>
#include <iosfwd>
#include <string>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

namespace base {

// What a caller may decide on; most failures are just `Other`.
enum class ErrorKind : std::uint8_t {
  Other,
  Paused,     // a job stopped because it was asked to pause
  Cancelled,  // a job stopped because it was asked to cancel, or the user declined a prompt
  InstallCancelled,  // an install was cancelled after its download: in the installer's turn or run
};

// A failure's text with its kind beside it. Code that decides reads the kind; the text is for
// people, to show or to wrap into a longer sentence. Two failures are equal when both text and
// kind are.
class Error {
 public:
  Error() = default;
  Error(std::string text) : text_(std::move(text)) {}  // NOLINT: every text is an `Other` failure
  Error(const char* text) : text_(text) {}           // NOLINT
  Error(ErrorKind kind, std::string text) : text_(std::move(text)), kind_(kind) {}

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }

  bool operator==(const Error&) const = default;

 private:
  std::string text_;
  ErrorKind kind_ = ErrorKind::Other;
};

// Shown as its text (test failures print it so).
std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using Base = tl::expected<T, Error>;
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
    return !a.has_value() && a.error() == Error(e.value());
  }
  friend bool operator==(const Result& a, const tl::unexpected<Error>& e) {
    return !a.has_value() && a.error() == e.value();
  }
  template <class U>
    requires(!std::is_void_v<T> && !std::is_base_of_v<Base, U> &&
             !std::is_same_v<U, tl::unexpected<std::string>> && !std::is_same_v<U, tl::unexpected<Error>>)
  friend bool operator==(const Result& a, const U& value) {
    return a.has_value() && *a == value;
  }
};

// Success without a value.
using Status = Result<void>;

inline tl::unexpected<Error> fail(std::string text) { return tl::unexpected<Error>(Error(std::move(text))); }
inline tl::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return tl::unexpected<Error>(Error(kind, std::move(text)));
}

// The failure of any expected-like value, moved out with its kind, ready to return.
template <class R>
tl::unexpected<Error> fail_from(R&& result) {
  return tl::unexpected<Error>(Error(std::forward<R>(result).error()));
}

}  // namespace base

// Formatted as its text, for the log and for sentences that wrap it.
template <>
struct fmt::formatter<base::Error> : fmt::formatter<fmt::string_view> {
  template <class FormatContext>
  auto format(const base::Error& error, FormatContext& ctx) const {
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(error.text()), ctx);
  }
};

#define ZL_RESULT_CAT2(a, b) a##b
#define ZL_RESULT_CAT(a, b) ZL_RESULT_CAT2(a, b)

// Evaluates a Status (or any Result whose value is not needed); returns its failure.
#define ZL_CHECK(expr)                                                       \
  do {                                                                       \
    if (auto zl_checked_ = (expr); !zl_checked_)                             \
      return ::base::fail_from(std::move(zl_checked_));    \
  } while (0)

// `ZL_TRY(auto value, expr);` binds the value of a Result, or returns its failure from the
// enclosing function. `decl` may be any declaration or an assignable expression.
#define ZL_TRY(decl, expr) ZL_TRY_IMPL(ZL_RESULT_CAT(zl_try_, __LINE__), decl, expr)
#define ZL_TRY_IMPL(tmp, decl, expr)                                  \
  auto tmp = (expr);                                                  \
  if (!tmp) return ::base::fail_from(std::move(tmp)); \
  decl = std::move(*tmp)
