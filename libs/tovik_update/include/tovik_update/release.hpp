#pragma once
// The update library's file-name rule and checksum-list reader: the shared implementation with
// the Windows deny-list, so names with spaces or non-ASCII letters pass.
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_core/links.hpp"

namespace tovik_update::release {

using ChecksumPair = zelvanor_launcher_core::github::ChecksumPair;

inline bool valid_file_name(std::string_view name) {
  return zelvanor_launcher_core::links::valid_file_name(name, zelvanor_launcher_core::links::FileNameRule::UpdateLibrary);
}

inline std::vector<ChecksumPair> parse_sha256sums(std::string_view text) {
  return zelvanor_launcher_core::github::parse_sha256sums(text, zelvanor_launcher_core::links::FileNameRule::UpdateLibrary);
}

}  // namespace tovik_update::release
