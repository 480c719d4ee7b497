/*
 * Answers HTTP requests from tables that a test fills beforehand. The setters store replies per
 * repository under a mutex, and the server's handler looks them up under the same mutex, so a
 * script can change between requests. Paths under "/api/" go to the override, then the
 * latest-release and list tables; other paths go to the redirects and the checksum texts. What
 * matches no entry gets a 404.
 */
#include "fakegithub/fakegithub.hpp"

#include <nlohmann/json.hpp>

namespace fakegithub {

namespace {

// A text shorter than the prefix compares unequal, because substr stops at the end instead of
// throwing.
bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

ApiReply ApiReply::ok(std::string body, std::optional<std::string> etag) {
  ApiReply r;
  r.body = std::move(body);
  r.etag = std::move(etag);
  return r;
}

ApiReply ApiReply::status_only(int status, testserver::Headers headers) {
  ApiReply r;
  r.status = status;
  r.headers = std::move(headers);
  return r;
}

ApiReply ApiReply::limit_reached(std::int64_t reset) {
  return status_only(403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(reset)}});
}

// server_ is the last member, so the mutex and the tables exist before the handler can run, and
// the server is destroyed before them. The handler captures this, which ties it to the object's
// address.
FakeGitHub::FakeGitHub() : server_([this](const testserver::Request& request) { return answer(request); }) {}

std::string FakeGitHub::api_base() const { return server_.url("/api/"); }

// Has no slash at the end, so callers add their own. It takes no lock, which lets answer() call it
// while holding mutex_.
std::string FakeGitHub::web_origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

void FakeGitHub::set_latest(const std::string& repo, ApiReply reply) {
  std::lock_guard lock(mutex_);
  latest_.insert_or_assign(repo, std::move(reply));
}

void FakeGitHub::set_list(const std::string& repo, ApiReply reply) {
  std::lock_guard lock(mutex_);
  lists_.insert_or_assign(repo, std::move(reply));
}

void FakeGitHub::set_api_override(std::optional<ApiReply> reply) {
  std::lock_guard lock(mutex_);
  // An empty optional removes the override, and the tables answer again.
  override_ = std::move(reply);
}

void FakeGitHub::set_redirect(const std::string& repo, std::optional<std::string> tag) {
  std::lock_guard lock(mutex_);
  // An entry without a tag is not the same as no entry: the first redirects to the releases page,
  // the second gives 404.
  redirects_.insert_or_assign(repo, std::move(tag));
}

void FakeGitHub::set_sums(const std::string& repo, const std::string& tag, std::string text, int status) {
  std::lock_guard lock(mutex_);
  // answer() splits this key at its last slash: "a/b/v1" becomes repository "a/b" and tag "v1".
  // The tag itself must therefore hold no slash.
  sums_.insert_or_assign(repo + "/" + tag, std::make_pair(status, std::move(text)));
}

std::string FakeGitHub::release_json(const std::string& repo, const std::string& tag,
                                     const std::vector<FakeAsset>& assets, bool prerelease) const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& a : assets) {
    nlohmann::ordered_json asset = {
        {"name", a.name},
        {"size", a.size},
        {"browser_download_url", web_origin() + "/" + repo + "/releases/download/" + tag + "/" + a.name},
    };
    // Without a digest the key is left out altogether, not sent as null.
    if (a.digest) asset["digest"] = *a.digest;
    list.push_back(std::move(asset));
  }
  nlohmann::ordered_json release = {
      {"tag_name", tag},
      {"name", "Release " + tag},
      {"html_url", web_origin() + "/" + repo + "/releases/tag/" + tag},
      {"published_at", "2026-11-01T10:00:00Z"},
      {"body", "Notes for " + tag},
      {"prerelease", prerelease},
      {"draft", false},
      {"assets", std::move(list)},
  };
  return release.dump();
}

std::size_t FakeGitHub::count(std::string_view method, std::string_view path) const {
  std::size_t n = 0;
  for (const auto& r : server_.requests()) {
    if (r.method == method && starts(r.path(), path)) ++n;
  }
  return n;
}

testserver::Reply FakeGitHub::api(const ApiReply& reply, const testserver::Request& request) const {
  // Only a stored 200 can turn into a 304, and the request's header must equal the whole ETag.
  if (reply.status == 200 && reply.etag && request.header("If-None-Match") == reply.etag) {
    return testserver::Reply::text(304, "", {{"ETag", *reply.etag}});
  }
  // A copy, since the stored reply has to serve later requests unchanged.
  testserver::Headers headers = reply.headers;
  if (reply.etag) headers.emplace_back("ETag", *reply.etag);
  headers.emplace_back("Content-Type", "application/json");
  return testserver::Reply::text(reply.status, reply.body, std::move(headers));
}

testserver::Reply FakeGitHub::answer(const testserver::Request& request) {
  const std::string path = request.path();
  std::lock_guard lock(mutex_);
  if (starts(path, "/api/")) {
    // Checked before the rest of the path, so the override also answers API paths outside
    // "/api/repos/".
    if (override_) return api(*override_, request);
    if (!starts(path, "/api/repos/")) return testserver::Reply::text(404, R"({"message":"Not Found"})");
    const std::string rest = path.substr(std::string_view("/api/repos/").size());
    for (const auto& [repo, reply] : latest_) {
      if (rest == repo + "/releases/latest") return api(reply, request);
    }
    for (const auto& [repo, reply] : lists_) {
      if (starts(rest, repo + "/releases?per_page=")) return api(reply, request);
    }
    return testserver::Reply::text(404, R"({"message":"Not Found"})");
  }
  for (const auto& [repo, tag] : redirects_) {
    if (path == "/" + repo + "/releases/latest") {
      const std::string to = web_origin() + "/" + repo + (tag ? "/releases/tag/" + *tag : "/releases");
      return testserver::Reply::text(302, "", {{"Location", to}});
    }
  }
  for (const auto& [key, reply] : sums_) {
    const std::size_t slash = key.rfind('/');
    const std::string repo = key.substr(0, slash);
    const std::string tag = key.substr(slash + 1);
    if (path == "/" + repo + "/releases/download/" + tag + "/SHA256SUMS.txt") {
      return testserver::Reply::text(reply.first, reply.second, {{"Content-Type", "text/plain"}});
    }
  }
  return testserver::Reply::text(404, "Not Found");
}

}  // namespace fakegithub
