#pragma once
// The store file's notation: one map from quoted texts to quoted texts. Kept behind these two
// functions so the store itself does not depend on how the notation is read and written.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tovik_window::store_format {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string write(const Entries& entries);
base::Result<Entries> read(std::string_view text);

}  // namespace tovik_window::store_format
