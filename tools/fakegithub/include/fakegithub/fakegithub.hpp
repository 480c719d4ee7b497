#pragma once
// A fake GitHub on 127.0.0.1: the REST API under "/api/", the release pages, the latest-release
// redirect and the downloads at the origin root, all scripted per repository. Safe to use from
// several threads.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testserver/testserver.hpp"

namespace fakegithub {

// One REST answer: a 200 body with an optional ETag (a request naming that ETag in If-None-Match
// gets a 304), or another status with its headers.
struct ApiReply {
  int status = 200;
  std::string body;
  std::optional<std::string> etag;
  testserver::Headers headers;

  static ApiReply ok(std::string body, std::optional<std::string> etag = std::nullopt);
  static ApiReply status_only(int status, testserver::Headers headers = {});
  // 403 with "x-ratelimit-remaining: 0" and the reset time.
  static ApiReply limit_reached(std::int64_t reset);
};

struct FakeAsset {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> digest;  // "sha256:..." as GitHub sends it
};

class FakeGitHub {
 public:
  FakeGitHub();

  std::string api_base() const;    // "http://127.0.0.1:PORT/api/"
  std::string web_origin() const;  // "http://127.0.0.1:PORT"

  // GET /api/repos/{repo}/releases/latest
  void set_latest(const std::string& repo, ApiReply reply);
  // GET /api/repos/{repo}/releases?per_page=N, for every N
  void set_list(const std::string& repo, ApiReply reply);
  // Every API request is answered with this while it is set.
  void set_api_override(std::optional<ApiReply> reply);
  // HEAD /{repo}/releases/latest: a 302 to the tag page, or to the releases page without a tag.
  void set_redirect(const std::string& repo, std::optional<std::string> tag);
  // GET /{repo}/releases/download/{tag}/SHA256SUMS.txt; unset gives 404.
  void set_sums(const std::string& repo, const std::string& tag, std::string text, int status = 200);

  // A GitHub release object as the REST API sends it, assets under this origin.
  std::string release_json(const std::string& repo, const std::string& tag, const std::vector<FakeAsset>& assets = {},
                           bool prerelease = false) const;

  std::vector<testserver::Request> requests() const { return server_.requests(); }
  // Requests whose method matches and whose path starts with `path`.
  std::size_t count(std::string_view method, std::string_view path) const;
  void reset_counters() { server_.reset_counters(); }

 private:
  testserver::Reply answer(const testserver::Request& request);
  testserver::Reply api(const ApiReply& reply, const testserver::Request& request) const;

  mutable std::mutex mutex_;
  std::map<std::string, ApiReply> latest_;
  std::map<std::string, ApiReply> lists_;
  std::optional<ApiReply> override_;
  std::map<std::string, std::optional<std::string>> redirects_;
  std::map<std::string, std::pair<int, std::string>> sums_;  // "{repo}/{tag}" -> answer
  testserver::Server server_;
};

}  // namespace fakegithub
