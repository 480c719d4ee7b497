#pragma once
// The one form of a sum type: a struct holding a `std::variant` of its alternatives as `value`.
//
//   namespace job_phase { struct Downloading {...}; struct Verifying {...}; }
//   struct JobPhase : TaggedUnion<job_phase::Downloading, job_phase::Verifying> {
//     using TaggedUnion::TaggedUnion;
//     using Downloading = job_phase::Downloading;
//     using Verifying = job_phase::Verifying;
//   };
//
// The alternatives live in a namespace of their own, so that each is complete where the variant
// needs it, and are named inside the type (`JobPhase::Downloading`). Build one from an alternative
// (`JobPhase{JobPhase::Verifying{}}`, or just the alternative where a JobPhase is expected) and
// inspect it with `is<T>()`, `get_if<T>()` or `std::visit(f, x.value)`.
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace zelvanor_launcher_core {

template <class... Alternatives>
struct TaggedUnion {
  using Variant = std::variant<Alternatives...>;
  Variant value;

  TaggedUnion() = default;
  template <class T>
    requires(!std::derived_from<std::remove_cvref_t<T>, TaggedUnion> && std::constructible_from<Variant, T &&>)
  TaggedUnion(T&& alternative) : value(std::forward<T>(alternative)) {}  // NOLINT: an alternative is the union

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
  std::size_t index() const { return value.index(); }

  bool operator==(const TaggedUnion&) const = default;
};

}  // namespace zelvanor_launcher_core
