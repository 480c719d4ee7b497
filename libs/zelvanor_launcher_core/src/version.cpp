/*
 * Reads version text into three numbers plus pre-release and build parts, and orders versions by
 * Semantic Versioning precedence. The lenient parse rewrites looser spellings into the strict form
 * and leaves the checking to Version::parse_strict. Comparison goes through the numbers first and
 * then compare_pre, whose numeric shortcut relies on parsing having refused leading zeros.
 */
#include "zelvanor_launcher_core/version.hpp"

#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher_core::version {

namespace ascii = base::ascii;
namespace utf8 = base::utf8;
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// An empty string is not a number, which keeps a version such as "1." from passing.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<std::uint64_t> read_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With v =
    // 1844674407370955161 a next digit of 5 still fits and 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Empty parts are kept, so "1..2" gives three parts and "" gives one. The parts are views into s
// and must not outlive its characters.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The flag is set for pre-releases and clear for build metadata, where "001" is allowed.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
    }
    if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

// Numeric identifiers have no leading zeros, so a longer one is larger; equal lengths compare
// by bytes. Works for numbers of any size.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return std::strong_ordering::equal;
  if (a.empty()) return std::strong_ordering::greater;  // no pre-release ranks above one
  if (b.empty()) return std::strong_ordering::less;
  const auto xs = split_dots(a);
  const auto ys = split_dots(b);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    const bool xn = all_digits(xs[i]);
    const bool yn = all_digits(ys[i]);
    std::strong_ordering o = std::strong_ordering::equal;
    if (xn && yn) {
      o = compare_numeric(xs[i], ys[i]);
    } else if (xn) {
      // A numeric identifier ranks below one with letters.
      o = std::strong_ordering::less;
    } else if (yn) {
      o = std::strong_ordering::greater;
    } else {
      o = xs[i].compare(ys[i]) <=> 0;
    }
    if (o != 0) return o;
  }
  // With equal shared parts the longer list ranks higher: rc.1 comes before rc.1.1.
  return xs.size() <=> ys.size();
}

}  // namespace

std::optional<Version> Version::parse_strict(std::string_view text) {
  std::string_view build;
  // Build metadata is cut off before looking for a dash, since it may contain one itself:
  // 1.0.0+a-b has no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = read_number(core[0]);
  const auto minor = read_number(core[1]);
  const auto patch = read_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch, std::string(pre), std::string(build)};
}

std::string Version::text() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre.empty()) out += '-' + pre;
  if (!build.empty()) out += '+' + build;
  return out;
}

std::optional<Version> parse(std::string_view text) {
  if (!utf8::valid(text)) return std::nullopt;
  text = utf8::trim(text);
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // The limit of 64 bytes applies after trimming and after dropping the leading v.
  if (text.empty() || text.size() > 64) return std::nullopt;

  std::string s(text);
  if (s.find('~') != std::string::npos) {
    // The package revision must go while the pre-release still has its tilde. 1.2.0~rc.1-2 becomes
    // 1.2.0~rc.1 and then 1.2.0-rc.1; in the other order the erase would take the pre-release too.
    if (const auto dash = s.find('-'); dash != std::string::npos) s.erase(dash);
    for (char& c : s) {
      if (c == '~') c = '-';
    }
  }
  if (auto v = Version::parse_strict(s)) return v;

  // Two-number versions get a zero patch in front of their suffix: 1.2-rc.1 is retried as
  // 1.2.0-rc.1.
  const auto cut = s.find_first_of("+-");
  const std::string_view core = std::string_view(s).substr(0, cut);
  const std::string_view rest = cut == std::string::npos ? std::string_view() : std::string_view(s).substr(cut);
  const auto parts = split_dots(core);
  if (parts.size() == 2 && all_digits(parts[0]) && all_digits(parts[1])) {
    return Version::parse_strict(std::string(core) + ".0" + std::string(rest));
  }
  return std::nullopt;
}

// Build metadata takes no part, so 1.0.0+a and 1.0.0+b compare equal.
std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto o = a.major <=> b.major; o != 0) return o;
  if (auto o = a.minor <=> b.minor; o != 0) return o;
  if (auto o = a.patch <=> b.patch; o != 0) return o;
  return compare_pre(a.pre, b.pre);
}

bool is_newer(const Version& a, const Version& b) { return compare(a, b) > 0; }

bool is_local_build(const Version& v) {
  if (v.pre.empty()) return false;
  const std::string_view first = std::string_view(v.pre).substr(0, v.pre.find('.'));
  for (std::string_view channel : {"rc", "beta", "alpha", "nightly"}) {
    if (ascii::iequals(first, channel)) return false;
  }
  return true;
}

}  // namespace zelvanor_launcher_core::version
