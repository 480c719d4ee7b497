// App jobs: one worker per install, update or removal of a suite app. Whatever happens inside,
// every job that started ends with the partial-download events, `Event::Installed` and exactly
// one `Event::Finished`, in that order.
#include <atomic>
#include <exception>

#include <fmt/format.h>

#include "base/thread.hpp"
#include "tovik_update/folders.hpp"
#include "base/log.hpp"
#include "backend/shared.hpp"
#include "sentence.hpp"
#include "zelvanor_launcher_native/detect.hpp"
#include "zelvanor_launcher_native/install_step.hpp"
#include "zelvanor_launcher_native/launch.hpp"
#include "zelvanor_launcher_native/portable.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
namespace log = base::log;
namespace version = zelvanor_launcher_core::version;
using base::fail;
using base::Status;
using zelvanor_launcher_core::platform::Os;
using zelvanor_launcher_core::status::InstallOrigin;

namespace {

std::string worker_failed(std::string_view what) { return sentence(WORKER_FAILED, what); }

}  // namespace

// ---- small pieces ----

void JobGuard::release() {
  // Can be called again: the first call empties shared_, so later ones return here. Erasing the
  // entry is what lets start_job() accept a new job for the app. The local pointer keeps Shared
  // alive during the erase.
  if (!shared_) return;
  const auto shared = std::move(shared_);
  shared_.reset();
  shared->stops.with([&](auto& stops) { stops.erase(id_); });
}

// Thins out download progress only. For a 100-byte download, 0 and 100 pass at once, while 40
// passes only if INTERVAL has gone by since the last phase let through. Other phases pass too, and
// restart the interval.
bool ProgressGate::pass(const JobPhase& phase) {
  const auto now = clock_.now();
  if (const auto* d = phase.get_if<JobPhase::Downloading>(); d != nullptr && d->done != 0 && d->done != d->total) {
    // A time not later than last_ counts as zero elapsed, so the report is held back instead of
    // producing a negative duration.
    const auto passed = now > last_ ? now - last_ : std::chrono::steady_clock::duration::zero();
    if (passed < INTERVAL) return false;
  }
  last_ = now;
  return true;
}

// True only when the pinned release is really older than the copy: pinned 1.2.0 over installed
// 1.4.0 is a downgrade, 1.4.0 over itself is not. Without both versions there is nothing to
// compare, and the answer is false.
bool is_chosen_downgrade(const VersionTrack& track, const Release& release, const Installed& installed) {
  const auto* pinned = track.get_if<VersionTrack::Pinned>();
  if (pinned == nullptr || !release.version || !installed.version || release.tag != pinned->tag) return false;
  return version::compare(*installed.version, *release.version) > 0;
}

// Consent holds for one exact path. If the occupied place is no longer the one the user agreed to,
// the question is asked again for the new path.
ReplaceAnswer replace_consent(const std::optional<fs::path>& occupied, const std::optional<std::string>& consented) {
  if (!occupied) return ReplaceAnswer::NotNeeded{};
  if (consented && *consented == base::files::to_utf8(*occupied)) return ReplaceAnswer::Consented{};
  return ReplaceAnswer::Ask{*occupied};
}

std::string installed_text(const TovikApp& app, bool had_copy, const Release& release) {
  return sentence("{} {} {}", app.name, had_copy ? "updated to" : "installed:", release.version_label());
}

// Tests the stored release against the track as the options have it now. On the stable track,
// 1.4.0 fits, while 1.4.0-beta.1, a release marked as a pre-release or one without a readable
// version fits only with pre-releases on.
bool fits_track(const VersionTrack& track, bool prereleases, const Release& release) {
  if (track.is<VersionTrack::Nightly>()) return zelvanor_launcher_core::release::is_nightly(release);
  if (const auto* pinned = track.get_if<VersionTrack::Pinned>()) return release.tag == pinned->tag;
  return prereleases || (!release.prerelease && release.version && release.version->pre.empty());
}

Status forget_record(Shared& shared, const paths::Paths& paths, std::string_view app) {
  return shared.manifest.with([&](Manifest& m) -> Status {
    const auto it = m.apps.find(app);
    // A missing entry counts as success and writes nothing, so forgetting the same app twice does
    // no harm.
    if (it == m.apps.end()) return {};
    m.apps.erase(it);
    // The removal itself succeeded; the record keeps the change in memory and the next save
    // writes it, but the failure must not go unseen.
    if (auto saved = m.save(paths.manifest()); !saved) {
      const TovikApp* row = TovikApp::by_id(app);
      log::warn(LOG_TARGET, "{}", sentence(RECORD_NOT_SAVED_AFTER_REMOVAL, row ? row->name : app, saved.error()));
      return saved;
    }
    return {};
  });
}

