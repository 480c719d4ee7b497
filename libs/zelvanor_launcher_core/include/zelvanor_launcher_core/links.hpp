#pragma once
// Gates for everything taken from outside that is later shown, opened, downloaded or written to
// disk: web links, release pages, download URLs, tags and file names. Pure predicates; a refusal
// carries no reason, the caller drops the value or falls back.
#include <optional>
#include <string>
#include <string_view>

#include "zelvanor_launcher_core/addresses.hpp"

namespace zelvanor_launcher_core::links {

// Where GitHub serves release pages and downloads. Every builder below takes the origin as a
// parameter so tests can point it at a local server.
using addresses::GITHUB_WEB_ORIGIN;

// The launcher's rule is an allow-list (tag alphabet, no device names); the update library's own
// code uses the Windows deny-list. They are not interchangeable.
enum class FileNameRule { Launcher, UpdateLibrary };

// An https link without user information, unsafe characters or white space, at most 2000 bytes.
bool safe_web_link(std::string_view url);

// 1 to 64 bytes of [A-Za-z0-9+._-], not starting with '.'.
bool valid_tag(std::string_view tag);

bool valid_file_name(std::string_view name, FileNameRule rule = FileNameRule::Launcher);

// {origin}/{repo}/releases
std::string releases_page(std::string_view repo, std::string_view origin = GITHUB_WEB_ORIGIN);
// {origin}/{repo}/releases/download/
std::string download_prefix(std::string_view repo, std::string_view origin = GITHUB_WEB_ORIGIN);
// {origin}/{repo}/releases/tag/
std::string tag_page_prefix(std::string_view repo, std::string_view origin = GITHUB_WEB_ORIGIN);

// `prefix` + tag + '/' + file name, with both parts valid and nothing else after the prefix.
bool download_url_under(std::string_view url, std::string_view prefix);

// Anything below a local mirror's prefix that cannot climb out of it.
bool download_url_under_mirror(std::string_view url, std::string_view prefix);

// `url` when it is a safe link to the repository's releases page or a page below it.
std::optional<std::string> safe_release_html_url(std::string_view repo, std::string_view url,
                                                 std::string_view origin = GITHUB_WEB_ORIGIN);

}  // namespace zelvanor_launcher_core::links
