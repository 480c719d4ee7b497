// Whole flows through the driver as a process: update checks in mirror and normal mode, app jobs
// with pause, resume, replace consent and cancel, the start-up replay, detection, launch, and the
// install-then-remove script. Servers and stand-ins run in the test; nothing leaves the machine.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "flow.hpp"
#include "zelvanor_launcher_native/manifest.hpp"
#include "zelvanor_launcher_native/source.hpp"

using namespace driver_test;
namespace fs = std::filesystem;
namespace release = zelvanor_launcher_core::release;
using protocol::JobPhase;
using protocol::LatestRelease;

namespace {

constexpr std::string_view ORVO = "orvo";
// Catalog order: the start-up tests compare events with this list index by index, so reordering it
// breaks them.
const std::vector<std::string> SUITE = {"orvo", "benlo", "castren", "wefta"};

// Matches success and failure alike, so a caller still has to look at the outcome.
bool finished(const Event& e, std::string_view app) { return is_for<Event::Finished>(e, app); }
bool check_finished(const Event& e) { return e.is<Event::CheckFinished>(); }

// A short name of each event of the app, downloads folded into one "Downloading".
std::vector<std::string> labels(const std::vector<Event>& events, std::string_view app) {
  // Events of other apps, and types not listed below, leave `l` empty and are dropped at the end
  // of the loop. Tests can therefore compare the whole list exactly, even when other apps report
  // in between.
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string l;
    if (const auto* p = e.get_if<Event::Progress>(); p && p->app == app) {
      l = std::visit([](const auto& phase) -> std::string {
        using T = std::decay_t<decltype(phase)>;
        // These are separate `if constexpr` tests with no else, so the last return also takes any
        // phase not named here: a new phase would read as "Removing" until it gets its own line.
        if constexpr (std::is_same_v<T, JobPhase::Downloading>) return "Downloading";
        if constexpr (std::is_same_v<T, JobPhase::Reconnecting>) return "Reconnecting";
        if constexpr (std::is_same_v<T, JobPhase::Verifying>) return "Verifying";
        if constexpr (std::is_same_v<T, JobPhase::Waiting>) return "Waiting";
        if constexpr (std::is_same_v<T, JobPhase::Installing>) return "Installing";
        return "Removing";
      }, p->phase.value);
    } else if (const auto* p = e.get_if<Event::Partial>(); p && p->app == app) {
      l = p->partial ? "Partial(some)" : "Partial(none)";
    } else if (const auto* k = e.get_if<Event::DownloadKept>(); k && k->app == app) {
      l = k->kept ? "DownloadKept(true)" : "DownloadKept(false)";
    } else if (const auto* i = e.get_if<Event::Installed>(); i && i->app == app) {
      l = i->installed ? "Installed(some)" : "Installed(none)";
    } else if (const auto* c = e.get_if<Event::ConfirmReplace>(); c && c->app == app) {
      l = "ConfirmReplace";
    } else if (const auto* f = e.get_if<Event::Finished>(); f && f->app == app) {
      // The label carries the outcome's text, so comparing labels also checks the message, as in
      // "Finished:Orvo installed: 1.0.0".
      l = f->outcome ? "Finished:" + *f->outcome : "Failed:" + f->outcome.error().text();
    }
    // Only neighbouring Downloading events fold. Downloading, Downloading, Verifying gives two
    // labels, while Downloading, Reconnecting, Downloading keeps all three, so an interruption
    // stays visible.
    if (l.empty() || (l == "Downloading" && !out.empty() && out.back() == "Downloading")) continue;
    out.push_back(l);
  }
  return out;
}

// Finds the latest Finished of whichever app, searching from the back. The result refers into
// `events`, so the vector must outlive it; don't pass a temporary and keep the reference.
const Event::Finished& last_finished(const std::vector<Event>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (const auto* f = it->get_if<Event::Finished>()) return *f;
  }
  // ADD_FAILURE doesn't leave the function, so something must still be returned; being static,
  // this object outlives the call.
  static const Event::Finished none{};
  ADD_FAILURE() << "no Finished event";
  return none;
}

