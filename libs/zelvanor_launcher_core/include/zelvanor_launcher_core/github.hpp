#pragma once
// Readers of what GitHub sends about an app's releases: the REST answers, each release's
// "SHA256SUMS.txt" and the latest-release redirect. Everything read passes the gates of `links`
// before it reaches a record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_core::github {

using base::Result;

using release::Asset;
using release::Release;

// The name every release gives its checksum list.
inline constexpr std::string_view SUMS_FILE = "SHA256SUMS.txt";

// One release object of the REST API (or GitHub's error object, which gives its message as the
// error). Assets, page links and digests that fail the gates are dropped or defaulted.
Result<Release> release_from_value(const json::Value& value, std::string_view repo,
                                   std::string_view origin = links::GITHUB_WEB_ORIGIN);

// The answer for a repository's latest release.
Result<Release> parse_github_release(std::string_view text, std::string_view repo,
                                     std::string_view origin = links::GITHUB_WEB_ORIGIN);

// A release list answer: the releases with a version, drafts left out, at most 100, in order.
Result<std::vector<Release>> parse_github_versions(std::string_view text, std::string_view repo,
                                                   std::string_view origin = links::GITHUB_WEB_ORIGIN);

// A release list answer: its highest release, pre-releases included; the earlier of equals.
Result<std::optional<Release>> parse_github_release_list(std::string_view text, std::string_view repo,
                                                         std::string_view origin = links::GITHUB_WEB_ORIGIN);

// The release a version track selects, as a copy.
std::optional<Release> choose_version(const std::vector<Release>& releases, const protocol::VersionTrack& track);

// The release's checksum list asset, borrowed from it; null when it has none.
const Asset* sums_asset(const Release& release);

// One line of a checksum list.
struct ChecksumPair {
  std::string sha256;  // 64 lower-case hex digits
  std::string name;
  bool operator==(const ChecksumPair&) const = default;
};

// Lines of "digest  [*]name"; other lines are skipped. The rule judges the file names.
std::vector<ChecksumPair> parse_sha256sums(std::string_view text,
                                           links::FileNameRule rule = links::FileNameRule::Launcher);

// The release known from its checksum list alone: one asset per pair plus the list itself.
Release release_from_sums(std::string_view repo, std::string_view tag, const std::vector<ChecksumPair>& pairs,
                          std::string_view origin = links::GITHUB_WEB_ORIGIN);

// The tag named by the latest-release redirect, when the address is a tag page of the repository.
std::optional<std::string> tag_from_redirect(std::string_view address, std::string_view repo,
                                             std::string_view origin = links::GITHUB_WEB_ORIGIN);

}  // namespace zelvanor_launcher_core::github
