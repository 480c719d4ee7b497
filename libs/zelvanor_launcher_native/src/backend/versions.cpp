// The version lists the window's version choice shows, and the repository each app is asked in.
#include <fmt/format.h>

#include "backend/shared.hpp"
#include "sentence.hpp"
#include "zelvanor_launcher_native/self_update.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
using base::fail;
using zelvanor_launcher_core::protocol::LAUNCHER_ID;

namespace {

// Null for an id that is neither the launcher's nor known to `by_id`; `fetch_versions` then
// returns without starting a worker or queuing an event.
const TovikApp* versions_row(std::string_view id) {
  if (id == LAUNCHER_ID) return &launcher_row();
  return TovikApp::by_id(id);
}

}  // namespace

const TovikApp& launcher_row() {
  // Built on the first call and kept for the life of the process, so references and pointers to
  // the row stay valid.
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

// Reads the saved feed again on each call, so a newly saved one counts at once; without a usable
// feed the catalog's repository stands.
std::string repository_for(const TovikApp& app, const fs::path& cache) {
  if (const auto feed = load_feed(cache)) return feed->repo_for(app);
  return std::string(app.repo);
}

void NativeBackend::fetch_versions(std::string_view app) {
  const TovikApp* row = versions_row(app);
  if (row == nullptr) return;
  auto source = source_;
  auto shared = shared_;
  std::string repo = repository_for(*row, paths_.cache);
  std::string id(row->id);
  // Captures copies and shared pointers, not `this`, because the detached worker may outlive the
  // backend.
  start_worker(shared, "versions-" + id, [id, repo, source, shared] {
    Result<std::vector<Release>> releases =
        source ? source->refetch_versions(repo) : Result<std::vector<Release>>(fail(std::string(NO_SECURE_CONNECTIONS)));
    shared->emit(Event::Versions{id, std::move(releases)});
  }, [id](std::string what) -> Event {
    // A body that throws still ends in a `Versions` event for the id, so the request gets an
    // answer either way.
    return Event::Versions{id, fail(sentence(WORKER_FAILED, what))};
  });
}

}  // namespace zelvanor_launcher_native::backend
