#pragma once
// A release of an app with its downloadable files, and their stored JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/result.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace zelvanor_launcher_core::release {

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

// Stored form: {"name","tag","version","published_at","html_url","notes","prerelease","assets"}
// and {"name","size","url","sha256"} in these orders; absent optionals are null.
json::Value to_json(const Asset& asset);
json::Value to_json(const Release& release);
// An optional release is stored as null when absent.
json::Value to_json(const std::optional<Release>& release);

// Readers of the stored form. Unknown keys are skipped; "version", "published_at" and "sha256"
// may be missing or null; a missing key, a wrong type or a version text that the strict grammar
// refuses fails the whole record. Repeated keys are found by `json::parse` (`Duplicates::Reject`)
// when the text is read, so `parse_release` covers them.
Result<Asset> asset_from_json(const json::Value& value);
Result<Release> release_from_json(const json::Value& value);
Result<std::optional<Release>> optional_release_from_json(const json::Value& value);

// Reads one stored release from its JSON text.
Result<Release> parse_release(std::string_view text);

}  // namespace zelvanor_launcher_core::release
