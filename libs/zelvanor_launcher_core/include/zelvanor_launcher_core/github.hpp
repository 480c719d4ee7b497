#pragma once
// Readers of what GitHub sends about an app's releases: the REST answers, each release's
// "SHA256SUMS.txt" and the latest-release redirect. Everything read passes the gates of `links`
// before it reaches a record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/links.hpp"

namespace zelvanor_launcher_core::github {

// One line of a checksum list.
struct ChecksumPair {
  std::string sha256;  // 64 lower-case hex digits
  std::string name;
  bool operator==(const ChecksumPair&) const = default;
};

// Lines of "digest  [*]name"; other lines are skipped. The rule judges the file names.
std::vector<ChecksumPair> parse_sha256sums(std::string_view text,
                                           links::FileNameRule rule = links::FileNameRule::Launcher);

// The tag named by the latest-release redirect, when the address is a tag page of the repository.
std::optional<std::string> tag_from_redirect(std::string_view address, std::string_view repo,
                                             std::string_view origin = links::GITHUB_WEB_ORIGIN);

}  // namespace zelvanor_launcher_core::github
