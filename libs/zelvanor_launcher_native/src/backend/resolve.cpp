// Per-app release resolution: for each suite app and the launcher, the release its version
// track selects, from the feed or from the GitHub release source, recorded in `Shared` and
// reported to the window.
#include <mutex>
#include <thread>

#include "base/thread.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "backend/shared.hpp"
#include "zelvanor_launcher_native/self_update.hpp"

namespace zelvanor_launcher_native::backend {

namespace version = zelvanor_launcher_core::version;
using zelvanor_launcher_core::protocol::VersionTrack;
using source::AnswerRoute;

namespace {

constexpr std::size_t SWEEP_THREADS = 4;

// What one entry resolved to; `kind` only for a fresh answer.
struct Outcome {
  LatestRelease latest;
  AnswerSource source = AnswerSource::Feed;
  std::optional<AnswerKind> kind;
};

const VersionTrack& track_of(const TovikApp& row, bool launcher, const BackendOptions& options) {
  static const VersionTrack stable{};
  if (launcher) return options.launcher_version;
  const auto it = options.versions.find(row.id);
  return it == options.versions.end() ? stable : it->second;
}

// The feed's candidate passed through the track.
LatestRelease mirror_answer(const TovikApp& row, const VersionTrack& track, const SweepInput& in) {
  if (!in.feed) return LatestRelease::Failed{std::string(MIRROR_SILENT)};
  auto answer = in.feed->answer(row, in.now);
  const auto* found = answer ? answer->get_if<LatestRelease::Found>() : nullptr;
  if (found == nullptr) return LatestRelease::NoRelease{};
  const Release& release = found->release;
  if (track.is<VersionTrack::Nightly>() && !zelvanor_launcher_core::release::is_nightly(release))
    return LatestRelease::NoRelease{};
  if (const auto* pinned = track.get_if<VersionTrack::Pinned>(); pinned != nullptr && release.tag != pinned->tag)
    return LatestRelease::NoRelease{};
  return std::move(*answer);
}

// GitHub's latest release, unless an unforced check asked about the entry too recently: then
// the cache's, or nothing when the cache has none.
std::optional<Outcome> ask_github(Shared& shared, std::string_view id, const std::string& repo, const SweepInput& in) {
  const bool recent = shared.asked_at.with([&](auto& asked) {
    const auto it = asked.find(id);
    if (!in.force && it != asked.end() && in.now - it->second < in.ask_interval) return true;
    asked.insert_or_assign(std::string(id), in.now);
    return false;
  });
  if (recent) {
    auto held = cached_latest(in.source->cached(repo, in.options.prereleases));
    if (!held) return std::nullopt;
    return Outcome{std::move(*held), AnswerSource::GitHub, std::nullopt};
  }
  auto answer = in.source->latest(repo, in.options.prereleases);
  return Outcome{std::move(answer.latest), AnswerSource::GitHub, answer_kind(answer.route)};
}

// A forced check asks GitHub when the latest-release redirect names a newer version than the
// feed's answer.
bool redirect_is_newer(const LatestRelease& feed_answer, const std::string& repo, const SweepInput& in) {
  const auto tag = in.source->newest_tag(repo);
  if (!tag) return false;
  const auto tagged = version::parse(*tag);
  if (!tagged) return false;
  const auto* found = feed_answer.get_if<LatestRelease::Found>();
  if (found == nullptr || !found->release.version) return true;
  return version::is_newer(*tagged, *found->release.version);
}

Outcome chosen_on_github(const VersionTrack& track, const std::string& repo, const SweepInput& in) {
  auto answer = in.source->chosen(repo, track);
  return Outcome{std::move(answer.latest), AnswerSource::GitHub, answer_kind(answer.route)};
}

std::optional<Outcome> resolve(Shared& shared, const TovikApp& row, bool launcher, const SweepInput& in) {
  const VersionTrack& track = track_of(row, launcher, in.options);
  if (in.mirror) {
    LatestRelease answer = mirror_answer(row, track, in);
    // The mirror carries only each app's latest release: an older pinned tag, picked from the
    // version list GitHub gave, is found where that list came from.
    if (in.feed && track.is<VersionTrack::Pinned>() && !answer.is<LatestRelease::Found>())
      return chosen_on_github(track, in.feed->repo_for(row), in);
    return Outcome{std::move(answer), AnswerSource::Feed, AnswerKind::Feed};
  }

  const std::string repo = in.feed ? in.feed->repo_for(row) : std::string(row.repo);
  if (!track.is<VersionTrack::Stable>()) return chosen_on_github(track, repo, in);
  if (in.feed && in.feed_trusted) {
    if (auto answer = in.feed->answer(row, in.now)) {
      if (!in.force || !redirect_is_newer(*answer, repo, in))
        return Outcome{std::move(*answer), AnswerSource::Feed, AnswerKind::Feed};
    }
  }
  return ask_github(shared, row.id, repo, in);
}

// A launcher release counts when it is newer than the running launcher and not the one it has
// just updated itself to.
void record_launcher(Shared& shared, const LatestRelease& latest, const SweepInput& in) {
  const auto* found = latest.get_if<LatestRelease::Found>();
  if (found == nullptr || !found->release.version) return;
  const auto running =
      tovik_update::self_update::current_version(self_update::LAUNCHER_APP, self_update::BUILT_IN_VERSION);
  if (!running || !version::is_newer(*found->release.version, *running)) return;
  if (self_update::just_updated_to(in.paths, found->release)) return;
  self_update::current(shared);
  shared.launcher_release.set(found->release);
  shared.emit(Event::LauncherRelease{found->release});
}

void record_app(Shared& shared, const TovikApp& row, Outcome outcome) {
  if (const auto* found = outcome.latest.get_if<LatestRelease::Found>())
    shared.releases.with([&](auto& map) { map.insert_or_assign(std::string(row.id), found->release); });
  if (!outcome.latest.is<LatestRelease::Failed>())
    shared.answered.with([&](auto& ids) { ids.insert(std::string(row.id)); });
  shared.emit(Event::Latest{std::string(row.id), std::move(outcome.latest), outcome.source});
}

}  // namespace

AnswerKind answer_kind(AnswerRoute route) {
  switch (route) {
    case AnswerRoute::Feed: return AnswerKind::Feed;
    case AnswerRoute::Api: return AnswerKind::Api;
    case AnswerRoute::Pages: return AnswerKind::Web;
    case AnswerRoute::Cache: return AnswerKind::Held;
  }
  return AnswerKind::Held;  // not a route the source gives
}

std::optional<LatestRelease> cached_latest(std::optional<std::optional<Release>> held) {
  if (!held) return std::nullopt;
  if (!*held) return LatestRelease::NoRelease{};
  return LatestRelease::Found{std::move(**held)};
}

AnswerKind summarise(const std::vector<AnswerKind>& kinds) {
  for (AnswerKind worst : {AnswerKind::Held, AnswerKind::Web, AnswerKind::Api}) {
    for (AnswerKind k : kinds)
      if (k == worst) return worst;
  }
  return AnswerKind::Feed;
}

std::vector<AnswerKind> sweep(Shared& shared, const SweepInput& input) {
  // Taken from the back: the launcher first, Orvo last.
  struct Entry {
    const TovikApp* row;
    bool launcher;
  };
  std::vector<Entry> work;
  for (const TovikApp& app : TovikApp::all()) work.push_back({&app, false});
  work.push_back({&launcher_row(), true});
  std::mutex work_mutex;

  std::vector<AnswerKind> results;
  std::mutex results_mutex;

  auto next = [&]() -> std::optional<Entry> {
    std::lock_guard lock(work_mutex);
    if (work.empty()) return std::nullopt;
    Entry e = work.back();
    work.pop_back();
    return e;
  };
  auto run = [&] {
    while (auto entry = next()) {
      // One entry's failure leaves the others to run.
      base::thread::run_guarded("release-sweep", [&] {
        auto outcome = resolve(shared, *entry->row, entry->launcher, input);
        if (!outcome) return;
        if (outcome->kind) {
          std::lock_guard lock(results_mutex);
          results.push_back(*outcome->kind);
        }
        if (entry->launcher) {
          record_launcher(shared, outcome->latest, input);
        } else {
          record_app(shared, *entry->row, std::move(*outcome));
        }
      }, {});
    }
  };

  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 0; i < SWEEP_THREADS; ++i) threads.push_back(base::thread::start("release-sweep", run));
  } catch (const std::exception& e) {
    // Whatever threads started share the work; without any this thread does it.
    base::log::warn(LOG_TARGET, "couldn't start a release sweep thread ({})", e.what());
    if (threads.empty()) run();
  }
  for (auto& t : threads) t.join();
  base::log::debug(LOG_TARGET, "release sweep done with {} fresh answers", results.size());
  return results;
}

}  // namespace zelvanor_launcher_native::backend
