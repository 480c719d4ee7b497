#pragma once
// A release of an app with its downloadable files. Their stored JSON form is in release_json.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace zelvanor_launcher_core::release {

using base::Result;

struct Asset {
  std::string name;
  std::uint64_t size = 0;             // bytes as published; 0 when the source gives none
  std::string url;
  std::optional<std::string> sha256;  // 64 lower-case hex digits

  bool operator==(const Asset&) const = default;
};

struct Release {
  std::string name;
  std::string tag;
  std::optional<version::Version> version;  // the tag read leniently; none when it is no version
  std::optional<std::int64_t> published_at;  // Unix seconds
  std::string html_url;
  std::string notes;  // Markdown
  bool prerelease = false;
  std::vector<Asset> assets;

  // The version's canonical text, else the tag.
  std::string version_label() const;

  bool operator==(const Release&) const = default;
};

// A pre-release whose version has a pre-release identifier "nightly" (ASCII case-insensitive).
bool is_nightly(const Release& release);

// Reads one stored release from its JSON text.
Result<Release> parse_release(std::string_view text);

}  // namespace zelvanor_launcher_core::release
