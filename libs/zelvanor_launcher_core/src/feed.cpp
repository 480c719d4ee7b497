/*
 * Turns the raw records of read_document into a checked Feed and answers from it which release an
 * app should get. Feed::parse drops single entries that fail their checks and keeps the rest; only
 * an unreadable document gives no feed. Checks that need the repository, the mirror or the origin
 * wait until Feed::answer, which follows renames, tests the entry's age and builds the release
 * through FeedRelease::to_release. A mirror set with with_mirror therefore has to be in place
 * before answer is called.
 */
#include "zelvanor_launcher_core/feed.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/lower_case.hpp"
#include "zelvanor_launcher_core/saturating.hpp"
#include "zelvanor_launcher_core/time.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_core/version.hpp"

namespace zelvanor_launcher_core::feed {

namespace ascii = base::ascii;
namespace utf8 = base::utf8;
namespace {

// Missing text and text that is no RFC 3339 time both give none, so a bad date never costs the
// record around it.
std::optional<std::int64_t> time_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return time::parse_rfc3339(*text);
}

// In a URL path "." and ".." are steps, not names, so neither may stand for an owner or a
// repository.
bool dot_or_empty(std::string_view part) { return part.empty() || part == "." || part == ".."; }

// "owner/name" with one '/', neither part empty, "." or "..".
bool entry_repo(std::string_view repo) {
  const std::size_t slash = repo.find('/');
  if (slash == std::string_view::npos || repo.find('/', slash + 1) != std::string_view::npos) return false;
  return !dot_or_empty(repo.substr(0, slash)) && !dot_or_empty(repo.substr(slash + 1));
}

// Renames may only move repositories of the suite's own account.
bool rename_repo(std::string_view repo) {
  const std::size_t slash = repo.find('/');
  if (slash == std::string_view::npos || repo.find('/', slash + 1) != std::string_view::npos) return false;
  // Only the account is compared without case; the character test below then covers the whole
  // text, slash included.
  if (!ascii::iequals(repo.substr(0, slash), "quenz") || dot_or_empty(repo.substr(slash + 1))) return false;
  return std::all_of(repo.begin(), repo.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
  });
}

bool hex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Moves strings out of raw, which must not be read for them afterwards. The caller has to make
// sure that raw.tag is present, as Feed::parse does.
FeedRelease feed_release(RawRelease& raw) {
  FeedRelease r;
  r.tag = std::move(*raw.tag);
  r.name = raw.name.value_or("");
  r.published_at = time_of(raw.published_at);
  r.html_url = raw.html_url.value_or("");
  r.notes = raw.notes_markdown ? std::move(*raw.notes_markdown) : std::string();
  r.prerelease = raw.prerelease;
  for (RawAsset& a : raw.assets) {
    // Assets without a name or an address are skipped before the limit counts them, so they take
    // no place from usable ones.
    if (!a.name || !a.download_url) continue;
    r.assets.push_back(FeedAsset{std::move(*a.name), a.size_bytes, std::move(*a.download_url), std::move(a.sha256)});
    if (r.assets.size() == MAX_FEED_ASSETS) break;
  }
  return r;
}


}  // namespace

// A notice needs a title or a body; a refused link is left out and the notice stays.
std::optional<Notice> RawNotice::into_notice(std::string_view kind) const {
  const std::string_view t = utf8::trim(title);
  const std::string_view b = utf8::trim(body);
  if (t.empty() && b.empty()) return std::nullopt;
  Notice n;
  if (maybe_web_link && links::safe_web_link(*maybe_web_link)) n.link = *maybe_web_link;
  // Built from the raw time and the uncapped title, so the id does not depend on whether the time
  // parses. An alert titled "Outage" without a time gets "alert::Outage".
  n.id = fmt::format("{}:{}:{}", kind, created_at.value_or(""), t);
  n.title = utf8::cap(t, 200);
  n.body = utf8::cap(b, 4000);
  n.created_at = time_of(created_at);
  return n;
}

