// The version lists the window's version choice shows, and the repository each app is asked in.
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "zelvanor_launcher_core/feed.hpp"
#include "zelvanor_launcher_core/utf8.hpp"
#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_native/self_update.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
using zelvanor_launcher_core::fail;
using zelvanor_launcher_core::protocol::LAUNCHER_ID;

namespace {

// The saved feed of the cache folder, read as the start-up replay reads it: a missing or
// unreadable file, text that is not UTF-8 or no feed document all give none, silently.
std::optional<zelvanor_launcher_core::feed::Feed> saved_feed(const fs::path& cache) {
  std::ifstream in(cache / "feed.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !zelvanor_launcher_core::utf8::valid(text)) return std::nullopt;
  return zelvanor_launcher_core::feed::Feed::parse(text);
}

const TovikApp* versions_row(std::string_view id) {
  if (id == LAUNCHER_ID) return &launcher_row();
  return TovikApp::by_id(id);
}

}  // namespace

const TovikApp& launcher_row() {
  static const TovikApp row = [] {
    TovikApp r{};
    r.id = LAUNCHER_ID;
    r.name = self_update::LAUNCHER_APP.display_name;
    r.repo = self_update::LAUNCHER_APP.repository;
    r.category = "Launcher";
    r.suite = self_update::LAUNCHER_APP.folder;
    return r;
  }();
  return row;
}

std::string repository_for(const TovikApp& app, const fs::path& cache) {
  if (const auto feed = saved_feed(cache)) return feed->repo_for(app);
  return std::string(app.repo);
}

void NativeBackend::fetch_versions(std::string_view app) {
  const TovikApp* row = versions_row(app);
  if (row == nullptr) return;
  auto source = source_;
  auto shared = shared_;
  std::string repo = repository_for(*row, paths_.cache);
  std::string id(row->id);
  start_worker(shared, "versions-" + id, [id, repo, source, shared] {
    Result<std::vector<Release>> releases =
        source ? source->versions(repo) : Result<std::vector<Release>>(fail(std::string(NO_SECURE_CONNECTIONS)));
    shared->emit(Event::Versions{id, std::move(releases)});
  }, [id](std::string what) -> Event {
    return Event::Versions{id, fail(fmt::format(fmt::runtime(WORKER_FAILED), what))};
  });
}

}  // namespace zelvanor_launcher_native::backend
