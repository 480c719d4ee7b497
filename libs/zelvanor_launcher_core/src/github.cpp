// Readers of GitHub's answers. Sections: checksum-list lines · answer members and assets · walking a
// release list · build-metadata order · release readers · the version choice · the sums asset, the
// checksum list and the tag of a latest-release redirect.
#include "zelvanor_launcher_core/github.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>

#include <fmt/format.h>

#include "zelvanor_launcher_core/time.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace zelvanor_launcher_core::github {

using base::Result;
using base::Status;
using base::fail;
namespace utf8 = base::utf8;
namespace {

// Both letter cases count as digits here; lower_hex settles on one of them later.
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Folds A to F only, so "AB12" becomes "ab12" and digests from a checksum list and from an asset
// member end up in one spelling. Both callers run sha256_hex first; other characters would be
// copied unchanged.
std::string lower_hex(std::string_view digits) {
  std::string out(digits);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool sha256_hex(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!hex_digit(c)) return false;
  }
  return true;
}

// Splits a line into digest and file name at its first white space, stepping by code point so that
// white space outside ASCII also separates. The name is the whole remainder, so inner spaces stay
// in it and the rule decides on them. With a valid digest D, the line "D *app.zip" gives the pair
// of D in lower case and "app.zip". A line that does not fit gives nothing, and the list reader
// goes on without it.
std::optional<ChecksumPair> sums_line(std::string_view line, links::FileNameRule rule) {
  line = utf8::trim(line);
  std::size_t pos = 0;
  std::size_t digest_end = std::string_view::npos;
  std::size_t rest_start = 0;
  while (pos < line.size()) {
    // The position is kept before next moves it: the digest ends where the white space starts, and
    // the rest begins behind it.
    const std::size_t at = pos;
    const auto c = utf8::next(line, pos);
    if (!c) return std::nullopt;
    if (utf8::is_white_space(*c)) {
      digest_end = at;
      rest_start = pos;
      break;
    }
  }
  // An empty line or a single word has no separator, hence no name to go with a digest.
  if (digest_end == std::string_view::npos) return std::nullopt;
  const std::string_view digest = line.substr(0, digest_end);
  // A second separating space is trimmed here, before the stars are stripped, because a star is
  // only looked for at the very front.
  std::string_view name = utf8::trim(line.substr(rest_start));
  while (name.starts_with('*')) name.remove_prefix(1);
  if (!sha256_hex(digest) || !links::valid_file_name(name, rule)) return std::nullopt;
  return ChecksumPair{lower_hex(digest), std::string(name)};
}

