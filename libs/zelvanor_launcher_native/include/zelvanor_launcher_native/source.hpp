#pragma once
// Where the backend learns about an app's releases on GitHub: conditional REST requests, a
// process-wide hold after GitHub signals its request limit, the web pages as a fallback during a
// hold, and the last answer per repository in "releases.json".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvanor_launcher_core/clock.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "base/result.hpp"
#include "zelvanor_launcher_native/http.hpp"

namespace zelvanor_launcher_native::source {

using base::Result;
using zelvanor_launcher_core::protocol::LatestRelease;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Release;

// How an answer of `latest` or `chosen` was obtained.
enum class AnswerRoute : std::uint8_t {
  Feed = 0,   // never from a release source; the backend's mark for the maker's feed
  Api = 1,    // the REST API answered (also 304, 404 and everything on the version-list path)
  Pages = 2,  // the web pages answered during a hold
  Cache = 3,  // GitHub gave no usable answer: the cached one, or the failure when there is none
};

struct Answer {
  LatestRelease latest;
  AnswerRoute route = AnswerRoute::Api;
  bool operator==(const Answer&) const = default;
};

// Texts of the hold.
inline constexpr std::string_view LIMIT_REACHED = "GitHub's request limit was reached";
inline constexpr std::string_view LIMIT_REACHED_LATER = "GitHub's request limit was reached. Try again later.";

// A release source for one repository at a time ("owner/name").
class ReleaseSource {
 public:
  virtual ~ReleaseSource() = default;

  virtual Answer latest(std::string_view repo, bool prereleases) = 0;
  // At most 100 releases, in the order of GitHub's answer.
  virtual Result<std::vector<Release>> versions(std::string_view repo) = 0;
  // The same, asked again although a list is kept in memory (the user opened the version choice
  // to see what is published now); the kept list answers only when GitHub can't.
  virtual Result<std::vector<Release>> refetch_versions(std::string_view repo) { return versions(repo); }
  // The release a track picks: the stable latest, or the track's choice from `versions`.
  Answer chosen(std::string_view repo, const VersionTrack& track);
  // None when the cache has no entry of that kind, else the entry's release (none for "no release").
  virtual std::optional<std::optional<Release>> cached(std::string_view repo, bool prereleases) const = 0;
  // The newest tag from the latest-release redirect alone.
  virtual std::optional<std::string> newest_tag(std::string_view repo) = 0;
  // The hold, while it is still ahead.
  virtual std::optional<std::int64_t> rate_limited_until() const = 0;
  // Writes the cache file; failures are logged only.
  virtual void save() = 0;
};

// One cached answer.
struct Entry {
  std::optional<std::string> etag;
  std::optional<Release> release;
  bool prereleases = false;  // an entry serves only calls with the same flag
  std::int64_t fetched_at = 0;
  bool operator==(const Entry&) const = default;
};

struct CacheFile {
  std::map<std::string, Entry, std::less<>> entries;  // byte order of the repository
  bool operator==(const CacheFile&) const = default;
};

// {"entries":{"owner/name":{"etag":..,"release":..,"prereleases":..,"fetched_at":..},..}}, compact.
std::string cache_text(const CacheFile& cache);
// Reads the cache text strictly: any syntax error, missing required key, repeated key, wrong type
// or refused release fails the whole file. Entries whose release breaks the link or file-name
// rules for their repository under `origin` are dropped.
Result<CacheFile> read_cache(std::string_view text, std::string_view origin = zelvanor_launcher_core::links::GITHUB_WEB_ORIGIN);

// Where the source sends its requests and how it tells the time; tests point both at a local
// server and a fake clock.
struct Endpoints {
  std::string api_base = std::string(zelvanor_launcher_core::addresses::GITHUB_API_BASE);  // ends with '/'
  std::string web_origin = std::string(zelvanor_launcher_core::links::GITHUB_WEB_ORIGIN);
  // Only `unix_now` is read; a clock without one reads the system's.
  zelvanor_launcher_core::clock::Clock clock = zelvanor_launcher_core::clock::Clock::system();
};

class GitHubSource final : public ReleaseSource {
 public:
  // Loads the cache file at `path`; an unreadable or malformed one gives an empty cache.
  GitHubSource(http::Http http, std::filesystem::path path, Endpoints endpoints = {});

  Answer latest(std::string_view repo, bool prereleases) override;
  Result<std::vector<Release>> versions(std::string_view repo) override;
  Result<std::vector<Release>> refetch_versions(std::string_view repo) override;
  std::optional<std::optional<Release>> cached(std::string_view repo, bool prereleases) const override;
  std::optional<std::string> newest_tag(std::string_view repo) override;
  std::optional<std::int64_t> rate_limited_until() const override;
  void save() override;

  // A copy of the repository's entry when it is of the asked kind.
  std::optional<Entry> entry(std::string_view repo, bool prereleases) const;
  // Puts the entry in, replacing any entry of the repository whatever its kind.
  void store(std::string_view repo, Entry entry);
  // A hold is set and still ahead.
  bool limited() const;

  // Request addresses.
  std::string latest_url(std::string_view repo, bool prereleases) const;
  std::string versions_url(std::string_view repo) const;
  std::string redirect_url(std::string_view repo) const;
  std::string sums_url(std::string_view repo, std::string_view tag) const;

 private:
  std::int64_t time() const;
  void hold_after(std::optional<std::int64_t> until);
  // The web-page answer during a hold; none when a request failed.
  std::optional<Answer> from_pages(std::string_view repo);
  Answer from_cache(std::string_view repo, bool prereleases, std::string failure) const;
  // The kept list while it is fresh (unless refetching outside a hold), else a request.
  Result<std::vector<Release>> version_list(std::string_view repo, bool refetch);
  Result<std::vector<Release>> fetch_list(std::string_view repo);

  http::Http http_;
  std::filesystem::path path_;
  Endpoints endpoints_;

  mutable std::mutex cache_mutex_;
  CacheFile cache_;
  mutable std::mutex lists_mutex_;
  std::map<std::string, std::pair<std::int64_t, std::vector<Release>>, std::less<>> lists_;
  mutable std::mutex hold_mutex_;
  std::optional<std::int64_t> hold_;
};

}  // namespace zelvanor_launcher_native::source