// The start-up replay and detection run: the four Installed in catalog order, then the four
// apps' download reports, Wefta's last.
std::vector<Event> startup(DriverProcess& d) {
  // Each `until` consumes what it returns, so the second wait goes on where the first stopped, and
  // joining the two keeps the order of arrival. Tests call this before their first command so that
  // start-up reports don't end a later wait for the same event type.
  auto events = d.until([](const Event& e) { return is_for<Event::Installed>(e, "wefta"); });
  const auto reports = d.until([](const Event& e) { return is_for<Event::DownloadKept>(e, "wefta"); });
  events.insert(events.end(), reports.begin(), reports.end());
  return events;
}

// The result ends with CheckFinished unless the wait failed. It also holds whatever arrived unread
// before the check began.
std::vector<Event> run_check(DriverProcess& d) {
  d.send(Command::Check{true});
  return d.until(check_finished);
}

// A portable Orvo of `random_bytes` incompressible bytes, stored, for downloads that take a while.
std::string big_orvo_zip(std::size_t random_bytes) {
  std::string data(random_bytes, '\0');
  // A xorshift generator with a fixed seed gives the same archive on every run, so sizes and
  // hashes are repeatable. The seed must not be zero, or every step would yield zero.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& c : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return zipfixture::build({zipfixture::Entry::file("orvo.exe", orvo_exe()), zipfixture::Entry::file("data/blob.bin", data)});
}

}  // namespace

// Mirror mode: the feed comes from the mirror over HTTPS, every app and the launcher get their
// answer from it, the summary says so, and GitHub hears nothing.
TEST(Flows, MirrorModeCheck) {
  // Flow comes before the driver in each test: its constructor sets the environment that the child
  // inherits, and since locals are destroyed in reverse order, the driver is killed before its
  // servers and folder go away.
  Flow flow;
  flow.set_feed(flow.standard_feed());
  auto d = flow.start();
  startup(*d);
  const auto events = run_check(*d);
  ASSERT_FALSE(events.empty());

  // Drops whatever came before CheckStarted, so that index 0 is the start of the check and index 1
  // must be the notices.
  std::vector<Event> check(std::find_if(events.begin(), events.end(), [](const Event& e) { return e.is<Event::CheckStarted>(); }),
                           events.end());
  ASSERT_FALSE(check.empty()) << DriverProcess::describe(events);
  EXPECT_TRUE(check[1].is<Event::Notices>()) << DriverProcess::describe(check);
  const auto notices = of<Event::Notices>(check);
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_EQ(notices[0].announcements.size(), 1u);
  EXPECT_EQ(notices[0].announcements[0].title, "Hello");

  const auto latest = of<Event::Latest>(check);
  std::map<std::string, Event::Latest> by_app;
  // `emplace` keeps the first answer for an app and ignores a repeat, so the size counts distinct
  // apps. The launcher isn't among the four: its release arrives as LauncherRelease.
  for (const auto& l : latest) by_app.emplace(l.app, l);
  ASSERT_EQ(by_app.size(), 4u) << DriverProcess::describe(check);
  for (const auto& [app, l] : by_app) EXPECT_EQ(l.source, protocol::AnswerSource::Feed) << app;
  const auto* found = by_app.at("orvo").latest.get_if<LatestRelease::Found>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->release.tag, "v1.0.0");
  ASSERT_EQ(found->release.assets.size(), 1u);
  // The feed builds this URL from the mirror's own port, so the asset must come through exactly as
  // the feed gave it.
  EXPECT_EQ(found->release.assets[0].url, flow.mirror_prefix() + "orvo.zip");
  for (const char* app : {"benlo", "castren", "wefta"}) EXPECT_TRUE(by_app.at(app).latest.is<LatestRelease::NoRelease>()) << app;

  const auto launcher = of<Event::LauncherRelease>(check);
  ASSERT_EQ(launcher.size(), 1u) << DriverProcess::describe(check);
  EXPECT_EQ(launcher[0].release.tag, "v0.15.0");

  const auto& end = *check.back().get_if<Event::CheckFinished>();
  EXPECT_EQ(end.answers, protocol::AnswerKind::Feed);
  EXPECT_EQ(end.github_held_until, std::nullopt);
  // The fakes record requests, so these counts show where the driver went: nothing to GitHub, one
  // fetch of the feed, and at least one TLS handshake.
  EXPECT_EQ(flow.github().requests().size(), 0u);
  EXPECT_EQ(flow.mirror_requests("/mirror/release_info.json"), 1u);
  EXPECT_GE(flow.tls().handshakes(), 1u);
  EXPECT_EQ(d->finish(), 0) << d->error_text();
}