// Gives null both for a missing key and for a value that is no object, so callers need no type
// check of their own. The pointer refers into the given value and must not be used after that
// value is changed or gone.
const json::Value* member(const json::Value& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A member of another type, null included, reads like a missing one.
const std::string* text_member(const json::Value& value, const char* key) {
  const json::Value* m = member(value, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// Only a boolean true marks a draft; a missing or mistyped member does not.
bool is_draft(const json::Value& value) {
  const json::Value* m = member(value, "draft");
  return m && m->is_boolean() && m->get<bool>();
}

// "sha256:" and 64 hex digits in either case.
std::optional<std::string> asset_digest(const json::Value& asset) {
  const std::string* d = text_member(asset, "digest");
  // 71 is the 7 characters of "sha256:" plus 64 digits. The exact length also makes the cut at 7
  // below valid.
  if (!d || d->size() != 71 || !d->starts_with("sha256:")) return std::nullopt;
  const std::string_view digits = std::string_view(*d).substr(7);
  if (!sha256_hex(digits)) return std::nullopt;
  return lower_hex(digits);
}

// Reads one asset, or nothing if its name or address is refused. The prefix must end in a slash,
// as links::download_prefix builds it. Size and digest are optional: without a usable one, the
// size keeps its default and the digest stays empty.
std::optional<Asset> asset_from_value(const json::Value& value, std::string_view prefix, std::string_view tag) {
  const std::string* name = text_member(value, "name");
  if (!name || !links::valid_file_name(*name)) return std::nullopt;
  const std::string* url = text_member(value, "browser_download_url");
  if (!url || !links::download_url_under(*url, prefix)) return std::nullopt;
  // The check above proves only that the address has the form of a tag and a file under the
  // prefix. This one ties it to this release and this name: for tag v2 and name app.zip, an
  // address ending in "v1/app.zip" is refused.
  if (*url != fmt::format("{}{}/{}", prefix, tag, *name)) return std::nullopt;
  Asset a;
  a.name = *name;
  if (const json::Value* size = member(value, "size")) {
    // Values built in memory may hold a non-negative size as a signed integer.
    if (size->is_number_unsigned()) {
      a.size = size->get<std::uint64_t>();
    } else if (size->is_number_integer() && size->get<std::int64_t>() >= 0) {
      // The sign is tested before the cast, since -1 would turn into the largest 64-bit number.
      a.size = static_cast<std::uint64_t>(size->get<std::int64_t>());
    }
  }
  a.url = *url;
  a.sha256 = asset_digest(value);
  return a;
}

Result<json::Value> read_answer(std::string_view text) {
  json::ReadOptions options;
  // A repeated key in an answer is no error; its last value counts.
  options.duplicates = json::Duplicates::LastWins;
  auto value = json::parse(text, options);
  if (!value) return fail(fmt::format("unreadable answer from GitHub ({})", value.error()));
  return value;
}

// Walks a list answer: drafts, unreadable elements and releases without a version are skipped.
template <class Keep>
Status walk_list(std::string_view text, std::string_view repo, std::string_view origin, Keep keep) {
  ZL_TRY(auto value, read_answer(text));
  if (!value.is_array()) return fail("unexpected answer from GitHub");
  for (const json::Value& element : value) {
    // Drafts have to be dropped here, because release_from_value does not look at that member.
    if (is_draft(element)) continue;
    auto release = release_from_value(element, repo, origin);
    // The version is proved present before `keep` is called, so the callbacks may dereference it
    // untested.
    if (!release || !release->version) continue;
    // A callback ends the walk early by returning false; the rest of the list is then left unread,
    // and the walk still succeeds.
    if (!keep(std::move(*release))) break;
  }
  return {};
}

bool numeric(std::string_view id) {
  // The empty test is needed because all_of is true for an empty range.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Build metadata order for otherwise equal versions: identifier by identifier, numeric below
// alphanumeric, numbers by value, then the longer list above.
std::strong_ordering compare_build(std::string_view a, std::string_view b) {
  // A version without build metadata ranks below one that has it: 1.0.0 is below 1.0.0+1.
  if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
  while (true) {
    const std::size_t da = a.find('.');
    const std::size_t db = b.find('.');
    const std::string_view ia = a.substr(0, da);
    const std::string_view ib = b.substr(0, db);
    std::strong_ordering o = std::strong_ordering::equal;
    const bool na = numeric(ia);
    const bool nb = numeric(ib);
    if (na && nb) {
      // Numbers are compared as digit texts, so their length cannot overflow an integer. Without
      // leading zeros the longer one is larger: "010" against "9" becomes "10" against "9", and 2
      // digits beat 1. For "000" the search finds nothing, and min turns that into an empty text.
      const std::string_view sa = ia.substr(std::min(ia.find_first_not_of('0'), ia.size()));
      const std::string_view sb = ib.substr(std::min(ib.find_first_not_of('0'), ib.size()));
      o = sa.size() <=> sb.size();
      if (o == 0) o = sa <=> sb;
      // Equal values still differ by their leading zeros, "01" above "1", so that only identical
      // texts compare as equal.
      if (o == 0) o = ia.size() <=> ib.size();
    } else if (na != nb) {
      o = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      o = ia <=> ib;
    }
    if (o != 0) return o;
    // All identifiers so far were equal. If one list ends here, the one with more to come is
    // greater: "5.1" is above "5".
    if (da == std::string_view::npos || db == std::string_view::npos) {
      return (da != std::string_view::npos) <=> (db != std::string_view::npos);
    }
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

// Build metadata is looked at only when version::compare calls both equal.
std::strong_ordering full_order(const version::Version& a, const version::Version& b) {
  if (auto o = version::compare(a, b); o != 0) return o;
  return compare_build(a.build, b.build);
}

}  // namespace

// Only an error message or a missing or refused tag fails the release; other members fall back or
// are left out. The version stays empty if the tag does not parse, which walk_list and
// choose_version test for.
Result<Release> release_from_value(const json::Value& value, std::string_view repo, std::string_view origin) {
  // An error answer is an object with a "message", so it is looked for before the tag; otherwise
  // it would be reported as a missing release.
  if (const std::string* message = text_member(value, "message")) {
    if (*message == "Not Found") return fail("no releases yet");
    return fail(fmt::format("GitHub says: {}", utf8::cap(*message, 200)));
  }
  const std::string* tag = text_member(value, "tag_name");
  if (!tag || !links::valid_tag(*tag)) return fail("no release found");

  const std::string page = links::releases_page(repo, origin);
  const std::string prefix = links::download_prefix(repo, origin);
  Release r;
  r.tag = *tag;
  if (const std::string* html = text_member(value, "html_url")) {
    // An address that is refused leaves html_url empty, and the releases page takes its place
    // below.
    if (auto safe = links::safe_release_html_url(repo, *html, origin)) r.html_url = std::move(*safe);
  }
  if (r.html_url.empty()) r.html_url = page;
  if (const json::Value* assets = member(value, "assets"); assets && assets->is_array()) {
    for (const json::Value& a : *assets) {
      // A refused asset is dropped alone, so the list can be shorter than the one received, or
      // empty.
      if (auto asset = asset_from_value(a, prefix, r.tag)) r.assets.push_back(std::move(*asset));
    }
  }
  r.version = version::parse(r.tag);
  const std::string* name = text_member(value, "name");
  r.name = name && !name->empty() ? utf8::cap(*name, 120) : r.tag;
  if (const std::string* published = text_member(value, "published_at")) r.published_at = time::parse_rfc3339(*published);
  if (const std::string* body = text_member(value, "body")) r.notes = utf8::cap(*body, 65536);
  if (const json::Value* pre = member(value, "prerelease"); pre && pre->is_boolean()) r.prerelease = pre->get<bool>();
  return r;
}

Result<Release> parse_github_release(std::string_view text, std::string_view repo, std::string_view origin) {
  ZL_TRY(auto value, read_answer(text));
  return release_from_value(value, repo, origin);
}

// Keeps the order of the answer and stops once 100 releases are stored; skipped elements do not
// count towards that.
Result<std::vector<Release>> parse_github_versions(std::string_view text, std::string_view repo, std::string_view origin) {
  std::vector<Release> out;
  ZL_CHECK(walk_list(text, repo, origin, [&](Release r) {
    out.push_back(std::move(r));
    return out.size() < 100;
  }));
  return out;
}

// Keeps the highest version, prereleases included. A list without a usable release is a success
// holding an empty optional, while an unreadable answer is a failure.
Result<std::optional<Release>> parse_github_release_list(std::string_view text, std::string_view repo,
                                                         std::string_view origin) {
  std::optional<Release> best;
  ZL_CHECK(walk_list(text, repo, origin, [&](Release r) {
    if (!best || version::is_newer(*r.version, *best->version)) best = std::move(r);
    return true;
  }));
  return best;
}

// Picks a release by track and returns a copy, or nothing if none fits. Stable takes the highest
// version, Nightly the latest publication time, and Pinned the first exact tag match, with no look
// at version, prerelease flag or checksums.
std::optional<Release> choose_version(const std::vector<Release>& releases, const protocol::VersionTrack& track) {
  const Release* chosen = nullptr;
  if (track.is<protocol::VersionTrack::Stable>()) {
    for (const Release& r : releases) {
      // The flag and the tag are tested separately: 2.0.0-rc.1 is skipped even if it is not
      // flagged as a prerelease.
      if (r.prerelease || !r.version || !r.version->pre.empty()) continue;
      // On a full tie the later element wins, because equal is accepted too.
      if (!chosen || full_order(*r.version, *chosen->version) >= 0) chosen = &r;
    }
  } else if (track.is<protocol::VersionTrack::Nightly>()) {
    for (const Release& r : releases) {
      if (!release::is_nightly(r)) continue;
      // A nightly counts only if it has a checksum list or at least one asset with its own digest.
      const bool checksum = sums_asset(r) != nullptr ||
                            std::any_of(r.assets.begin(), r.assets.end(), [](const Asset& a) { return a.sha256.has_value(); });
      if (!checksum) continue;
      // No publication time ranks below every time.
      if (!chosen || r.published_at >= chosen->published_at) chosen = &r;
    }
  } else if (const auto* pinned = track.get_if<protocol::VersionTrack::Pinned>()) {
    for (const Release& r : releases) {
      if (r.tag == pinned->tag) {
        chosen = &r;
        break;
      }
    }
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

// The pointer refers into the release's own asset list and ends with it, or when that list is
// changed.
const Asset* sums_asset(const Release& release) {
  for (const Asset& a : release.assets) {
    if (a.name == SUMS_FILE) return &a;
  }
  return nullptr;
}

// Builds a release from a tag and its checksum list alone. Neither is checked here: tag and names
// go into addresses as they are, so they should come from tag_from_redirect and parse_sha256sums,
// which apply the rules. Sizes are 0 because the list holds none.
Release release_from_sums(std::string_view repo, std::string_view tag, const std::vector<ChecksumPair>& pairs,
                          std::string_view origin) {
  const std::string prefix = links::download_prefix(repo, origin);
  Release r;
  r.name = std::string(tag);
  r.tag = std::string(tag);
  r.version = version::parse(tag);
  r.html_url = links::tag_page_prefix(repo, origin) + std::string(tag);
  for (const ChecksumPair& p : pairs) {
    r.assets.push_back(Asset{p.name, 0, fmt::format("{}{}/{}", prefix, tag, p.name), p.sha256});
  }
  // The list itself joins as an asset, so sums_asset finds it as in a release read from an answer.
  // It has no digest, since its own text gave none.
  r.assets.push_back(Asset{std::string(SUMS_FILE), 0, fmt::format("{}{}/{}", prefix, tag, SUMS_FILE), std::nullopt});
  return r;
}

std::vector<ChecksumPair> parse_sha256sums(std::string_view text, links::FileNameRule rule) {
  // Declared outside the branch because `text` becomes a view of it and is read until the end.
  std::string repaired;
  if (!utf8::valid(text)) {
    repaired = utf8::decode_lossy(text);
    text = repaired;
  }
  std::vector<ChecksumPair> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Lines that do not parse are passed over, and repeated names are all kept in their order.
    if (auto pair = sums_line(line, rule)) out.push_back(std::move(*pair));
    // After a last line without a line break this is one past the size, which ends the loop.
    start = end + 1;
  }
  return out;
}

// The whole remainder must be a tag. A slash, "?" or "#" is outside the tag alphabet, so an
// address that goes on after the tag gives nothing.
std::optional<std::string> tag_from_redirect(std::string_view address, std::string_view repo, std::string_view origin) {
  const std::string prefix = links::tag_page_prefix(repo, origin);
  if (!address.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = address.substr(prefix.size());
  if (!links::valid_tag(rest)) return std::nullopt;
  return std::string(rest);
}

}  // namespace zelvanor_launcher_core::github
