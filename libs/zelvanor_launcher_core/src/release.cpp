/*
 * Converts release and asset records to and from JSON, reporting bad input through Result instead
 * of a half-filled record. Reading runs from parse_release or optional_release_from_json into
 * release_from_json, which calls asset_from_json for each entry of the assets array. Both record
 * readers walk the object once, hand each known key to a small typed reader, skip unknown keys,
 * and then check that the required keys turned up. The to_json overloads write the same key names,
 * with null for an absent optional, which the readers accept back.
 */
#include "zelvanor_launcher_core/release.hpp"
#include "zelvanor_launcher_core/release_json.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher_core::release {

using base::Result;
using base::fail;
namespace ascii = base::ascii;
namespace utf8 = base::utf8;
namespace {

std::string wrong_type(const json::Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

Result<std::string> read_text(const json::Value& v) {
  if (!v.is_string()) return fail(wrong_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const json::Value& v) {
  if (!v.is_boolean()) return fail(wrong_type(v, "a boolean"));
  return v.get<bool>();
}

// Accepts non-negative integers only. An integer of the wrong sign is reported as an invalid
// value, while text, null or a fraction is reported as an invalid type.
Result<std::uint64_t> read_u64(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return fail(fmt::format("invalid value: {}, expected u64", json::describe(v)));
  return fail(wrong_type(v, "u64"));
}

// Null yields a successful but empty optional, so callers can tell "no value" from a failure.
Result<std::optional<std::int64_t>> read_optional_i64(const json::Value& v) {
  if (v.is_null()) return std::optional<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // The range check must precede the cast: 9223372036854775807 passes, but 9223372036854775808
    // is one above the signed maximum and is refused rather than wrapped to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(fmt::format("invalid value: {}, expected i64", json::describe(v)));
    }
    return std::optional<std::int64_t>(static_cast<std::int64_t>(u));
  }
  if (v.is_number_integer()) return std::optional<std::int64_t>(v.get<std::int64_t>());
  return fail(wrong_type(v, "i64"));
}

Result<std::optional<std::string>> read_optional_text(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail(wrong_type(v, "a string"));
  return std::optional<std::string>(v.get<std::string>());
}

// Null means no version, but a string that parse_strict refuses is an error, not an empty result.
// The message names the `version` field itself, so use for another key would need a different
// text.
Result<std::optional<version::Version>> read_optional_version(const json::Value& v) {
  if (v.is_null()) return std::optional<version::Version>();
  if (!v.is_string()) return fail(wrong_type(v, "a semantic version"));
  const auto& text = v.get_ref<const std::string&>();
  auto parsed = version::Version::parse_strict(text);
  if (!parsed) {
    // The rejected text comes from the input, so it is decoded lossily and capped before it goes
    // into the message.
    return fail(fmt::format("invalid semantic version \"{}\" in field `version`", utf8::cap(utf8::decode_lossy(text), 64)));
  }
  return std::optional<version::Version>(std::move(*parsed));
}

// Which of a record's keys were present, checked after the pass in field order.
template <std::size_t N>
struct Seen {
  // Positions here are a contract: the switch cases and the optional lists given to missing()
  // refer to keys by index, so reordering keys means changing those too.
  std::array<std::string_view, N> keys;
  std::array<bool, N> seen{};

  // Index of a known key, or N.
  std::size_t index(std::string_view key) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] == key) return i;
    }
    return N;
  }
  // The first required key that was missing.
  std::optional<std::string_view> missing(std::initializer_list<std::size_t> optional) const {
    for (std::size_t i = 0; i < N; ++i) {
      bool opt = false;
      for (std::size_t o : optional) opt = opt || o == i;
      if (!seen[i] && !opt) return keys[i];
    }
    return std::nullopt;
  }
};

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

}  // namespace

std::string Release::version_label() const { return version ? version->text() : tag; }

// Needs the prerelease flag as well as a parsed version with a prerelease part; a tag containing
// "nightly" is not enough. Whole dot-separated identifiers are compared, so "beta.nightly.3"
// matches at its second step while "nightly2" does not.
bool is_nightly(const Release& release) {
  if (!release.prerelease || !release.version || release.version->pre.empty()) return false;
  std::string_view pre = release.version->pre;
  while (true) {
    const auto dot = pre.find('.');
    if (ascii::iequals(pre.substr(0, dot), "nightly")) return true;
    // With no dot left, substr above has already compared the final identifier, so the search ends
    // here.
    if (dot == std::string_view::npos) return false;
    pre.remove_prefix(dot + 1);
  }
}

