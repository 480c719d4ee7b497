#pragma once
// A value or a user-facing error text. Every fallible operation returns one.
#include <string>
#include <tl/expected.hpp>

namespace zelvanor_launcher_core {

template <class T>
using Result = tl::expected<T, std::string>;

// Success without a value.
using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string text) { return tl::unexpected<std::string>(std::move(text)); }

}  // namespace zelvanor_launcher_core
