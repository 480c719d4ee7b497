#pragma once
// Semantic versions: strict reading, precedence and the lenient reader for outside texts
// (tags, product versions, asset names).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvanor_launcher_core::version {

// A Semantic Versioning 2.0.0 version. `pre` and `build` hold the dot-separated identifiers
// without their '-' / '+'; empty means none.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;

  // The strict grammar: no leading zeros in the numbers or numeric pre-release identifiers,
  // no empty identifiers, identifiers of ASCII letters, digits and '-'.
  static std::optional<Version> parse_strict(std::string_view text);

  // Canonical text: "1.2.3", "1.2.3-rc.1", "2.0.0-beta.2+build.7".
  std::string text() const;

  // Field-by-field identity (build metadata included); use `compare` for precedence.
  bool operator==(const Version&) const = default;
};

// Lenient reader: trims white space, drops one leading 'v'/'V', reads package-style '~'
// versions and fills a missing patch number ("1.2" -> 1.2.0). None when it is no version.
std::optional<Version> parse(std::string_view text);

// Precedence with build metadata ignored.
std::strong_ordering compare(const Version& a, const Version& b);

// `a` ranks strictly above `b`.
bool is_newer(const Version& a, const Version& b);

// A developer's own build: a pre-release whose first identifier is not one of the release
// channels rc, beta, alpha, nightly (ASCII case-insensitive).
bool is_local_build(const Version& v);

}  // namespace zelvanor_launcher_core::version