// Both lower-case names are required, since the notice id in Feed::parse is made of them. They
// also stand in for a missing display name. They are folded again here, so the result is lower
// case whatever the document held.
std::optional<AppRename> RawAppRename::into_rename() const {
  if (old_name_lower.empty() || new_name_lower.empty()) return std::nullopt;
  AppRename r;
  r.renamed_at = time_of(renamed_at);
  r.old_name = old_name.empty() ? old_name_lower : utf8::cap(old_name, 80);
  r.old_name_lower = base::lower_case(old_name_lower);
  r.new_name = new_name.empty() ? new_name_lower : utf8::cap(new_name, 80);
  r.new_name_lower = base::lower_case(new_name_lower);
  r.description = utf8::cap(description, 4000);
  return r;
}

std::optional<RepoRename> RawRepoRename::into_rename() const {
  if (!rename_repo(old_name) || !rename_repo(new_name)) return std::nullopt;
  return RepoRename{time_of(renamed_at), old_name, new_name};
}

// Gives none only when read_document does. The tag test belongs before feed_release, which
// dereferences the tag; a missing, empty or overlong tag leaves latest unset. A malformed repo is
// dropped too, and answer then has no repository to compare.
std::optional<Feed> Feed::parse(std::string_view text) {
  auto doc = read_document(text);
  if (!doc) return std::nullopt;
  Feed feed;

  // Members come in byte order, so of names that fold to one id the greatest survives.
  for (auto& [name, raw] : doc->release_info.apps) {
    FeedApp app;
    app.app_last_fetched = time_of(raw.app_last_fetched);
    if (raw.repo && entry_repo(*raw.repo)) app.repo = std::move(raw.repo);
    if (raw.latest_release && raw.latest_release->tag && !raw.latest_release->tag->empty() &&
        raw.latest_release->tag->size() <= 64) {
      app.latest = feed_release(*raw.latest_release);
    }
    feed.apps.insert_or_assign(base::lower_case(name), std::move(app));
  }
  feed.last_fetched = time_of(doc->release_info.last_fetched);

  for (const RawAppRename& raw : doc->app_renames) {
    if (auto r = raw.into_rename()) feed.app_renames.push_back(std::move(*r));
  }
  for (const RawRepoRename& raw : doc->repo_renames) {
    if (auto r = raw.into_rename()) feed.repo_renames.push_back(std::move(*r));
  }
  auto notices = [](const std::vector<RawNotice>& raw, std::string_view kind) {
    std::vector<Notice> out;
    for (const RawNotice& n : raw) {
      // Counts accepted notices, so empty ones do not use up the limit.
      if (out.size() == MAX_NOTICES) break;
      if (auto notice = n.into_notice(kind)) out.push_back(std::move(*notice));
    }
    return out;
  };
  feed.announcements = notices(doc->important_notices.announcements, "announcement");
  feed.alerts = notices(doc->important_notices.alerts, "alert");

  // Rename notices take the announcements' last places.
  const std::size_t renames = feed.app_renames.size();
  // The comparison guards the unsigned subtraction against wrapping. Were MAX_NOTICES 10, with 9
  // announcements and 3 renames, the list would be cut to 7 and the renames would fill it to 10.
  feed.announcements.resize(std::min(feed.announcements.size(), renames >= MAX_NOTICES ? 0 : MAX_NOTICES - renames));
  for (const AppRename& r : feed.app_renames) {
    if (feed.announcements.size() == MAX_NOTICES) break;
    Notice n;
    n.created_at = r.renamed_at;
    n.id = fmt::format("rename:{}:{}", r.old_name_lower, r.new_name_lower);
    n.title = fmt::format("{} is now {}", r.old_name, r.new_name);
    n.body = r.description;
    feed.announcements.push_back(std::move(n));
  }
  return feed;
}

Feed Feed::with_mirror(std::string_view prefix) const& { return Feed(*this).with_mirror(prefix); }

// Any earlier mirror is cleared first, and a prefix without a final '/' leaves the feed with none.
// The slash ends the match at a path boundary; otherwise a prefix ending in "/dl" would also fit
// "/dl-other". With a mirror set, answer skips the age limit and to_release also accepts addresses
// under it.
Feed Feed::with_mirror(std::string_view prefix) && {
  mirror.reset();
  if (!prefix.empty() && prefix.ends_with('/')) mirror = std::string(prefix);
  return std::move(*this);
}

