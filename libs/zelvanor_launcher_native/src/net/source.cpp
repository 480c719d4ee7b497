// Sections: cache entry readers · the cache file · ReleaseSource::chosen · GitHubSource (addresses,
// cache, rate-limit hold, latest, the release-pages fallback, versions, the redirect tag, save).
#include "zelvanor_launcher_native/source.hpp"

#include <exception>
#include <limits>
#include <variant>

#include "zelvanor_launcher_core/release_json.hpp"
#include "zelvanor_launcher_core/saturating.hpp"
#include "stored_file.hpp"
#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_core/json.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/feed_throttle.hpp"

namespace zelvanor_launcher_native::source {

namespace saturating = zelvanor_launcher_core::saturating;

namespace json = zelvanor_launcher_core::json;
namespace log = base::log;
namespace links = zelvanor_launcher_core::links;
namespace github = zelvanor_launcher_core::github;
namespace release = zelvanor_launcher_core::release;
using base::fail;

namespace {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::source";
// The last answer per repository: four answers within the API's text cap each.
constexpr std::uint64_t MAX_CACHE_FILE = 16u << 20;
// In seconds: the longest hold when the server names a time, however far off that is.
constexpr std::int64_t HOLD_WITH_TIME = 3600;
// In seconds: the hold when a limited answer names no time.
constexpr std::int64_t HOLD_WITHOUT_TIME = 900;
// Compared with <=, so a list is still served at an age of 899 seconds and fetched anew at 900.
constexpr std::int64_t LIST_FRESH_FOR = 899;

// Knowing that there is no release is an answer of its own, distinct from Failed.
Answer found_or_none(const std::optional<Release>& release, AnswerRoute route) {
  if (release) return {LatestRelease::Found{*release}, route};
  return {LatestRelease::NoRelease{}, route};
}

std::string wrong_type(const json::Value& v, std::string_view expected) {
  return "invalid type: " + json::describe(v) + ", expected " + std::string(expected);
}

// An unsigned number that as_i64 turns down is an integer out of range, so it is reported as a bad
// value, not a bad type.
Result<std::int64_t> read_i64(const json::Value& v) {
  if (auto i = json::as_i64(v)) return *i;
  if (v.is_number_unsigned()) return fail("invalid value: " + json::describe(v) + ", expected i64");
  return fail(wrong_type(v, "i64"));
}

// etag and release may be missing, prereleases and fetched_at may not. Unknown keys are skipped.
Result<Entry> read_entry(const json::Value& v) {
  if (!v.is_object()) return fail(wrong_type(v, "struct Entry"));
  Entry entry;
  bool prereleases = false;
  bool fetched_at = false;
  for (const auto& [key, value] : v.items()) {
    if (key == "etag") {
      if (value.is_null()) continue;
      if (!value.is_string()) return fail(wrong_type(value, "a string"));
      entry.etag = value.get<std::string>();
    } else if (key == "release") {
      ZL_TRY(auto r, release::optional_release_from_json(value));
      entry.release = std::move(r);
    } else if (key == "prereleases") {
      if (!value.is_boolean()) return fail(wrong_type(value, "a boolean"));
      entry.prereleases = value.get<bool>();
      prereleases = true;
    } else if (key == "fetched_at") {
      ZL_TRY(auto t, read_i64(value));
      entry.fetched_at = t;
      fetched_at = true;
    }
  }
  if (!prereleases) return fail("missing field `prereleases`");
  if (!fetched_at) return fail("missing field `fetched_at`");
  return entry;
}

// Whether a stored release still holds to what the readers guarantee for its repository: a valid
// tag, assets only under the repository's download prefix for that tag, and a page under its
// releases page.
bool within_rules(const Release& r, std::string_view repo, std::string_view origin) {
  if (!links::valid_tag(r.tag)) return false;
  const std::string prefix = links::download_prefix(repo, origin);
  for (const auto& asset : r.assets) {
    if (!links::valid_file_name(asset.name)) return false;
    // The address must equal the one rebuilt from its parts: tag v1.2 and file app.zip allow only
    // the prefix followed by v1.2/app.zip.
    if (asset.url != prefix + r.tag + "/" + asset.name || !links::download_url_under(asset.url, prefix)) return false;
  }
  if (r.html_url == links::releases_page(repo, origin)) return true;
  if (r.html_url == links::tag_page_prefix(repo, origin) + r.tag) return true;
  return links::safe_release_html_url(repo, r.html_url, origin).has_value();
}

}  // namespace

// ---- the cache file ----

std::string cache_text(const CacheFile& cache) {
  json::Value entries = json::Value::object();
  for (const auto& [repo, entry] : cache.entries) {
    json::Value e = json::Value::object();
    // Written as null, which read_entry skips, so a missing etag survives the round trip.
    e["etag"] = entry.etag ? json::Value(*entry.etag) : json::Value(nullptr);
    e["release"] = release::to_json(entry.release);
    e["prereleases"] = entry.prereleases;
    e["fetched_at"] = entry.fetched_at;
    entries[repo] = std::move(e);
  }
  json::Value doc = json::Value::object();
  doc["entries"] = std::move(entries);
  return json::write_compact(doc);
}

// A malformed entry fails the whole file, while a well-formed one whose release breaks
// within_rules is merely dropped. Exceptions become errors too, so the constructor can simply
// start with an empty cache.
Result<CacheFile> read_cache(std::string_view text, std::string_view origin) {
  try {
    ZL_TRY(auto doc, json::parse(text));
    if (!doc.is_object()) return fail(wrong_type(doc, "struct CacheFile"));
    const auto found = doc.find("entries");
    if (found == doc.end()) return fail("missing field `entries`");
    if (!found->is_object()) return fail(wrong_type(*found, "a map"));
    CacheFile cache;
    for (const auto& [repo, value] : found->items()) {
      ZL_TRY(auto entry, read_entry(value));
      // The rules are rebuilt from the current origin, so releases saved for another one don't
      // carry their links over. An entry without a release has no links to check and stays.
      if (entry.release && !within_rules(*entry.release, repo, origin)) continue;
      cache.entries.insert_or_assign(repo, std::move(entry));
    }
    return cache;
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
}

// ---- the interface's own operation ----

Answer ReleaseSource::chosen(std::string_view repo, const VersionTrack& track) {
  // Stable needs just the latest release and gets the fallbacks of latest(). Other tracks choose
  // from the whole version list, and their route is given as Api even when that list came from
  // memory.
  if (track.is<VersionTrack::Stable>()) return latest(repo, false);
  auto list = versions(repo);
  if (!list) return {LatestRelease::Failed{list.error().text()}, AnswerRoute::Api};
  return found_or_none(github::choose_version(*list, track), AnswerRoute::Api);
}

// ---- GitHubSource ----

GitHubSource::GitHubSource(http::Http http, std::filesystem::path path, Endpoints endpoints)
    : http_(std::move(http)), path_(std::move(path)), endpoints_(std::move(endpoints)) {
  if (auto text = stored_file::read(path_, MAX_CACHE_FILE, LOG_TARGET)) {
    if (auto cache = read_cache(*text, endpoints_.web_origin)) cache_ = std::move(*cache);
  }
}

// Holds, entry times and list ages all take their time from here, so a clock set in the endpoints
// moves them together. The HTTP client works out limit times with the clock in its own options, so
// the two have to agree.
std::int64_t GitHubSource::time() const {
  return endpoints_.clock.unix_now ? endpoints_.clock.unix_now() : zelvanor_launcher_core::clock::Clock::unix_seconds();
}

// api_base must end in a slash, as the path is joined on directly, while web_origin must not.
// GitHub's releases/latest leaves prereleases out, so they need the list.
std::string GitHubSource::latest_url(std::string_view repo, bool prereleases) const {
  return endpoints_.api_base + "repos/" + std::string(repo) +
         (prereleases ? "/releases?per_page=30" : "/releases/latest");
}

std::string GitHubSource::versions_url(std::string_view repo) const {
  return endpoints_.api_base + "repos/" + std::string(repo) + "/releases?per_page=100";
}

std::string GitHubSource::redirect_url(std::string_view repo) const {
  return endpoints_.web_origin + "/" + std::string(repo) + "/releases/latest";
}

std::string GitHubSource::sums_url(std::string_view repo, std::string_view tag) const {
  return links::download_prefix(repo, endpoints_.web_origin) + std::string(tag) + "/" +
         std::string(github::SUMS_FILE);
}

// Each repository has one slot, shared by both settings. An entry saved under the other setting
// counts as missing, so its etag is not sent to an address it doesn't belong to. The result is a
// copy, so no lock is held during a request.
std::optional<Entry> GitHubSource::entry(std::string_view repo, bool prereleases) const {
  std::lock_guard lock(cache_mutex_);
  const auto it = cache_.entries.find(repo);
  if (it == cache_.entries.end() || it->second.prereleases != prereleases) return std::nullopt;
  return it->second;
}

void GitHubSource::store(std::string_view repo, Entry entry) {
  std::lock_guard lock(cache_mutex_);
  cache_.entries.insert_or_assign(std::string(repo), std::move(entry));
}

bool GitHubSource::limited() const {
  const std::int64_t t = time();
  std::lock_guard lock(hold_mutex_);
  // The hold is over once the clock reaches its time, not a second later.
  return hold_ && t < *hold_;
}

void GitHubSource::hold_after(std::optional<std::int64_t> until) {
  const std::int64_t t = time();
  // At t = 1000, an until of 9000 is cut to 4600, one of 1060 is kept, and none gives 1900. An
  // until already past makes a hold that has ended.
  const std::int64_t hold =
      until ? std::min(saturating::add(t, HOLD_WITH_TIME), *until) : saturating::add(t, HOLD_WITHOUT_TIME);
  std::lock_guard lock(hold_mutex_);
  hold_ = hold;  // replaces any earlier hold, a later one too
}

// Asks the API unless a hold is running. Under a limit, a stable request tries the release pages
// next; other failures skip them. Whatever is still open goes to the saved entry, and the failure
// text shows only if there is none.
Answer GitHubSource::latest(std::string_view repo, bool prereleases) {
  std::optional<std::string> failure;
  bool held = limited();
  if (!held) {
    const auto known = entry(repo, prereleases);
    std::optional<std::string> etag = known ? known->etag : std::nullopt;
    auto answer = http_.get_api(latest_url(repo, prereleases), etag);
    if (!answer) {
      failure = answer.error().text();
    } else if (const auto* fresh = std::get_if<http::ApiAnswer::Fresh>(&answer->value)) {
      if (!prereleases) {
        auto read = github::parse_github_release(fresh->body, repo, endpoints_.web_origin);
        if (!read) {
          failure = read.error().text();
        } else {
          // The entry takes a copy before the release is moved into the answer; the other way
          // round would store an emptied one.
          store(repo, Entry{fresh->etag, *read, false, time()});
          return {LatestRelease::Found{std::move(*read)}, AnswerRoute::Api};
        }
      } else {
        auto read = github::parse_github_release_list(fresh->body, repo, endpoints_.web_origin);
        if (!read) {
          failure = read.error().text();
        } else {
          // An empty result is stored too, so a later fallback can say there is no release.
          store(repo, Entry{fresh->etag, *read, true, time()});
          return found_or_none(*read, AnswerRoute::Api);
        }
      }
    } else if (std::holds_alternative<http::ApiAnswer::NotModified>(answer->value)) {
      // Without an entry no etag was sent, so there is nothing this answer could confirm.
      if (!known) {
        failure = "GitHub said nothing changed, but there's no saved answer";
      } else {
        Entry confirmed = *known;
        // Only the time moves on; the release and its etag stay as saved.
        confirmed.fetched_at = time();
        store(repo, confirmed);
        return found_or_none(confirmed.release, AnswerRoute::Api);
      }
    } else if (std::holds_alternative<http::ApiAnswer::NotFound>(answer->value)) {
      // Replaces the older entry, so that a later fallback doesn't bring back a release that is
      // gone.
      store(repo, Entry{std::nullopt, std::nullopt, prereleases, time()});
      return {LatestRelease::NoRelease{}, AnswerRoute::Api};
    } else if (const auto* limit = std::get_if<http::ApiAnswer::RateLimited>(&answer->value)) {
      hold_after(limit->until);
      // A limit met just now takes the same path as a hold already running.
      held = true;
    }
  }
  if (held) {
    // The redirect leads to the latest stable release only, so it can't answer for prereleases.
    if (!prereleases) {
      if (auto pages = from_pages(repo)) return std::move(*pages);
    }
    failure = std::string(LIMIT_REACHED);
  }
  return from_cache(repo, prereleases, failure.value_or(std::string(LIMIT_REACHED)));
}

// Finds the latest release without the API: the redirect gives the tag, the checksum file gives
// the assets. An empty result means it couldn't be found out and sends the caller to the cache,
// while NoRelease is a real answer.
std::optional<Answer> GitHubSource::from_pages(std::string_view repo) {
  auto target = http_.redirect_target(redirect_url(repo));
  if (!target) {
    log::warn(LOG_TARGET, "{}: release pages: {}", repo, target.error());
    return std::nullopt;
  }
  const auto tag = *target ? github::tag_from_redirect(**target, repo, endpoints_.web_origin) : std::nullopt;
  // Not stored, so the entry saved earlier stays in place.
  if (!tag) return Answer{LatestRelease::NoRelease{}, AnswerRoute::Pages};
  // When the tag is unchanged, the saved release is reused, which spares the second request.
  if (const auto known = entry(repo, false); known && known->release && known->release->tag == *tag) {
    return Answer{LatestRelease::Found{*known->release}, AnswerRoute::Pages};
  }
  auto sums = http_.get_text(sums_url(repo, *tag));
  if (!sums) {
    log::warn(LOG_TARGET, "{}: release pages: {}", repo, sums.error());
    return std::nullopt;
  }
  // Without a checksum file the pairs are empty, and a release is still built for the tag.
  const auto pairs = *sums ? github::parse_sha256sums(**sums) : std::vector<github::ChecksumPair>{};
  Release built = github::release_from_sums(repo, *tag, pairs, endpoints_.web_origin);
  // Stored without an etag, since this answer didn't come from the API; the next API request is
  // then unconditional.
  store(repo, Entry{std::nullopt, built, false, time()});
  return Answer{LatestRelease::Found{std::move(built)}, AnswerRoute::Pages};
}

Answer GitHubSource::from_cache(std::string_view repo, bool prereleases, std::string failure) const {
  const auto known = entry(repo, prereleases);
  if (!known) return {LatestRelease::Failed{std::move(failure)}, AnswerRoute::Cache};
  // A saved entry without a release answers NoRelease here, and the failure text is dropped.
  return found_or_none(known->release, AnswerRoute::Cache);
}

Result<std::vector<Release>> GitHubSource::versions(std::string_view repo) { return version_list(repo, false); }

Result<std::vector<Release>> GitHubSource::refetch_versions(std::string_view repo) { return version_list(repo, true); }

Result<std::vector<Release>> GitHubSource::version_list(std::string_view repo, bool refetch) {
  std::optional<std::vector<Release>> kept;
  {
    // The lock covers only the lookup and must be released before fetch_list, which takes the same
    // mutex.
    const std::int64_t t = time();
    std::lock_guard lock(lists_mutex_);
    const auto it = lists_.find(repo);
    if (it != lists_.end() && saturating::sub(t, it->second.first) <= LIST_FRESH_FOR) kept = it->second.second;
  }
  // A refetch goes past a fresh list, except during a hold, when the request would be turned down
  // anyway.
  if (kept && (!refetch || limited())) return std::move(*kept);
  auto fetched = fetch_list(repo);
  // A refetch that GitHub can't answer leaves the kept list standing.
  if (!fetched && kept) return std::move(*kept);
  return fetched;
}

Result<std::vector<Release>> GitHubSource::fetch_list(std::string_view repo) {
  if (limited()) return fail(std::string(LIMIT_REACHED_LATER));
  // Lists are kept without an etag, so the request is unconditional and a 304 has nothing to refer
  // to.
  ZL_TRY(auto answer, http_.get_api(versions_url(repo), std::nullopt));
  std::vector<Release> list;
  if (const auto* fresh = std::get_if<http::ApiAnswer::Fresh>(&answer.value)) {
    ZL_TRY(auto read, github::parse_github_versions(fresh->body, repo, endpoints_.web_origin));
    list = std::move(read);
  } else if (std::holds_alternative<http::ApiAnswer::NotModified>(answer.value)) {
    return fail("GitHub returned no version list. Try again.");
  } else if (const auto* limit = std::get_if<http::ApiAnswer::RateLimited>(&answer.value)) {
    // The hold is shared with latest(), so a limit met by one stops the API requests of both.
    hold_after(limit->until);
    return fail(std::string(LIMIT_REACHED_LATER));
  }
  // NotFound: an empty list.
  const std::int64_t t = time();
  std::lock_guard lock(lists_mutex_);
  // An empty list is kept as well, so a repository without releases isn't asked for again until
  // the list ages out.
  lists_.insert_or_assign(std::string(repo), std::make_pair(t, list));
  return list;
}

// The outer level is empty when nothing is saved for this setting, the inner one when the saved
// answer is that there is no release. Sends no request.
std::optional<std::optional<Release>> GitHubSource::cached(std::string_view repo, bool prereleases) const {
  auto known = entry(repo, prereleases);
  if (!known) return std::nullopt;
  return std::move(known->release);
}

// Reads the web redirect instead of the API, so it works during a hold too. It leaves the cache
// unchanged.
std::optional<std::string> GitHubSource::newest_tag(std::string_view repo) {
  auto target = http_.redirect_target(redirect_url(repo));
  if (!target) {
    log::debug(LOG_TARGET, "{}: couldn't read the latest-release redirect: {}", repo, target.error());
    return std::nullopt;
  }
  if (!*target) return std::nullopt;
  return github::tag_from_redirect(**target, repo, endpoints_.web_origin);
}

std::optional<std::int64_t> GitHubSource::rate_limited_until() const {
  const std::int64_t t = time();
  std::lock_guard lock(hold_mutex_);
  // An expired hold isn't cleared, just reported as none, with the same boundary as limited().
  if (hold_ && *hold_ > t) return hold_;
  return std::nullopt;
}

// The text is built under the lock but written after it is released, so a slow disk doesn't block
// lookups. Holds and version lists aren't saved. If building the text throws, the old file stays.
void GitHubSource::save() {
  std::string text;
  try {
    std::lock_guard lock(cache_mutex_);
    text = cache_text(cache_);
  } catch (const std::exception& ex) {
    log::warn(LOG_TARGET, "release cache: {}", ex.what());
    return;
  }
  if (auto written = stored_file::write(path_, text); !written) {
    log::warn(LOG_TARGET, "release cache: {}", written.error());
  }
}

}  // namespace zelvanor_launcher_native::source