std::vector<std::string> recover_cut_off(Shared& shared, const paths::Paths& paths, const BackendOptions& options,
                                         std::optional<std::string_view> only) {
  // Works on a copy, so the manifest's lock is free again when recovery calls back into
  // forget_record(), which takes it itself.
  const auto apps = shared.manifest.with([](const Manifest& m) { return m.apps; });
  // The custom folder as an install would take it.
  const auto location = [&](std::string_view app) -> std::optional<fs::path> {
    const auto chosen = options.install_locations.folder(app);
    if (!chosen) return std::nullopt;
    auto folder = install::checked_folder(*chosen, PackageKind::PortableZip, process::in_sandbox(),
                                          tovik_update::folders::account_home());
    // A chosen folder that fails the check is treated like no chosen folder, so recovery goes on
    // without it.
    if (!folder) return std::nullopt;
    return std::move(*folder);
  };
  return portable::recover(paths, apps, location,
                           [&](std::string_view app) { return forget_record(shared, paths, app); }, only);
}

// ---- the worker ----

namespace {

// What is needed to reinstall the present version if going back to an older one fails.
struct PutBack {
  Release release;
  Asset asset;
};

class Job {
 public:
  struct Inputs {
    // Must not be null: the constructor reads the id through it. http and source, by contrast, may
    // be empty, and the steps that need them test for that.
    const TovikApp* row = nullptr;
    JobKind kind;
    paths::Paths paths;
    BackendOptions options;
    std::optional<http::Http> http;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<http::Stop> stop;
    std::shared_ptr<source::ReleaseSource> source;
    Platform platform;
    Clock clock;
  };

  Job(JobGuard guard, Inputs in)
      : guard_(std::move(guard)),
        in_(std::move(in)),
        id_(in_.row->id),
        action_(in_.kind.is<JobKind::Uninstall>() ? "uninstall" : "install") {}

  // Turns whatever happens into one outcome and hands it to close(). Exceptions become failed
  // outcomes, so nothing thrown by the work itself skips the closing steps.
  void run() {
    Result<std::string> outcome = fail(std::string());
    try {
      // Asked before the work starts, because afterwards a fresh install would look like an
      // update.
      if (!in_.kind.is<JobKind::Uninstall>() && in_.shared->installed_app(id_)) action_ = "update";
      outcome = in_.kind.is<JobKind::Uninstall>() ? remove() : install();
    } catch (const std::exception& e) {
      outcome = fail(worker_failed(e.what()));  // logged with the outcome
    } catch (...) {
      outcome = fail(worker_failed("unknown error"));
    }
    close(std::move(outcome));
  }

  // The closing steps. Runs once; a step that fails still lets the later ones run, so the window
  // always learns the download, the installed state and the one outcome.
  void close(Result<std::string> outcome) {
    // A second call, such as from the thread's failure handler after close() itself threw, skips
    // the steps already begun but still makes sure that the outcome is sent.
    if (closing_.exchange(true)) {
      finish(std::move(outcome));
      return;
    }
    // The download ended as paused although nobody paused or cancelled it, since the Stop is still
    // running. The user is told about the connection instead of a pause they never asked for.
    if (!in_.kind.is<JobKind::Uninstall>() && !outcome && outcome.error().kind() == base::ErrorKind::Paused &&
        in_.stop->state() == http::StopState::Running) {
      outcome = fail(std::string(CONNECTION_DROPPING));
    }
    if (!guarded("reporting the download",
                 [&] { report_partial(*in_.row, *in_.shared, in_.paths.cache, in_.platform, in_.options); })) {
      // The report threw, so the window is told that nothing is kept and isn't left showing old
      // progress.
      in_.shared->emit(Event::Partial{id_, std::nullopt});
      in_.shared->emit(Event::DownloadKept{id_, false});
    }
    // Starts from the last known state, so if detection throws, the event below still carries
    // something sensible.
    std::optional<Installed> now = in_.shared->installed_app(id_);
    guarded("detecting it", [&] {
      const auto apps = in_.shared->manifest.with([](const Manifest& m) { return m.apps; });
      now = detect::detect(*in_.row, apps);
      in_.shared->installed.with([&](auto& map) {
        if (now) {
          map.insert_or_assign(id_, *now);
        } else {
          map.erase(id_);
        }
      });
    });
    in_.shared->emit(Event::Installed{id_, now});
    finish(std::move(outcome));
  }