// Normal mode with GitHub at its request limit: the feed is down, the apps are answered from the
// release pages, and the summary and the hold say so.
TEST(Flows, NormalModeSummaryAfterRateLimit) {
  Flow flow;
  testserver::Server feed([](const testserver::Request&) { return testserver::Reply::text(503, "down"); });
  // Flow's constructor clears this variable; it has to be set before `start`, because the child
  // gets its environment when it is spawned.
  flow.env().set("ZELVANOR_LAUNCHER_FEED_URL", feed.url("/v1/tovik_apps/release_info"));
  // 3000 seconds is 50 minutes ahead, so the limit is still in force when the check ends. The same
  // number must come back in the summary.
  const std::int64_t reset = std::time(nullptr) + 3000;
  flow.github().set_api_override(fakegithub::ApiReply::limit_reached(reset));
  flow.github().set_redirect("quenz/zelvanor", "v1.0.0");
  // An empty string is still a value, so `--mirror` is passed empty, which means normal mode.
  // Leaving the argument out would give the mirror prefix instead.
  auto d = flow.start("");
  startup(*d);
  const auto events = run_check(*d);
  // Exactly one request: the 503 isn't tried again within this check.
  EXPECT_EQ(feed.request_count(), 1u);
  const auto& end = *events.back().get_if<Event::CheckFinished>();
  EXPECT_EQ(end.answers, protocol::AnswerKind::Web) << DriverProcess::describe(events);
  EXPECT_EQ(end.github_held_until, reset);
  for (const auto& l : of<Event::Latest>(events)) EXPECT_EQ(l.source, protocol::AnswerSource::GitHub) << l.app;
  // Every path starts with "/", so this counts all requests to the mirror.
  EXPECT_EQ(flow.mirror_requests("/"), 0u);
  EXPECT_EQ(d->finish(), 0) << d->error_text();
}

// An install: download, check, unpack, record, and the job's closing events in their order.
TEST(Flows, InstallSequence) {
  Flow flow;
  flow.set_feed(flow.standard_feed());
  auto d = flow.start();
  startup(*d);
  run_check(*d);
  d->send(Command::Install{std::string(ORVO)});
  const auto events = d->until([](const Event& e) { return finished(e, ORVO); });
  // `until` stops at Finished, so the partial, kept and installed reports must all have come
  // before it; one sent later would be missing from this list.
  EXPECT_EQ(labels(events, ORVO),
            (std::vector<std::string>{"Downloading", "Verifying", "Installing", "Partial(none)", "DownloadKept(false)",
                                      "Installed(some)", "Finished:Orvo installed: 1.0.0"}))
      << DriverProcess::describe(events);
  // Read while the driver still runs: the record must be on disk by the time Finished is reported,
  // not just at exit.
  const auto manifest = zelvanor_launcher_native::manifest::Manifest::load(flow.root() / "data" / "installed.json");
  ASSERT_EQ(manifest.apps.count("orvo"), 1u);
  EXPECT_TRUE(fs::exists(manifest.apps.at("orvo").path)) << manifest.apps.at("orvo").path;
  EXPECT_EQ(d->finish(), 0) << d->error_text();
}

