#pragma once
// The stored JSON form of releases and assets (the release cache, the feed's saved copy). Kept out
// of release.hpp so that the protocol's includers don't pull in the JSON library.
#include <optional>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_core::release {

using base::Result;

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

}  // namespace zelvanor_launcher_core::release
