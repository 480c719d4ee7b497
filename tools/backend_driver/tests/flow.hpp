#pragma once
// One flow test's world: a fresh launcher root, the stand-in Windows folder, a fake GitHub and a
// mirror of the maker's feed behind HTTPS on 127.0.0.1 (a certificate made for the test and
// handed to the driver as its trust file), and the driver started over all of it.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "driver_process.hpp"
#include "fakegithub/fakegithub.hpp"
#include "testserver/testserver.hpp"
#include "testsupport/testsupport.hpp"
#include "testserver/tls_front.hpp"
#include "tovik_update/sha256.hpp"
#include "winroot/kit.hpp"
#include "zipfixture/zipfixture.hpp"

namespace driver_test {

inline constexpr std::string_view MIRROR_HOST = "mirror.zelvanor.test";
inline constexpr std::string_view ORVO_ZIP = "orvo-1.0.0-windows-x64-portable.zip";

inline std::string sha256_hex(std::string_view bytes) {
  tovik_update::sha256::Hasher h;
  h.update(bytes);
  return h.finish_hex();
}

// Orvo's program of version 1.0.0 (a Windows executable with its version resource).
inline std::string orvo_exe() { return testsupport::read_file(winroot::Kit::fixture("orvo-1.0.0.exe")); }

// A portable Orvo: the program at the top of the archive and one data file.
inline std::string orvo_zip(std::string data = std::string(200000, 'w')) {
  return zipfixture::build({zipfixture::Entry::file("orvo.exe", orvo_exe()), zipfixture::Entry::file("data/words.txt", data, true)});
}

class Flow {
 public:
  Flow() {
    env_.set("ZELVANOR_LAUNCHER_FEED_URL", std::nullopt)
        .set("ZELVANOR_LAUNCHER_GITHUB_TOKEN", std::nullopt)
        .set("TOVIK_VERSIONS_FILE", (dir_ / "versions.json").string())
        // A worker can still be unwinding when the driver exits after its last event; the leak
        // check would then count that thread's TLS library state as lost.
        .set("ASAN_OPTIONS", "detect_leaks=0");
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.set(proxy, std::nullopt);
    }
    mirror_.set_handler([this](const testserver::Request& r) { return answer(r); });
    tls_ = std::make_unique<testserver::TlsFront>(mirror_.port(), std::vector<std::string>{std::string(MIRROR_HOST)});
    set_file("orvo.zip", orvo_zip());
  }

  const testsupport::TempDir& dir() const { return dir_; }
  std::filesystem::path root() const { return dir_ / "root"; }
  winroot::Kit& kit() { return kit_; }
  fakegithub::FakeGitHub& github() { return github_; }
  testserver::Server& mirror_server() { return mirror_; }
  testserver::TlsFront& tls() { return *tls_; }
  testsupport::Env& env() { return env_; }

  // "https://mirror.zelvanor.test:PORT/mirror/"
  std::string mirror_prefix() const { return fmt::format("https://{}:{}/mirror/", MIRROR_HOST, tls_->port()); }