// A pause in the middle of a slow download keeps the partial file; the next Install asks only
// for the rest.
TEST(Flows, PauseThenResumeWithRange) {
  Flow flow;
  // The archive must be replaced before `standard_feed` is called, since the feed takes its size
  // and SHA-256 from the file as it is then.
  flow.set_file("orvo.zip", big_orvo_zip(1 << 20));
  flow.set_feed(flow.standard_feed());
  const std::uint64_t size = flow.file("orvo.zip").size();
  flow.set_reply([](const testserver::Request& r, const std::string& bytes) {
    auto reply = testserver::serve_range(r, bytes);
    // 1 MiB of data makes at least 64 chunks, over 2.5 seconds at 40 ms each. The pause goes out
    // after 256 KiB, about 16 chunks, which leaves well over a second for it to arrive before the
    // download could end.
    reply.chunk_size = 16384;
    reply.chunk_delay = std::chrono::milliseconds(40);
    return reply;
  });
  auto d = flow.start();
  startup(*d);
  run_check(*d);
  d->send(Command::Install{std::string(ORVO)});
  d->until([](const Event& e) {
    const auto* p = e.get_if<Event::Progress>();
    const auto* dl = p ? p->phase.get_if<JobPhase::Downloading>() : nullptr;
    return dl != nullptr && dl->done >= 256 * 1024;
  });
  d->send(Command::Pause{std::string(ORVO)});
  auto paused = d->until([](const Event& e) { return finished(e, ORVO); });
  EXPECT_EQ(last_finished(paused).outcome.error().text(), "paused");
  // The kind has to survive the JSON line as well as the text, so that a reader can tell a pause
  // from a real failure.
  EXPECT_EQ(last_finished(paused).outcome.error().kind(), base::ErrorKind::Paused);  // across the pipe
  const auto partial = of<Event::Partial>(paused);
  ASSERT_FALSE(partial.empty());
  ASSERT_TRUE(partial.back().partial) << DriverProcess::describe(paused);
  // The size of the partial file as the job last reported it; the resumed request must start at
  // exactly this offset.
  const std::uint64_t kept = partial.back().partial->on_disk;
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, size);
  EXPECT_EQ(partial.back().partial->expected, size);

  // An empty function makes the mirror serve at full speed again. Clearing the counters leaves
  // only the second install's requests to search below.
  flow.set_reply({});
  flow.mirror_server().reset_counters();
  d->send(Command::Install{std::string(ORVO)});
  auto resumed = d->until([](const Event& e) { return finished(e, ORVO); });
  ASSERT_TRUE(last_finished(resumed).outcome) << last_finished(resumed).outcome.error();
  std::optional<std::string> range;
  for (const auto& r : flow.mirror_server().requests()) {
    // A later request for the archive overwrites an earlier one, so the last one counts. With
    // 300000 bytes kept, the header must be "bytes=300000-"; with no such request, `range` stays
    // empty and the comparison fails.
    if (r.path() == "/mirror/orvo.zip") range = r.header("Range");
  }
  EXPECT_EQ(range, fmt::format("bytes={}-", kept));
  EXPECT_EQ(d->finish(), 0) << d->error_text();
}

// An occupied folder: the install asks, fails without consent, and goes ahead with it.
TEST(Flows, ConfirmReplaceConsent) {
  Flow flow;
  flow.set_feed(flow.standard_feed());
  const fs::path apps = flow.dir() / "apps";
  // Written before the driver starts and absent from any install record, so the target folder
  // holds files that aren't Orvo's.
  flow.dir().write("apps/orvo/notes.txt", "someone else's");
  auto d = flow.start();
  startup(*d);
  protocol::BackendOptions options;
  // Moves installs to `apps`, so that Orvo's target is the occupied `apps/orvo`. It is sent before
  // the Install that depends on it.
  options.install_locations.root = apps.string();
  d->send(Command::Configure{options});
  run_check(*d);
  d->send(Command::Install{std::string(ORVO)});
  auto asked = d->until([](const Event& e) { return finished(e, ORVO); });
  const auto confirm = of<Event::ConfirmReplace>(asked);
  ASSERT_EQ(confirm.size(), 1u) << DriverProcess::describe(asked);
  EXPECT_EQ(last_finished(asked).outcome.error().text(), confirm[0].path + " already exists");

  // Consent holds for one exact path. With an "x" added it names another folder, so the driver
  // asks again instead of replacing.
  d->send(Command::InstallReplacing{std::string(ORVO), confirm[0].path + "x"});
  auto again = d->until([](const Event& e) { return finished(e, ORVO); });
  EXPECT_EQ(of<Event::ConfirmReplace>(again).size(), 1u);

  // The path is sent back just as ConfirmReplace gave it, and this time the job doesn't ask.
  d->send(Command::InstallReplacing{std::string(ORVO), confirm[0].path});
  auto done = d->until([](const Event& e) { return finished(e, ORVO); });
  EXPECT_EQ(of<Event::ConfirmReplace>(done).size(), 0u);
  ASSERT_TRUE(last_finished(done).outcome) << last_finished(done).outcome.error();
  EXPECT_TRUE(fs::exists(apps / "orvo" / "orvo.exe"));
  EXPECT_EQ(d->finish(), 0) << d->error_text();
}