  // The guard's end, then the one `Event::Finished`.
  void finish(Result<std::string> outcome) {
    // The app is released before the outcome goes out, so a listener that starts the next job on
    // Finished isn't refused as busy.
    guard_.release();
    // Whoever sets the flag first sends the event; any later call ends here.
    if (finished_.exchange(true)) return;
    in_.shared->emit(finished(id_, action_, std::move(outcome)));
  }

 private:
  // Runs one closing step; false when it threw (logged).
  template <class Body>
  bool guarded(std::string_view what, Body&& body) {
    // Logs and swallows whatever the step throws, so that close() can carry on with the next one.
    try {
      body();
      return true;
    } catch (const std::exception& e) {
      log::error(LOG_TARGET, "{}: failed while {}: {}", in_.row->name, what, e.what());
    } catch (...) {
      log::error(LOG_TARGET, "{}: failed while {}", in_.row->name, what);
    }
    return false;
  }

  std::optional<Record> record() const {
    return in_.shared->manifest.with([&](const Manifest& m) -> std::optional<Record> {
      const auto it = m.apps.find(id_);
      if (it == m.apps.end()) return std::nullopt;
      return it->second;
    });
  }

  fs::path manifest_file() const { return in_.paths.data / "installed.json"; }

  void emit_phase(const JobPhase& phase) { in_.shared->emit(Event::Progress{id_, phase}); }

  // An update of this app that a kill cut off is finished or undone before the job looks at
  // what is installed; one that can't be put right stops the job, whose changes would bury it.
  Status recover_first() {
    const auto failures = recover_cut_off(*in_.shared, in_.paths, in_.options, id_);
    // Only the first failure is passed on; one is enough to stop the job.
    if (!failures.empty()) return fail(failures.front());
    return {};
  }

  Result<std::string> remove() {
    ZL_CHECK(recover_first());
    // Read after the recovery, which may have changed the record. The Removing phase is shown
    // before the test for a missing copy.
    const auto installed = in_.shared->installed_app(id_);
    const auto recorded = record();
    emit_phase(JobPhase::Removing{});
    if (!installed) return fail(sentence(NOT_INSTALLED, in_.row->name));
    // A portable removal drops the record itself, as its last step.
    const auto forget = [this](std::string_view app) { return forget_record(*in_.shared, in_.paths, app); };
    ZL_CHECK(install::uninstall(*in_.row, *installed, recorded, *in_.stop,
                                [this](const JobPhase& phase) { emit_phase(phase); }, in_.paths, forget));
    (void)forget(id_);
    // Reported as removed even if the record couldn't be saved, because forget_record() has
    // already logged that. For a portable copy the second forget finds no entry and does nothing.
    return sentence(REMOVED, in_.row->name);
  }

