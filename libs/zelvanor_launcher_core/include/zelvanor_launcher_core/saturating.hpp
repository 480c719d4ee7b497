#pragma once
// Saturating arithmetic on Unix seconds and counters: stored and outside values may be anything.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace zelvanor_launcher_core::saturating {

inline std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

inline std::int64_t sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// One more, staying at the largest value.
template <std::unsigned_integral U>
constexpr U increment(U count) {
  return count == std::numeric_limits<U>::max() ? count : static_cast<U>(count + 1);
}

// A real number rounded half away from zero into the 64-bit range; not-a-number gives 0.
inline std::int64_t from_real(double value) {
  const double rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

}  // namespace zelvanor_launcher_core::saturating
