#pragma once
// The maker's release feed as the system uses it: the document's raw records, read leniently,
// and the validated model built from them, which answers for each app.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "zelvanor_launcher_core/notice.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/release.hpp"

namespace zelvanor_launcher_core::feed {

// ---- The document as read. Members in declared order, which is also the array form's order.

struct RawAsset {
  std::optional<std::string> name;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> download_url;
  std::optional<std::string> sha256;
};

struct RawRelease {
  std::optional<std::string> tag;
  std::optional<std::string> name;
  std::optional<std::string> published_at;
  std::optional<std::string> html_url;
  bool prerelease = false;
  std::optional<std::string> notes_markdown;
  std::vector<RawAsset> assets;
};

struct RawApp {
  std::optional<std::string> repo;
  std::optional<RawRelease> latest_release;
  std::optional<std::string> app_last_fetched;
};

struct RawReleaseInfo {
  std::map<std::string, RawApp> apps;  // by member name as written, byte order
  std::optional<std::string> last_fetched;
};

struct AppRename;
struct RepoRename;

struct RawAppRename {
  std::string old_name;
  std::string old_name_lower;
  std::string new_name;
  std::string new_name_lower;
  std::string description;
  std::optional<std::string> renamed_at;

  std::optional<AppRename> into_rename() const;
};

struct RawRepoRename {
  std::string old_name;
  std::string new_name;
  std::optional<std::string> renamed_at;

  std::optional<RepoRename> into_rename() const;
};

struct RawNotice {
  std::string title;
  std::string body;
  std::optional<std::string> maybe_web_link;
  std::optional<std::string> created_at;

  // `kind` is "announcement" or "alert"; none when title and body are both blank.
  std::optional<Notice> into_notice(std::string_view kind) const;
};

struct RawNotices {
  std::vector<RawNotice> announcements;
  std::vector<RawNotice> alerts;
};

struct RawResponse {
  RawReleaseInfo release_info;
  std::vector<RawAppRename> app_renames;
  std::vector<RawRepoRename> repo_renames;
  RawNotices important_notices;
};

// Strict about the document, lenient inside it: none only for text that is not one well-formed
// JSON object or array (of at most four elements), that starts with a byte-order mark, or that
// repeats one of the four top-level keys.
std::optional<RawResponse> read_document(std::string_view text);

// ---- The model.

struct FeedAsset {
  std::string name;
  std::uint64_t size = 0;
  std::string download_url;
  std::optional<std::string> sha256;  // as the feed wrote it
};

struct FeedRelease {
  std::string tag;  // 1 to 64 bytes
  std::string name;
  std::optional<std::int64_t> published_at;
  std::string html_url;
  std::string notes;
  std::vector<FeedAsset> assets;  // at most 300
  bool prerelease = false;

  // The validated release for the repository; assets may lie under `mirror` instead of GitHub.
  std::optional<release::Release> to_release(std::string_view repo, const std::optional<std::string>& mirror,
                                             std::string_view origin = links::GITHUB_WEB_ORIGIN) const;
};

struct FeedApp {
  std::optional<std::int64_t> app_last_fetched;  // an entry without it never answers
  std::optional<FeedRelease> latest;
  std::optional<std::string> repo;
};

struct AppRename {
  std::optional<std::int64_t> renamed_at;
  std::string old_name;
  std::string old_name_lower;  // never empty
  std::string new_name;
  std::string new_name_lower;  // never empty
  std::string description;
};

struct RepoRename {
  std::optional<std::int64_t> renamed_at;
  std::string old_name;  // "owner/name"
  std::string new_name;
};

// Entries older than this no longer speak for their app (unless a mirror serves the feed).
inline constexpr std::int64_t MAX_ENTRY_AGE = 86400;
inline constexpr std::size_t MAX_NOTICES = 20;
inline constexpr std::size_t MAX_FEED_ASSETS = 300;

struct Feed {
  std::map<std::string, FeedApp, std::less<>> apps;  // by lower-case id
  std::optional<std::int64_t> last_fetched;
  std::vector<AppRename> app_renames;
  std::vector<RepoRename> repo_renames;
  std::vector<Notice> announcements;  // at most 20, the rename notices among them
  std::vector<Notice> alerts;         // at most 20
  std::optional<std::string> mirror;  // a local mirror's URL prefix, ending in '/'

  // None only when the document is rejected.
  static std::optional<Feed> parse(std::string_view text);

  // The same feed, served by the mirror at `prefix` (dropped unless it ends in '/').
  Feed with_mirror(std::string_view prefix) const&;
  Feed with_mirror(std::string_view prefix) &&;

  // The feed's answer for the app; none when the feed cannot speak for it now.
  std::optional<protocol::LatestRelease> answer(const catalog::TovikApp& app, std::int64_t now,
                                                std::string_view origin = links::GITHUB_WEB_ORIGIN) const;

  // The repository the app lives in now: its catalog repository after the repository renames.
  std::string repo_for(const catalog::TovikApp& app) const;
};

}  // namespace zelvanor_launcher_core::feed