  // A file under the mirror prefix.
  void set_file(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  // How the mirror answers a file; none: the whole file, with ranges.
  void set_reply(std::function<testserver::Reply(const testserver::Request&, const std::string& bytes)> reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  std::string file(const std::string& name) {
    std::lock_guard lock(mutex_);
    return files_[name];
  }
  // The feed that the mirror serves as "release_info.json".
  void set_feed(std::string text) { set_file("release_info.json", std::move(text)); }

  // A feed with Orvo's portable release 1.0.0 under the mirror, no release for the other three
  // apps, a notice, and a launcher release newer than the running one.
  std::string standard_feed() {
    const std::string zip = file("orvo.zip");
    const std::string orvo = fmt::format(
        R"({{"app_last_fetched":"2024-03-01T11:00:00Z","latest_release":{{"tag":"v1.0.0","name":"Orvo 1.0",)"
        R"("published_at":"2024-02-28T10:00:00Z","html_url":"https://github.com/quenz/zelvanor/releases/tag/v1.0.0",)"
        R"("prerelease":false,"notes_markdown":"First","assets":[{{"name":"{}","size_bytes":{},"download_url":"{}orvo.zip",)"
        R"("sha256":"{}"}}]}}}})",
        ORVO_ZIP, zip.size(), mirror_prefix(), sha256_hex(zip));
    return fmt::format(
        R"({{"release_info":{{"last_fetched":"2024-03-01T12:00:00Z","apps":{{"orvo":{},)"
        R"("benlo":{{"app_last_fetched":"2024-03-01T12:00:00Z","latest_release":null}},)"
        R"("castren":{{"app_last_fetched":"2024-03-01T12:00:00Z","latest_release":null}},)"
        R"("wefta":{{"app_last_fetched":"2024-03-01T12:00:00Z","latest_release":null}},)"
        R"("zelvanor-launcher":{{"app_last_fetched":"2024-03-01T12:00:00Z","latest_release":{{"tag":"v0.15.0",)"
        R"("name":"Zelvanor Launcher 0.15.0","html_url":"https://github.com/quenz/zelvanor-launcher/releases/tag/v0.15.0",)"
        R"("prerelease":false,"assets":[]}}}}}}}},)"
        R"("important_notices":{{"announcements":[{{"title":"Hello","body":"World","created_at":"2024-03-01T12:00:00Z"}}],)"
        R"("alerts":[]}}}})",
        orvo);
  }

  // The driver's arguments for this world (mirror mode unless `mirror` is given empty).
  std::vector<std::string> args(std::optional<std::string> mirror = std::nullopt) const {
    return {"--root",       root().string(),
            "--mirror",     mirror.value_or(mirror_prefix()),
            "--trust-file", tls_->trust_file().string(),
            "--resolve",    fmt::format("{}:{}:127.0.0.1", MIRROR_HOST, tls_->port()),
            "--github-api", github_.api_base(),
            "--github-web", github_.web_origin(),
            "--log",        "info"};
  }

  std::unique_ptr<DriverProcess> start(std::optional<std::string> mirror = std::nullopt) {
    return std::make_unique<DriverProcess>(args(std::move(mirror)), dir_ / fmt::format("stderr-{}", ++runs_));
  }

  // Requests for paths under the mirror that start with `path`.
  std::size_t mirror_requests(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : mirror_.requests()) n += r.path().starts_with(path) ? 1 : 0;
    return n;
  }

 private:
  testserver::Reply answer(const testserver::Request& r) {
    const std::string path = r.path();
    if (!path.starts_with("/mirror/")) return testserver::Reply::text(404, "");
    std::string name = path.substr(8);
    std::string bytes;
    std::function<testserver::Reply(const testserver::Request&, const std::string&)> reply;
    {
      std::lock_guard lock(mutex_);
      const auto it = files_.find(name);
      if (it == files_.end()) return testserver::Reply::text(404, "");
      bytes = it->second;
      reply = reply_;
    }
    if (reply && name != "release_info.json") return reply(r, bytes);
    return testserver::serve_range(r, bytes);
  }

  testsupport::TempDir dir_{"zl-flow"};
  testsupport::Env env_;
  winroot::Kit kit_;
  fakegithub::FakeGitHub github_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::function<testserver::Reply(const testserver::Request&, const std::string&)> reply_;
  testserver::Server mirror_{[](const testserver::Request&) { return testserver::Reply::text(503, ""); }};
  std::unique_ptr<testserver::TlsFront> tls_;
  int runs_ = 0;
};

// The event of type T for the app, or none.
template <class T>
bool is_for(const Event& e, std::string_view app) {
  const auto* t = e.get_if<T>();
  return t != nullptr && t->app == app;
}

}  // namespace driver_test