  // Refuses in stages, from cheap to costly: recovery, who manages the copy, the release and its
  // track, the asset, the version rule, the folder and the user's consent. Files are placed by
  // install_at() only after all of these have passed, and store() then makes the result final.
  Result<std::string> install() {
    const TovikApp& row = *in_.row;
    ZL_CHECK(recover_first());
    const auto installed = in_.shared->installed_app(id_);
    const auto recorded = record();
    const auto track_entry = in_.options.versions.find(id_);
    // An app without an entry in the options follows the stable track.
    const VersionTrack track =
        track_entry == in_.options.versions.end() ? VersionTrack{VersionTrack::Stable{}} : track_entry->second;

    if (installed) {
      if (installed->origin == InstallOrigin::Flatpak && installed->updated_elsewhere) {
        // For a copy that Flatpak updates, a track other than stable gets the message about who
        // manages it, while the stable track gets the one that it isn't supported here.
        if (track_entry != in_.options.versions.end() && !track_entry->second.is<VersionTrack::Stable>()) {
          return fail(install::managed_elsewhere(row, *installed).value_or(std::string(install::FLATPAK_REPOSITORY)));
        }
        return fail(sentence(FLATPAK_UNSUPPORTED, row.name));
      }
      if (auto elsewhere = install::managed_elsewhere(row, *installed)) return fail(std::move(*elsewhere));
    }
    if (!in_.http) return fail(std::string(NO_SECURE_CONNECTIONS));
    // Uses the release that a check has stored and never looks one up itself. The copy keeps the
    // job on one release even if a check replaces the entry meanwhile.
    const auto release = in_.shared->releases.with([&](const auto& map) -> std::optional<Release> {
      const auto it = map.find(id_);
      if (it == map.end()) return std::nullopt;
      return it->second;
    });
    if (!release) return fail(std::string(NO_RELEASE_YET));
    // The options may have changed since that release was picked: with the app now pinned to one
    // tag and another tag stored, the job stops here until a check brings the right one.
    if (!fits_track(track, in_.options.prereleases, *release)) return fail(std::string(TRACK_NOT_MET));

    const auto planned = planned_asset(row, *release, in_.platform, in_.options, installed, recorded);
    if (!planned) {
      // A first install on Linux into a chosen folder gets its own message, as the folder is what
      // rules out the remaining downloads.
      if (in_.platform.os == Os::Linux && in_.options.install_locations.folder(row.id) && !installed && !recorded) {
        return fail(std::string(NO_APPIMAGE_FOR_FOLDER));
      }
      return fail(sentence(NO_DOWNLOAD, row.name, release->version_label(), in_.platform.label()));
    }

    bool downgrade = false;
    std::optional<PutBack> put_back;
    if (installed) {
      ZL_TRY(const install::Going going,
             install::version_rule(row, *release, planned->kind, installed, recorded,
                                   is_chosen_downgrade(track, *release, *installed)));
      // Looked up before anything is changed: if the present version can't be had again, the job
      // fails here with the working copy still in place.
      if (going == install::Going::BackWithPutBack) {
        ZL_TRY(put_back, find_put_back(*installed, recorded, planned->kind));
      }
      // Covers both ways of going back, with or without something to put back.
      downgrade = going != install::Going::Forward;
    }

    // The folder is checked (a file written and deleted) once, here, and handed on.
    ZL_TRY(std::optional<fs::path> folder,
           install::destination(row, planned->kind, installed, recorded, in_.options.install_locations));
    const auto occupied = install::occupied(row, planned->kind, installed, recorded, folder, in_.paths);
    std::optional<std::string> consented;
    if (const auto* r = in_.kind.get_if<JobKind::InstallReplacing>()) consented = r->path;
    const ReplaceAnswer answer = replace_consent(occupied, consented);
    // This job ends here as failed. The window can answer the question with an InstallReplacing
    // command that carries the same path text, which starts a new job and then matches in
    // replace_consent().
    if (const auto* ask = answer.get_if<ReplaceAnswer::Ask>()) {
      in_.shared->emit(Event::ConfirmReplace{id_, base::files::to_utf8(ask->path)});
      return fail(sentence(ALREADY_EXISTS, base::files::to_utf8(ask->path)));
    }

    // Shared, because copies of the progress callback must all use the same last time; separate
    // gates would let too many reports through.
    auto gate = std::make_shared<ProgressGate>(in_.clock);
    install::InstallContext context{downgrade,
                                    put_back ? std::optional<Release>(put_back->release) : std::nullopt,
                                    put_back ? put_back->asset : Asset{},
                                    *in_.http,
                                    in_.paths,
                                    in_.stop,
                                    [this, gate](const JobPhase& phase) {
                                      if (gate->pass(phase)) emit_phase(phase);
                                    },
                                    std::move(folder),
                                    answer.is<ReplaceAnswer::Consented>()};
    // What comes back isn't final yet: store() either commits it or undoes it.
    ZL_TRY(Placed placed,
           install::install_at(row, *release, planned->asset, planned->kind, installed, recorded, context));
    ZL_CHECK(store(std::move(placed)));
    return installed_text(row, installed.has_value(), *release);
  }

  // Keeps "installed.json" true to what the install placed; the only writer of an install's record.
  // A portable record is saved before its files are final, so the files never run ahead of the
  // record: a failed save undoes the install. A Windows Installer install drops an older record;
  // its failed save only logs, as the registration tells what is installed.
  Status store(Placed placed) {
    if (const auto& record = placed.record()) {
      Status saved = in_.shared->manifest.with([&](Manifest& m) -> Status {
        // The change is made on a copy that replaces the manifest only after it was saved. A
        // failed save therefore leaves both the file's and the memory's view as they were before
        // the install.
        Manifest next = m;
        next.apps.insert_or_assign(id_, *record);
        ZL_CHECK(next.save(manifest_file()));
        m = std::move(next);
        return {};
      });
      // The undo runs after the manifest's lock is released. It takes the save error and returns
      // the error to report.
      if (!saved) return tl::unexpected(std::move(placed).undo(std::move(saved.error())));
      std::move(placed).commit();
      return {};
    }
    std::move(placed).commit();
    in_.shared->manifest.with([&](Manifest& m) {
      // With no older record there is nothing to write, so the file isn't touched.
      if (m.apps.erase(id_) == 0) return;
      if (auto saved = m.save(manifest_file()); !saved) {
        log::warn(LOG_TARGET, "{}", sentence(RECORD_NOT_SAVED, saved.error()));
      }
    });
    return {};
  }