json::Value to_json(const Asset& asset) {
  json::Value out = json::Value::object();
  out["name"] = asset.name;
  out["size"] = asset.size;
  out["url"] = asset.url;
  // Both branches are wrapped in json::Value to give the conditional one type. The key is written
  // even when there is no hash.
  out["sha256"] = asset.sha256 ? json::Value(*asset.sha256) : json::Value(nullptr);
  return out;
}

json::Value to_json(const Release& release) {
  json::Value out = json::Value::object();
  out["name"] = release.name;
  out["tag"] = release.tag;
  out["version"] = release.version ? json::Value(release.version->text()) : json::Value(nullptr);
  out["published_at"] = release.published_at ? json::Value(*release.published_at) : json::Value(nullptr);
  out["html_url"] = release.html_url;
  out["notes"] = release.notes;
  out["prerelease"] = release.prerelease;
  json::Value assets = json::Value::array();
  for (const Asset& a : release.assets) assets.push_back(to_json(a));
  out["assets"] = std::move(assets);
  return out;
}

json::Value to_json(const std::optional<Release>& release) {
  return release ? to_json(*release) : json::Value(nullptr);
}

// Stops at the first field that fails to read. The hash may be null or left out, and its text is
// not checked for length or form.
Result<Asset> asset_from_json(const json::Value& value) {
  if (!value.is_object()) return fail(wrong_type(value, "struct Asset"));
  Seen<4> seen{{"name", "size", "url", "sha256"}};
  Asset asset;
  for (const auto& [key, v] : value.items()) {
    const std::size_t i = seen.index(key);
    // Index 4 is the array size, meaning an unknown key; skipping it here leaves the default case
    // to stand for sha256 alone.
    if (i == 4) continue;
    seen.seen[i] = true;
    switch (i) {
      case 0: {
        ZL_TRY(auto r, read_text(v));
        asset.name = std::move(r);
        break;
      }
      case 1: {
        ZL_TRY(auto r, read_u64(v));
        asset.size = r;
        break;
      }
      case 2: {
        ZL_TRY(auto r, read_text(v));
        asset.url = std::move(r);
        break;
      }
      default: {
        ZL_TRY(auto r, read_optional_text(v));
        asset.sha256 = std::move(r);
        break;
      }
    }
  }
  // Index 3 is sha256. An empty object therefore fails with "missing field `name`".
  if (auto key = seen.missing({3})) return fail(missing_field(*key));
  return asset;
}

Result<Release> release_from_json(const json::Value& value) {
  if (!value.is_object()) return fail(wrong_type(value, "struct Release"));
  Seen<8> seen{{"name", "tag", "version", "published_at", "html_url", "notes", "prerelease", "assets"}};
  Release release;
  for (const auto& [key, v] : value.items()) {
    const std::size_t i = seen.index(key);
    if (i == 8) continue;
    seen.seen[i] = true;
    switch (i) {
      // These four keys are all required plain strings, so they share one read and the index picks
      // the member to fill.
      case 0:
      case 1:
      case 4:
      case 5: {
        ZL_TRY(auto r, read_text(v));
        (i == 0 ? release.name : i == 1 ? release.tag : i == 4 ? release.html_url : release.notes) = std::move(r);
        break;
      }
      case 2: {
        ZL_TRY(auto r, read_optional_version(v));
        release.version = std::move(r);
        break;
      }
      case 3: {
        ZL_TRY(auto r, read_optional_i64(v));
        release.published_at = r;
        break;
      }
      case 6: {
        ZL_TRY(auto r, read_bool(v));
        release.prerelease = r;
        break;
      }
      // Only index 7, assets, gets here. An empty array is fine, but one bad entry fails the whole
      // release.
      default: {
        if (!v.is_array()) return fail(wrong_type(v, "a sequence"));
        for (const json::Value& item : v) {
          ZL_TRY(auto a, asset_from_json(item));
          release.assets.push_back(std::move(a));
        }
        break;
      }
    }
  }
  // Indexes 2 and 3, version and published_at, may be absent; assets must be present even when
  // there are none to list.
  if (auto key = seen.missing({2, 3})) return fail(missing_field(*key));
  return release;
}

// Null is a success holding no release, mirroring the optional overload of to_json; any other
// value must be a complete release.
Result<std::optional<Release>> optional_release_from_json(const json::Value& value) {
  if (value.is_null()) return std::optional<Release>();
  ZL_TRY(auto r, release_from_json(value));
  return std::optional<Release>(std::move(r));
}

Result<Release> parse_release(std::string_view text) {
  ZL_TRY(auto doc, json::parse(text));
  return release_from_json(doc);
}

}  // namespace zelvanor_launcher_core::release
