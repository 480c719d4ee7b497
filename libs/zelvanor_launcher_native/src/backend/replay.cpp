// What the backend reports from the machine alone: the saved feed and the release cache at
// start, and detection runs over the installed apps.
#include <chrono>
#include <system_error>

#include "base/files.hpp"
#include "tovik_update/paths.hpp"
#include "base/thread.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "backend/shared.hpp"
#include "zelvanor_launcher_native/detect.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
namespace log = base::log;

namespace {

constexpr std::chrono::seconds PARTIAL_DOWNLOAD_AGE{2592000};  // 30 days
constexpr std::chrono::seconds OTHER_DOWNLOAD_AGE{604800};     // 7 days

void report_found(Shared& shared, std::string_view id, LatestRelease latest, AnswerSource source) {
  if (const auto* found = latest.get_if<LatestRelease::Found>())
    shared.releases.with([&](auto& map) { map.insert_or_assign(std::string(id), found->release); });
  shared.emit(Event::Latest{std::string(id), std::move(latest), source});
}

}  // namespace

std::optional<Feed> load_feed(const fs::path& folder) {
  const fs::path file = folder / "feed.json";
  // Only answers within the feed request's cap are ever saved.
  auto text = base::files::load_data_file(file, tovik_update::http::TEXT_CAP, LOG_TARGET);
  if (!text || !base::utf8::valid(*text)) return std::nullopt;
  return Feed::parse(*text);
}

void NativeBackend::replay_cache() {
  const BackendOptions opts = options();
  const std::optional<Feed> feed = opts.prereleases ? std::nullopt : load_feed(paths_.cache);
  const std::int64_t now = clock_.unix_now();

  for (const TovikApp& app : TovikApp::all()) {
    if (feed) {
      if (auto answer = feed->answer(app, now)) {
        report_found(*shared_, app.id, std::move(*answer), AnswerSource::Feed);
        continue;
      }
    }
    if (!source_) continue;
    const std::string repo = feed ? feed->repo_for(app) : std::string(app.repo);
    if (auto held = cached_latest(source_->cached(repo, opts.prereleases)))
      report_found(*shared_, app.id, std::move(*held), AnswerSource::GitHub);
  }
  if (feed) shared_->emit(Event::Notices{feed->announcements, feed->alerts});
}

void NativeBackend::detect_all() {
  auto guard = BusyGuard::claim(shared_, Worker::Detect);
  if (!guard) return;  // a run is going on; this request is not queued
  // The options and platform of the start serve the kept-download reports of the run.
  struct Context {
    std::shared_ptr<Shared> shared;
    paths::Paths paths;
    BackendOptions options;
    Platform platform;
    BusyGuard guard;
  };
  auto ctx = std::make_shared<Context>(Context{shared_, paths_, options(), platform_, std::move(*guard)});

  start_worker(shared_, "detection", [ctx] {
    Shared& shared = *ctx->shared;
    // Installs and removals cut off by a kill are put right before anything looks at the app
    // folders; the downloads they finish go before the sweep of the downloads folder.
    base::thread::run_guarded("recovery", [&] { (void)recover_cut_off(shared, ctx->paths, ctx->options); }, {});
    const manifest::Apps records = shared.manifest.with([](const Manifest& m) { return m.apps; });
    http::clean_downloads(ctx->paths.cache / "downloads", PARTIAL_DOWNLOAD_AGE, OTHER_DOWNLOAD_AGE);
    for (const TovikApp& app : TovikApp::all()) {
      std::optional<Installed> found;
      bool detected = false;
      base::thread::run_guarded("detection", [&] {
        found = detect::detect(app, records);
        detected = true;
      }, {});
      if (detected) {
        shared.installed.with([&](auto& map) {
          if (found) {
            map.insert_or_assign(std::string(app.id), *found);
          } else {
            map.erase(std::string(app.id));
          }
        });
      } else {
        // Nothing learnt: the window keeps what was known.
        found = shared.installed_app(app.id);
      }
      shared.emit(Event::Installed{std::string(app.id), std::move(found)});
    }
    for (const TovikApp& app : TovikApp::all())
      report_partial(app, shared, ctx->paths.cache, ctx->platform, ctx->options);
    log::debug(LOG_TARGET, "detection run done");
  });
}

}  // namespace zelvanor_launcher_native::backend