// Cancel with no job deletes the planned download, complete or partial, and says so.
TEST(Flows, CancelWithoutJobDeletesThePlannedDownload) {
  Flow flow;
  flow.set_feed(flow.standard_feed());
  auto d = flow.start();
  startup(*d);
  run_check(*d);
  const std::string zip = flow.file("orvo.zip");
  const fs::path downloads = flow.root() / "cache" / "downloads";
  // The download is looked up by the asset's name from the feed, not by the last part of its URL,
  // "orvo.zip".
  flow.dir().write(downloads / ORVO_ZIP, zip);
  // The file appeared after the start-up reports, so a Configure with default options is sent to
  // get new ones. Wefta's closes the round.
  d->send(Command::Configure{});
  const auto reported = d->until([](const Event& e) { return is_for<Event::DownloadKept>(e, "wefta"); });
  const auto kept = of<Event::DownloadKept>(reported);
  ASSERT_FALSE(kept.empty());
  // The first report is Orvo's, as it leads the catalog order.
  EXPECT_TRUE(kept.front().kept) << DriverProcess::describe(reported);

  d->send(Command::Cancel{std::string(ORVO)});
  // With no job running there is no Finished to wait for; DownloadKept is the closing event here.
  const auto cancelled = d->until([](const Event& e) { return is_for<Event::DownloadKept>(e, ORVO); });
  EXPECT_EQ(labels(cancelled, ORVO), (std::vector<std::string>{"Partial(none)", "DownloadKept(false)"}));
  EXPECT_FALSE(fs::exists(downloads / ORVO_ZIP));
  // An id outside the catalog still hears that nothing is kept.
  d->send(Command::Cancel{"nobody"});
  const auto other = d->until([](const Event& e) { return is_for<Event::DownloadKept>(e, "nobody"); });
  EXPECT_EQ(labels(other, "nobody"), (std::vector<std::string>{"Partial(none)", "DownloadKept(false)"}));
  EXPECT_EQ(d->finish(), 0) << d->error_text();
}

// The start-up replay shows what the saved feed and the release cache know before any request.
TEST(Flows, StartupReplayBeforeAnyRequest) {
  Flow flow;
  // An old saved feed: its entries no longer speak for their apps, but its notices stand.
  flow.dir().write("root/cache/feed.json",
                   R"({"release_info":{"last_fetched":"2020-01-01T00:00:00Z","apps":{"orvo":{"app_last_fetched":"2020-01-01T00:00:00Z","latest_release":null}}},)"
                   R"("important_notices":{"announcements":[{"title":"Saved","body":"notice","created_at":"2020-01-01T00:00:00Z"}],"alerts":[]}})");
  namespace source = zelvanor_launcher_native::source;
  source::CacheFile cache;
  release::Release cached;
  cached.name = "Zelvanor 3.0";
  cached.tag = "v3.0.0";
  cached.version = zelvanor_launcher_core::version::parse(cached.tag);
  cached.html_url = flow.github().web_origin() + "/quenz/zelvanor/releases/tag/v3.0.0";
  // One entry for the shared repository has to answer for all four apps, as the loop below checks.
  cache.entries["quenz/zelvanor"] = source::Entry{std::string("\"e1\""), cached, false, 1700000000};
  flow.dir().write("root/cache/releases.json", source::cache_text(cache));

  // Both files must be in place by now, as the driver reads them while it starts.
  auto d = flow.start();
  const auto events = startup(*d);
  // Four Latest and one Notices, the least that the fixed indexes below need.
  ASSERT_GE(events.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* l = events[i].get_if<Event::Latest>();
    ASSERT_NE(l, nullptr) << DriverProcess::describe(events);
    EXPECT_EQ(l->app, SUITE[i]);
    // Orvo is the telling case: the saved feed lists it with a null release, so had that old entry
    // been used, there would be no v3.0.0 from GitHub here.
    EXPECT_EQ(l->source, protocol::AnswerSource::GitHub);
    const auto* found = l->latest.get_if<LatestRelease::Found>();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->release.tag, "v3.0.0");
  }
  const auto* notices = events[4].get_if<Event::Notices>();
  ASSERT_NE(notices, nullptr) << DriverProcess::describe(events);
  ASSERT_EQ(notices->announcements.size(), 1u);
  EXPECT_EQ(notices->announcements[0].title, "Saved");
  // `startup` has waited for the last download report, so these counts cover the whole replay.
  EXPECT_EQ(flow.github().requests().size(), 0u);
  EXPECT_EQ(flow.mirror_server().request_count(), 0u);
  EXPECT_EQ(d->finish(), 0) << d->error_text();
}