// Follows renames from the built-in repository: a to b and b to c gives c. The first matching
// entry counts at each step. Eight steps at most, so a circle of renames ends; a rename that
// changes only letter case stops the walk with the current spelling.
std::string Feed::repo_for(const catalog::TovikApp& app) const {
  std::string current(app.repo);
  for (int step = 0; step < 8; ++step) {
    const auto it = std::find_if(repo_renames.begin(), repo_renames.end(),
                                 [&](const RepoRename& r) { return ascii::iequals(r.old_name, current); });
    if (it == repo_renames.end() || ascii::iequals(it->new_name, current)) break;
    current = it->new_name;
  }
  return current;
}

// None means the feed cannot tell, while NoRelease is a real answer: the entry is usable and lists
// no release.
std::optional<protocol::LatestRelease> Feed::answer(const catalog::TovikApp& app, std::int64_t now,
                                                    std::string_view origin) const {
  // Keys were folded to lower case by parse, so the app's id has to be lower case to be found.
  const auto it = apps.find(app.id);
  if (it == apps.end()) return std::nullopt;
  const FeedApp& entry = it->second;
  if (!entry.app_last_fetched) return std::nullopt;
  // The saturating difference keeps extreme times from overflowing. An entry dated in the future
  // gives a negative age and passes.
  if (!mirror && saturating::sub(now, *entry.app_last_fetched) > MAX_ENTRY_AGE) return std::nullopt;
  const std::string repo = repo_for(app);
  if (entry.repo && !ascii::iequals(*entry.repo, repo)) return std::nullopt;
  if (!entry.latest) return protocol::LatestRelease::NoRelease{};
  auto release = entry.latest->to_release(repo, mirror, origin);
  if (!release) return std::nullopt;
  return protocol::LatestRelease::Found{std::move(*release)};
}

// None when the tag is no version or is not valid for a link. Assets are judged one by one, so a
// release can come back with fewer than the feed listed, or with none.
std::optional<release::Release> FeedRelease::to_release(std::string_view repo, const std::optional<std::string>& mirror,
                                                        std::string_view origin) const {
  auto v = version::parse(tag);
  if (!v || !links::valid_tag(tag)) return std::nullopt;
  release::Release r;
  r.version = std::move(v);
  r.tag = tag;
  r.published_at = published_at;
  r.prerelease = prerelease;
  r.name = name.empty() ? tag : utf8::cap(name, 120);
  r.notes = utf8::cap(notes, 65536);
  // The feed's own page is tried first, then the page of the tag, and last the repository's list
  // of releases. The first two must both pass safe_release_html_url.
  if (auto page = links::safe_release_html_url(repo, html_url, origin)) {
    r.html_url = std::move(*page);
  } else if (auto tag_page = links::safe_release_html_url(repo, links::tag_page_prefix(repo, origin) + tag, origin)) {
    r.html_url = std::move(*tag_page);
  } else {
    r.html_url = links::releases_page(repo, origin);
  }
  const std::string prefix = links::download_prefix(repo, origin);
  for (const FeedAsset& a : assets) {
    if (!links::valid_file_name(a.name)) continue;
    // The address must be exactly the one that follows from repository, tag and file name: prefix,
    // then "v1.2.3/orvo.msi". This ties the asset to this very release and not just to the
    // repository.
    const bool github = a.download_url == fmt::format("{}{}/{}", prefix, tag, a.name) &&
                        links::download_url_under(a.download_url, prefix);
    if (!github && !(mirror && links::download_url_under_mirror(a.download_url, *mirror))) continue;
    std::optional<std::string> digest;
    // A digest that is not 64 hex digits is dropped and the asset kept without one. Lower case
    // gives every digest one spelling.
    if (a.sha256 && hex64(*a.sha256)) digest = ascii::to_lower(*a.sha256);
    r.assets.push_back(release::Asset{a.name, a.size, a.download_url, std::move(digest)});
  }
  return r;
}

}  // namespace zelvanor_launcher_core::feed