  // The release of the installed version and its asset of the planned kind, so that a failed
  // going-back can put it back.
  Result<PutBack> find_put_back(const Installed& installed, const std::optional<Record>& recorded, PackageKind kind) {
    const TovikApp& row = *in_.row;
    const std::string current = installed.version->text();
    const auto lookup_failed = [&](std::string_view why) { return fail(sentence(PUT_BACK_LOOKUP_FAILED, row.name, current, why)); };
    if (!in_.source) return lookup_failed(NO_SECURE_CONNECTIONS);
    auto list = in_.source->versions(repository_for(row, in_.paths.cache));
    if (!list) return lookup_failed(list.error().text());
    // Matches on the parsed version and not on the tag, because the installed copy is known by its
    // version.
    const auto it = std::find_if(list->begin(), list->end(),
                                 [&](const Release& r) { return r.version && *r.version == *installed.version; });
    if (it == list->end()) return fail(sentence(PUT_BACK_UNPUBLISHED, row.name, current));
    const auto asset = planned_asset(row, *it, in_.platform, in_.options, installed, recorded);
    // A download of another package kind is refused, since it couldn't stand in for the copy that
    // the planned package replaces.
    if (!asset || asset->kind != kind) return fail(sentence(PUT_BACK_NO_ASSET, row.name, it->version_label()));
    return PutBack{*it, asset->asset};
  }

  JobGuard guard_;
  // Must stay declared before id_ and action_: members are initialised in this order, and both are
  // read from it.
  Inputs in_;
  std::string id_;
  // What the log calls the job: "update" once it finds a copy installed before it starts.
  std::string_view action_;
  // Both flags are atomic exchanges, so if the worker and the failure handler both get here, the
  // steps and the event still happen once.
  std::atomic<bool> closing_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace

void NativeBackend::start_job(std::string_view app, JobKind kind) {
  const TovikApp* row = TovikApp::by_id(app);
  if (row == nullptr) return;
  log::info(LOG_TARGET, "{}: starting {} job", row->name, kind.is<JobKind::Uninstall>() ? "uninstall" : "install/update");
  auto stop = std::make_shared<http::Stop>();
  enum class Start { Registered, Busy, Restarting };
  // Looking for a running job and registering the new one share one lock, so two quick clicks
  // can't start two jobs for one app. Holding the lock also fixes the restart test in the same
  // moment as the registration.
  const Start start = shared_->stops.with([&](auto& stops) {
    if (stops.find(row->id) != stops.end()) return Start::Busy;
    if (shared_->restart_pending.load()) return Start::Restarting;
    stops.emplace(std::string(row->id), stop);
    return Start::Registered;
  });
  const std::string id(row->id);
  // A busy app gets no event, because the running job will send its own. A pending restart is
  // answered with a failed outcome, as no job exists to send one.
  if (start == Start::Busy) return;
  if (start == Start::Restarting) {
    shared_->emit(finished(id, kind.is<JobKind::Uninstall>() ? "uninstall" : "install", fail(std::string(RESTARTING))));
    return;
  }

  Job::Inputs inputs{row,      std::move(kind), paths_, options(), http_ ? std::optional(http_->clone()) : std::nullopt,
                     shared_,  stop,            source_, platform_, clock_};
  // From here the guard owns the entry in stops. The Stop in that entry is the one given to the
  // job, which is how Pause and Cancel reach it.
  auto job = std::make_shared<Job>(JobGuard(id, shared_), std::move(inputs));
  try {
    base::thread::start_detached("job-" + id, [job] { job->run(); },
                                         [job](const std::string& what) { job->close(fail(worker_failed(what))); });
  } catch (const std::exception& e) {
    // No thread: the job still ends the way every job ends, here on the window's thread.
    log::error(LOG_TARGET, "{}: couldn't start the job: {}", row->name, e.what());
    job->close(fail(worker_failed(e.what())));
  }
}

}  // namespace zelvanor_launcher_native::backend