// Detection reports every app; a record that names a script makes Orvo installed, and a Launch
// starts that script once.
TEST(Flows, DetectionAndLaunchOfARecordedScript) {
  Flow flow;
    const fs::path log = flow.dir() / "launched.txt";
  // The script appends, so each start adds a line: two starts would leave "started" twice and fail
  // the comparison below.
  const fs::path exe = flow.dir().write("root/data/apps/orvo/orvo.exe", fmt::format("#!/bin/sh\necho started >> '{}'\n", log.string()));
  ::chmod(exe.c_str(), 0755);
  zelvanor_launcher_native::manifest::Manifest manifest;
  manifest.apps["orvo"] = {"1.0.0", zelvanor_launcher_core::platform::PackageKind::PortableZip, exe, 1700000000, {exe}, false};
  // Saved before the driver starts, since detection takes Orvo's location from this record.
  ASSERT_TRUE(manifest.save(flow.root() / "data" / "installed.json"));

  auto d = flow.start();
  const auto events = startup(*d);
  const auto installed = of<Event::Installed>(events);
  ASSERT_EQ(installed.size(), 4u) << DriverProcess::describe(events);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(installed[i].app, SUITE[i]);
  ASSERT_TRUE(installed[0].installed);
  EXPECT_EQ(fs::path(installed[0].installed->location), exe);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(installed[i].installed) << SUITE[i];

  d->send(Command::Launch{"benlo"});
  // A Launch that can't be carried out ends in a Finished with an error; the successful one below
  // sends none.
  const auto refused = d->until([](const Event& e) { return finished(e, "benlo"); });
  EXPECT_EQ(last_finished(refused).outcome.error().text(), "Benlo isn't installed");

  d->send(Command::Launch{std::string(ORVO)});
  d->send(Command::Launch{"zelvanor-launcher"});
  // With no event to wait for, the test polls for the file that the script writes.
  const auto deadline = std::chrono::steady_clock::now() + EVENT_TIMEOUT;
  while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  // The shell creates the file before `echo` fills it, so the file can exist while still empty.
  // The pause lets the line arrive and gives an unwanted second start time to show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(testsupport::read_file(log), "started\n");
  std::vector<Event> rest;
  EXPECT_EQ(d->finish(&rest), 0) << d->error_text();
  // Neither the script's start nor the Launch of the launcher's own id may report a Finished.
  EXPECT_TRUE(of<Event::Finished>(rest).empty()) << DriverProcess::describe(rest);
}

// The whole script on standard input, closed at once: Configure, Check, Install and Uninstall of
// Orvo end with Orvo not installed and nothing left in its folder.
TEST(Flows, ConfigureCheckInstallUninstallScript) {
  Flow flow;
  flow.set_feed(flow.standard_feed());
  const fs::path apps = flow.dir() / "apps";
  fs::create_directories(apps);
  auto d = flow.start();
  protocol::BackendOptions options;
  options.install_locations.root = apps.string();
  d->send(Command::Configure{options});
  d->send(Command::Check{true});
  // Holds back the lines after it until the running work is done: Install needs the check's
  // answer, and Uninstall needs the finished install.
  d->line("wait");
  d->send(Command::Install{std::string(ORVO)});
  d->line("wait");
  d->send(Command::Uninstall{std::string(ORVO)});
  std::vector<Event> events;
  // Nothing was read before this point, so `events` also holds the start-up reports, with their
  // own Installed events. That is why only the last one is examined below.
  EXPECT_EQ(d->finish(&events), 0) << d->error_text();
  std::vector<std::string> finishes;
  for (const auto& f : of<Event::Finished>(events)) finishes.push_back(f.outcome ? *f.outcome : "error: " + f.outcome.error().text());
  EXPECT_EQ(finishes, (std::vector<std::string>{"Orvo installed: 1.0.0", "Orvo was removed"})) << DriverProcess::describe(events);
  const auto installed = of<Event::Installed>(events);
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed.back().app, "orvo");
  EXPECT_FALSE(installed.back().installed);
  // The folder may be gone or left empty. The existence test comes first because `is_empty` throws
  // for a missing path.
  EXPECT_TRUE(!fs::exists(apps / "orvo") || fs::is_empty(apps / "orvo"));
  const auto manifest = zelvanor_launcher_native::manifest::Manifest::load(flow.root() / "data" / "installed.json");
  EXPECT_EQ(manifest.apps.count("orvo"), 0u);
}
