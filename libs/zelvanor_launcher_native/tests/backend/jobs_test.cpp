// App jobs through the backend: real packages from a loopback server, the portable road into the
// backend's own folders, and Windows Installer runs through the msiexec and PowerShell stand-ins.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <winroot/kit.hpp>
#include <zipfixture/zipfixture.hpp>

#include "tovik_update/registry.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/detect.hpp"
#include "zelvanor_launcher_native/install.hpp"
#include "zelvanor_launcher_native/portable.hpp"
#include "fixture.hpp"
#include "portable/place_and_commit.hpp"
#include "zl_paths.hpp"

namespace fs = std::filesystem;
namespace backend = zelvanor_launcher_native::backend;
namespace zlog = base::log;
using backend::Command;
using backend::Event;
using backend::JobPhase;
using backend::Release;
using backend::VersionTrack;
using backend_fixture::Assembled;
using backend_fixture::ReleaseServer;
using backend_fixture::ScriptedSource;
using base::fail;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_native::manifest::Manifest;
using zelvanor_launcher_native::manifest::Record;

namespace {

const fs::path FIXTURES = NATIVE_FIXTURES;
// A release needs a file for this platform to be installable: in the refusal table below, a
// release holding nothing but a macOS disk image ends in "has no download for Windows x64".
const std::string ORVO_ZIP = "orvo-1.2.0-windows-x64-portable.zip";

// `extra` is the size of the filler in bytes and so sets how long the download takes. The default
// of 4000 suits tests that just need a working package; the pause test asks for 2 << 20, which is
// 2 MiB, so that there is time to stop halfway.
std::string portable_zip(std::size_t extra = 4000) {
  std::string filler(extra, '\0');
  testserver::pattern(0, filler.data(), filler.size());
  return zipfixture::build({zipfixture::Entry::file("orvo.exe", testsupport::read_file(FIXTURES / "orvo-1.2.0.exe"), true),
                            zipfixture::Entry::file("README.txt", "Orvo, the word processor\n"),
                            zipfixture::Entry::file("lib/filler.bin", filler)});
}

// The index of the variant picks the name, so this table must keep the order of JobPhase's
// alternatives. A phase added there needs its name at the same place here.
std::string phase_name(const JobPhase& p) {
  static const char* names[] = {"Downloading", "Reconnecting", "Verifying", "Waiting", "Installing", "Removing"};
  return names[p.index()];
}

// The app's events as short texts; a run of download reports is one "Downloading".
std::vector<std::string> outline(const std::vector<Event>& events, const std::string& app) {
  // Events that belong to another app or are of another kind fall through to the `continue` below,
  // so they neither show up in the result nor break a run of download reports. A test that must
  // prove nothing else was sent has to count the raw events as well.
  std::vector<std::string> out;
  for (const Event& e : events) {
    std::string line;
    if (const auto* p = e.get_if<Event::Progress>(); p && p->app == app) {
      line = phase_name(p->phase);
      // Just neighbours are merged: Downloading, Downloading, Reconnecting, Downloading comes out
      // as three lines, so a break in the middle of a download stays visible.
      if (line == "Downloading" && !out.empty() && out.back() == line) continue;
    } else if (const auto* pa = e.get_if<Event::Partial>(); pa && pa->app == app) {
      // A partial file of 70000 bytes out of 2100000 reads "Partial 70000/2100000", and an event
      // that reports no partial file reads "Partial -". The pause test parses the two numbers back
      // out of this text.
      line = pa->partial ? "Partial " + std::to_string(pa->partial->on_disk) + "/" + std::to_string(pa->partial->expected)
                         : "Partial -";
    } else if (const auto* k = e.get_if<Event::DownloadKept>(); k && k->app == app) {
      line = k->kept ? "DownloadKept true" : "DownloadKept false";
    } else if (const auto* i = e.get_if<Event::Installed>(); i && i->app == app) {
      line = i->installed ? "Installed" : "Installed -";
    } else if (const auto* c = e.get_if<Event::ConfirmReplace>(); c && c->app == app) {
      line = "ConfirmReplace " + c->path;
    } else if (const auto* f = e.get_if<Event::Finished>(); f && f->app == app) {
      // The exclamation mark tells a failure from a success whose text happens to be the same:
      // "Finished !paused" is an error, "Finished Orvo was removed" is a result.
      line = f->outcome ? "Finished " + *f->outcome : "Finished !" + f->outcome.error().text();
    } else {
      continue;
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Folders are left out, so a tree of empty folders gives the same empty list as no tree at all.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  // Opening a folder that doesn't exist sets `ec` instead of throwing, and the loop then ends
  // before its first step with an empty list.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) out.push_back(it->path());
  }
  return out;
}

// The paths keep the order in which the server lists its requests, which the downgrade test relies
// on to tell what was fetched first.
std::vector<std::string> download_paths(const ReleaseServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(r.path());
  return out;
}

// The reports that come just before the outcome when a job leaves no partial file, no kept
// download and no installed copy behind. A test adds its own "Finished" line to a copy of this
// list.
const std::vector<std::string> CLOSING_NOTHING = {"Partial -", "DownloadKept false", "Installed -"};

}  // namespace

TEST(Jobs, APortableInstallAndItsRemoval) {
  // Declared before the server and the backend, so it is destroyed after both and is still there
  // while the backend shuts down.
  winroot::Kit kit;
  ReleaseServer server;
  // The argument says whether the backend gets an HTTPS client. With false, an install ends in
  // "secure connections aren't available on this system", as the refusal table shows.
  Assembled a(true);
  a.set_release("orvo", server.publish("1.2.0", {{ORVO_ZIP, portable_zip()}}));

  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  // take() hands over the events so far and starts afresh, so the outlines further down hold
  // nothing from this first install.
  auto events = a.take();
  EXPECT_EQ(outline(events, "orvo"),
            (std::vector<std::string>{"Downloading", "Verifying", "Installing", "Partial -", "DownloadKept false",
                                      "Installed", "Finished Orvo installed: 1.2.0"}));
  const fs::path exe = a.paths().data / "apps" / "orvo" / "orvo.exe";
  EXPECT_EQ(a.backend->installed("orvo")->location, exe.string());
  // Loaded from disk and not from the backend's memory, so this proves that the record was really
  // saved.
  EXPECT_EQ(Manifest::load(a.paths().manifest()).apps.at("orvo").path, exe);
  // A finished job must not leave its stop entry behind in the shared table.
  EXPECT_TRUE(a.shared().stops.copy().empty());

  // A second install now finds the copy and updates it.
  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(Assembled::finished(a.take(), "orvo"), (std::vector<base::Result<std::string>>{
                                                       std::string("Orvo updated to 1.2.0")}));

  a.backend->send(Command::Uninstall{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo"), (std::vector<std::string>{"Removing", "Partial -", "DownloadKept false",
                                                                 "Installed -", "Finished Orvo was removed"}));
  // This looks for files alone; an empty folder left under "apps" would not be noticed here.
  EXPECT_EQ(files_under(a.paths().data / "apps"), std::vector<fs::path>{});
  EXPECT_TRUE(Manifest::load(a.paths().manifest()).apps.empty());
  EXPECT_FALSE(a.backend->installed("orvo"));
}

TEST(Jobs, APauseKeepsThePartialFileAndTheNextInstallResumesIt) {
  winroot::Kit kit;
  ReleaseServer server;
  Assembled a(true);
  // The size of the whole zip is compared with the reported numbers later, so the zip is kept in a
  // variable and not built inside the publish call.
  const std::string zip = portable_zip(2 << 20);
  a.set_release("orvo", server.publish("1.2.0", {{ORVO_ZIP, zip}}));
  server.slow(true);

  zlog::Capture capture;
  a.backend->send(Command::Install{"orvo"});
  // The pause comes once the job has taken 64 KiB: what the server sent may still wait in the
  // socket's buffers, and a pause before the job takes a byte leaves no partial file. Each poll
  // moves the clock on, so that the job's progress reports are let through.
  const auto taken = [](const std::vector<Event>& events) {
    // The largest count seen is the answer, since the wait passes in the whole list of events
    // again on each poll. Phases other than Downloading add nothing.
    std::uint64_t done = 0;
    for (const Event& e : events) {
      if (const auto* p = e.get_if<Event::Progress>(); p && p->app == "orvo") {
        if (const auto* d = p->phase.get_if<JobPhase::Downloading>()) done = std::max(done, d->done);
      }
    }
    return done;
  };
  ASSERT_TRUE(a.wait([&](const std::vector<Event>& events) {
    a.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(backend::ProgressGate::INTERVAL));
    return taken(events) >= 65536;
  }));
  a.backend->send(Command::Install{"orvo"});  // one job per app: dropped without an event
  a.backend->send(Command::Pause{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  const auto paused = outline(a.take(), "orvo");
  // The five lines are Downloading, Partial, DownloadKept, Installed and Finished. A second job
  // started by the repeated Install would have added lines of its own, and a pause that came too
  // late would have let Verifying in.
  ASSERT_EQ(paused.size(), 5u) << ::testing::PrintToString(paused);
  EXPECT_EQ(paused[0], "Downloading");
  std::uint64_t on_disk = 0, expected = 0;
  // sscanf returns 2 only when both numbers were read. "Partial -" would give 0 and stop the test
  // here, before the values are used.
  ASSERT_EQ(std::sscanf(paused[1].c_str(), "Partial %lu/%lu", &on_disk, &expected), 2) << paused[1];
  // The job has to stop strictly inside the file: with 0 bytes there is nothing to resume, and
  // with all of them the pause has come too late to show anything.
  EXPECT_GT(on_disk, 0u);
  EXPECT_LT(on_disk, zip.size());
  EXPECT_EQ(expected, zip.size());
  // DownloadKept stays false although bytes are on disk: an unfinished file is announced by the
  // Partial event alone.
  EXPECT_EQ(std::vector<std::string>(paused.begin() + 2, paused.end()),
            (std::vector<std::string>{"DownloadKept false", "Installed -", "Finished !paused"}));
  // A pause the user asked for is no failure: the log says so at info level.
  EXPECT_TRUE(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::backend").empty());
  EXPECT_THAT(capture.messages(zlog::Level::Info, "zelvanor_launcher_native::backend"),
              ::testing::Contains("Orvo: install stopped: paused"));

  server.slow(false);
  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo").back(), "Finished Orvo installed: 1.2.0");
  const auto requests = server.requests();
  // One request for each install that ran. The Install that was sent while the first job was
  // running must not have reached the server.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("Range"));
  const auto range = requests[1].header("Range");
  ASSERT_TRUE(range);
  // The first digit can't be 0 and the end is left open: "bytes=65536-" matches, while "bytes=0-",
  // which would fetch the whole file again, does not.
  EXPECT_THAT(*range, ::testing::MatchesRegex("bytes=[1-9][0-9]*-"));
}

TEST(Jobs, AnOccupiedFolderAsksAndOnlyTheExactConsentProceeds) {
  winroot::Kit kit;
  ReleaseServer server;
  Assembled a(true);
  a.set_release("orvo", server.publish("1.2.0", {{ORVO_ZIP, portable_zip()}}));
  const fs::path folder = a.paths().data / "apps" / "orvo";
  fs::create_directories(folder);
  // The folder holds a file that no install record knows, so the launcher must not take the folder
  // over without being told to.
  testsupport::write_file(folder / "notes.txt", "not the launcher's");

  // The question comes as an event of its own, and the job then ends as a failure. Nothing waits
  // for the answer: consent arrives as a new InstallReplacing command that names the folder.
  const auto asked = std::vector<std::string>{"ConfirmReplace " + folder.string(), "Partial -", "DownloadKept false",
                                              "Installed -", "Finished !" + folder.string() + " already exists"};
  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo"), asked);
  // The path given as consent is compared as text. With a slash added it names the same folder on
  // disk, yet it counts as no consent and the question is asked again.
  a.backend->send(Command::InstallReplacing{"orvo", folder.string() + "/"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo"), asked);
  // Both refused attempts ended before any request, so the user is asked before time is spent on a
  // download.
  EXPECT_TRUE(server.requests().empty());

  a.backend->send(Command::InstallReplacing{"orvo", folder.string()});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo").back(), "Finished Orvo installed: 1.2.0");
  EXPECT_TRUE(fs::exists(folder / "orvo.exe"));
}

TEST(Jobs, TwoInstallerJobsOverlapTheirDownloadsButNotTheirInstallerRuns) {
  winroot::Kit kit;
  kit.use_program_folders();
  tovik_update::registry::set_location(std::nullopt);
  ReleaseServer server;
  Assembled a(true);
  a.set_release("orvo", server.publish("1.2.0", {{"orvo-1.2.0-windows-x64.msi", "orvo package"}}));
  a.set_release("benlo", server.publish("3.0.0", {{"benlo-3.0.0-windows-x64.msi", "benlo package"}}));
  server.gate(2);  // neither download is served before both were asked for
  winroot::Answer slow;
  slow.out = "";
  // Each installer run takes two seconds, long enough that the other job finishes its download and
  // meets a busy installer.
  slow.delay = std::chrono::milliseconds(2000);
  kit.queue("msiexec.exe", slow);
  // Queued twice, one answer for each of the two jobs. The published packages are plain words, so
  // no real installation takes place.
  kit.queue("msiexec.exe", slow);

  // Each event with the time it was taken.
  std::vector<std::pair<Event, std::chrono::steady_clock::time_point>> timed;
  a.backend->send(Command::Install{"orvo"});
  a.backend->send(Command::Install{"benlo"});
  ASSERT_TRUE(a.wait([&](const std::vector<Event>& events) {
    while (timed.size() < events.size()) timed.emplace_back(events[timed.size()], std::chrono::steady_clock::now());
    // The events are noted with their time inside this condition, because it is the place that
    // sees them while the jobs are still running. Both outcomes must be in before the wait ends.
    return Assembled::finished(events, "orvo").size() + Assembled::finished(events, "benlo").size() == 2;
  }));
  const auto events = a.take();
  // No timeout means that the gate opened because both requests had arrived, and not because it
  // gave up waiting. That is the proof that the downloads overlapped.
  EXPECT_EQ(server.gate_timeouts(), 0u);
  EXPECT_EQ(outline(events, "orvo").back(), "Finished Orvo installed: 1.2.0");
  EXPECT_EQ(outline(events, "benlo").back(), "Finished Benlo installed: 3.0.0");

  // Exactly one job waited for the turn, and it ran its installer only after the other's had ended.
  const auto waited = [&](const std::string& app) {
    const auto o = outline(events, app);
    return std::count(o.begin(), o.end(), "Waiting");
  };
  ASSERT_EQ(waited("orvo") + waited("benlo"), 1) << ::testing::PrintToString(outline(events, "orvo"))
                                                 << ::testing::PrintToString(outline(events, "benlo"));
  // Which job reaches the installer first depends on timing, so the roles are read from the events
  // and not fixed in advance.
  const std::string second = waited("orvo") == 1 ? "orvo" : "benlo";
  const std::string first = second == "orvo" ? "benlo" : "orvo";
  EXPECT_EQ(outline(events, second),
            (std::vector<std::string>{"Downloading", "Verifying", "Installing", "Waiting", "Installing", "Partial -",
                                      "DownloadKept false", "Installed -",
                                      outline(events, second).back()}));
  // `nth` counts from zero and goes down only on a matching event, since it stands last in the
  // condition: 1 skips the first match and returns the second. Without a match the result is the
  // clock's zero point.
  const auto time_of = [&](const std::string& app, const std::string& what, int nth) {
    for (const auto& [e, t] : timed) {
      if (const auto* p = e.get_if<Event::Progress>(); p && p->app == app && phase_name(p->phase) == what && nth-- == 0) return t;
    }
    return std::chrono::steady_clock::time_point{};
  };
  // The first installer runs for 2000 ms, so the second start should come about that much later.
  // Asking for 1000 ms leaves room for times that are noted late by the polling, while two
  // overlapping runs would still fail.
  EXPECT_GE(time_of(second, "Installing", 1) - time_of(first, "Installing", 0), std::chrono::milliseconds(1000));
  EXPECT_EQ(kit.calls().size(), 2u);
}

// Each test starts with Orvo 1.2.0 installed for the whole machine and the version pinned to
// 1.1.0, so that a plain Install command means going back to an older release.
class PinnedOlder : public testing::Test {
 protected:
  void SetUp() override {
    tovik_update::registry::set_location(std::nullopt);
    kit_.use_program_folders();
    for (const char* v : {"1.1.0", "1.2.0"}) {
      const std::string name = std::string("orvo-") + v + "-windows-x64.msi";
      // Both releases are kept so that a test can decide for itself which of them the version list
      // offers.
      releases_[v] = server_.publish(v, {{name, testsupport::read_file(FIXTURES / name)}});
    }
    zelvanor_launcher_native::http::Stop stop;
    ASSERT_TRUE(zelvanor_launcher_native::install::windows::run_msi(
        FIXTURES / "orvo-1.2.0-windows-x64.msi", std::nullopt, zelvanor_launcher_native::install::MsiScope::PerMachine,
        stop, {}));
    // The empty map means that no install record helps here: the copy has to be found from what
    // the installer run left on the system.
    const auto copy = zelvanor_launcher_native::detect::detect(orvo(), std::map<std::string, Record>{});
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->version, zelvanor_launcher_core::version::parse("1.2.0"));
    // The backend is a member and was therefore built before this function installed anything, so
    // the copy is entered into its shared table by hand.
    a_.shared().installed.with([&](auto& map) { map.insert_or_assign("orvo", *copy); });
    a_.set_release("orvo", releases_.at("1.1.0"));
    backend::BackendOptions options;
    options.versions["orvo"] = VersionTrack::Pinned{"1.1.0"};
    a_.set_options(options);
  }
  static const TovikApp& orvo() { return *TovikApp::by_id("orvo"); }
  // Returns the last line of the outline, or an empty text if there were no events. EXPECT is used
  // for the wait because gtest's ASSERT macros can't be used in a function that returns a value.
  std::string install() {
    a_.backend->send(Command::Install{"orvo"});
    EXPECT_TRUE(a_.wait_finished("orvo"));
    const auto o = outline(a_.take(), "orvo");
    return o.empty() ? "" : o.back();
  }

  // The order of these members matters. `source_` must come before `a_`, whose initializer uses
  // it, and as members are destroyed in reverse, the backend goes before the server and the kit.
  winroot::Kit kit_;
  ReleaseServer server_;
  std::map<std::string, Release> releases_;
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();
  Assembled a_{true, source_};
};

TEST_F(PinnedOlder, TheInstalledReleaseIsFetchedFirstToPutBack) {
  // The list is filed under the app's repository name, the same key that the backend is expected
  // to ask for below.
  source_->lists[std::string(orvo().repo)] = std::vector<Release>{releases_.at("1.2.0"), releases_.at("1.1.0")};
  EXPECT_EQ(install(), "Finished Orvo updated to 1.1.0");
  EXPECT_EQ(source_->asked(), std::vector<std::string>{std::string(orvo().repo)});
  // The installed 1.2.0 comes first and the chosen 1.1.0 second. Were it the other way round, the
  // older version could be in hand with nothing to return to if going back fails.
  EXPECT_EQ(download_paths(server_), (std::vector<std::string>{"/releases/download/1.2.0/orvo-1.2.0-windows-x64.msi",
                                                               "/releases/download/1.1.0/orvo-1.1.0-windows-x64.msi"}));
  EXPECT_EQ(kit_.batches().size(), 1u);  // per machine: one elevated batch
}

TEST_F(PinnedOlder, WithoutAReleaseToPutBackNothingIsDownloaded) {
  Release rebuilt = releases_.at("1.2.0");
  // Build metadata doesn't change the precedence of a version, but 1.2.0+build.5 is still another
  // release than the installed 1.2.0 and must not be taken as the one to put back.
  rebuilt.tag = "1.2.0+build.5";
  rebuilt.version = zelvanor_launcher_core::version::parse(rebuilt.tag);
  Release portable_only = releases_.at("1.2.0");
  // The release is the right one, but its file is now a portable zip, which can't put back a copy
  // that Windows Installer set up.
  portable_only.assets[0].name = "orvo-1.2.0-windows-x64-portable.zip";
  struct Case {
    // Without a value the source has no list for the repository, which must read differently from
    // a list that lacks the version.
    std::optional<std::vector<Release>> list;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::vector<Release>{rebuilt, releases_.at("1.1.0")},
       "Finished !Orvo 1.2.0 isn't published any more, so it couldn't be put back if going back fails. Nothing was "
       "changed."},
      {std::nullopt,
       "Finished !couldn't find Orvo 1.2.0 to put back if going back fails (GitHub returned no version list. Try "
       "again.), so nothing was changed."},
      {std::vector<Release>{portable_only},
       "Finished !Orvo 1.2.0 has no matching download to put back, so nothing was changed."},
  };
  for (const auto& c : cases) {
    source_->lists.clear();
    if (c.list) source_->lists[std::string(orvo().repo)] = *c.list;
    EXPECT_EQ(install(), c.expected);
  }
  // Checked once after the loop, so it covers all three refusals: the way back is settled before
  // the first byte is fetched.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(kit_.batches().empty());
}

TEST_F(PinnedOlder, AFailingWorkerStillEndsLikeEveryJob) {
  source_->throws = true;
  zlog::Capture capture;
  a_.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a_.wait_finished("orvo"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing may follow
  // The exception cuts the job short, yet the usual closing reports still come and the outcome
  // comes last. "Installed" carries a value here because 1.2.0 was never touched.
  EXPECT_EQ(outline(a_.take(), "orvo"),
            (std::vector<std::string>{"Partial -", "DownloadKept false", "Installed",
                                      "Finished !the job stopped unexpectedly (the list blew up)"}));
  // Cleaning up must also happen on the way out through an exception; an entry left here would
  // outlive its job.
  EXPECT_TRUE(a_.shared().stops.copy().empty());
  EXPECT_EQ(a_.backend->installed("orvo")->version, zelvanor_launcher_core::version::parse("1.2.0"));
  // Logged once, with the job's outcome.
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::backend"),
              ::testing::ElementsAre("Orvo: update failed: the job stopped unexpectedly (the list blew up)"));
  EXPECT_TRUE(capture.messages(zlog::Level::Error, "zelvanor_launcher_native::backend").empty());
}

TEST(Jobs, RefusalsAndFailuresBeforeAnyDownload) {
  winroot::Kit kit;
  // This release has no files at all, so a case that passes the checks on the version still ends
  // before any download, and no server is needed.
  Release plain;
  plain.tag = "1.2.0";
  plain.version = zelvanor_launcher_core::version::parse("1.2.0");
  // Gives each case its own changed copy; `plain` itself stays as it is for the rows that use it
  // directly.
  const auto with = [&](auto change) {
    Release r = plain;
    change(r);
    return r;
  };
  Release beta = with([](Release& r) { r.tag = "2.0.0-beta.1"; r.version = zelvanor_launcher_core::version::parse(r.tag); });
  backend::BackendOptions stable, prereleases, pinned, nightly;
  prereleases.prereleases = true;
  pinned.versions["orvo"] = VersionTrack::Pinned{"1.0.0"};
  nightly.versions["orvo"] = VersionTrack::Nightly{};
  const std::string track = "the selected version isn't available yet. Check for updates before installing.";
  backend::Installed flatpak;
  flatpak.origin = zelvanor_launcher_core::status::InstallOrigin::Flatpak;
  flatpak.updated_elsewhere = true;
  flatpak.location = "Orvo";
  backend::Installed outside;
  outside.origin = zelvanor_launcher_core::status::InstallOrigin::SystemBinary;
  outside.location = "/usr/bin/orvo";
  struct Case {
    std::string name;
    // The last three cases set this to false as well. As they still end in their own text and not
    // in the one about secure connections, they prove that the installed copy is checked first.
    bool http;
    std::optional<Release> release;
    backend::BackendOptions options;
    std::string expected;
    std::optional<backend::Installed> installed = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"no HTTPS client", false, plain, stable, "secure connections aren't available on this system"},
      {"no release", true, std::nullopt, stable, "the selected release hasn't been found yet. Check for updates first."},
      {"marked pre-release", true, with([](Release& r) { r.prerelease = true; }), stable, track},
      {"pre-release version", true, beta, stable, track},
      {"no version", true, with([](Release& r) { r.tag = "latest"; r.version.reset(); }), stable, track},
      {"pre-releases allowed", true, beta, prereleases, "Orvo 2.0.0-beta.1 has no download for Windows x64"},
      {"pinned elsewhere", true, plain, pinned, track},
      {"not a nightly", true, plain, nightly, track},
      {"no asset", true, with([](Release& r) { r.assets = {{"orvo-1.2.0-macos-universal.dmg", 1, "https://x/y", {}}}; }),
       stable, "Orvo 1.2.0 has no download for Windows x64"},
      // Copies another package manager looks after are refused before anything else.
      {"a Flatpak on the stable track", false, plain, stable, "Orvo is a Flatpak, which is not supported on this platform",
       flatpak},
      {"a Flatpak on another track", false, plain, nightly,
       "Orvo was installed from a Flatpak repository. Update it with flatpak update --system " +
           TovikApp::by_id("orvo")->effective_bundle_id(),
       flatpak},
      {"installed outside", false, plain, stable,
       "Orvo was installed outside the launcher. Update or remove it the way it was installed.", outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Assembled a(c.http);
    if (c.release) a.set_release("orvo", *c.release);
    if (c.installed) a.shared().installed.with([&](auto& map) { map.insert_or_assign("orvo", *c.installed); });
    a.set_options(c.options);
    zlog::Capture capture;
    a.backend->send(Command::Install{"orvo"});
    ASSERT_TRUE(a.wait_finished("orvo"));
    // The rows that put a copy into the table by hand end in "Installed -" too, so the closing
    // report doesn't simply repeat that entry. What the copy does change is the log text, which
    // says update instead of install.
    auto expected = CLOSING_NOTHING;
    expected.push_back("Finished !" + c.expected);
    EXPECT_EQ(outline(a.take(), "orvo"), expected);
    // The reason reaches the log too, once, with what was asked of which app.
    EXPECT_THAT(capture.messages(zlog::Level::Warn),
                ::testing::ElementsAre(std::string(c.installed ? "Orvo: update failed: " : "Orvo: install failed: ") +
                                       c.expected));
  }

  Assembled a(true);
  a.set_release("orvo", plain);
  a.backend->send(Command::Install{"zelvanor-launcher"});  // not an app job
  // Ids are matched with their case: "Orvo" is the display name and not the id "orvo", so the
  // command starts no job and sends no event.
  a.backend->send(Command::Install{"Orvo"});
  a.backend->send(Command::Uninstall{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  // `seen` is read without emptying it, so that the next check can still count the same events.
  EXPECT_EQ(outline(a.seen, "orvo"), (std::vector<std::string>{"Removing", "Partial -", "DownloadKept false",
                                                               "Installed -", "Finished !Orvo isn't installed"}));
  // The five events of the removal are all there is. The outline alone couldn't show this, as it
  // leaves out the events of other apps.
  EXPECT_EQ(a.take().size(), 5u);

  // With a restart pending the command is turned down before a job begins: the outcome comes
  // alone, without the three closing reports that the refusals above have.
  a.shared().restart_pending = true;
  zlog::Capture capture;
  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo"),
            (std::vector<std::string>{
                "Finished !Zelvanor Launcher is restarting to finish its update. Try again once it's back."}));
  EXPECT_TRUE(a.shared().stops.copy().empty());
  EXPECT_THAT(capture.messages(zlog::Level::Warn),
              ::testing::ElementsAre("Orvo: install failed: Zelvanor Launcher is restarting to finish its update. Try "
                                     "again once it's back."));
}

TEST(Jobs, AJobThatFailsLateLogsItsReasonOnce) {
  winroot::Kit kit;
  ReleaseServer server;
  Assembled a(true);
  a.set_release("orvo", server.publish("1.2.0", {{ORVO_ZIP, portable_zip()}}));
  const auto failure = [](const std::vector<Event>& events) {
    const auto outcomes = Assembled::finished(events, "orvo");
    // Empty stands for both no outcome yet and a success, so the caller has to check for an empty
    // text before comparing it.
    return outcomes.empty() || outcomes.back() ? std::string() : outcomes.back().error().text();
  };
  // A chosen folder that can't be made: its parent is a file.
  const fs::path blocked = a.dir.write("not a folder", "");
  backend::BackendOptions options;
  options.install_locations.per_app["orvo"] = (blocked / "Orvo").string();
  a.set_options(options);
  zlog::Capture capture;
  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  // The wording may depend on the system, so it is taken from the event and then looked for in the
  // log instead of being written out here.
  const std::string why = failure(a.take());
  ASSERT_FALSE(why.empty());
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::backend"),
              ::testing::ElementsAre("Orvo: install failed: " + why));

  capture.clear();
  a.backend->send(Command::Uninstall{"benlo"});
  ASSERT_TRUE(a.wait_finished("benlo"));
  EXPECT_THAT(capture.messages(zlog::Level::Warn), ::testing::ElementsAre("Benlo: uninstall failed: Benlo isn't installed"));
  EXPECT_TRUE(capture.messages(zlog::Level::Error).empty());
}

TEST(Jobs, AFailedSaveOfTheRecordIsLoggedAndTheOutcomeStands) {
  winroot::Kit kit;
  kit.use_program_folders();
  tovik_update::registry::set_location(std::nullopt);
  ReleaseServer server;
  Assembled a(true);
  a.set_release("orvo", server.publish("1.2.0", {{ORVO_ZIP, portable_zip()}}));
  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  a.take();
  // "installed.json" can't be replaced any more.
  fs::remove(a.paths().manifest());
  // A folder now stands where the file should go, and it has something in it, so a file can't be
  // moved over it.
  fs::create_directories(a.paths().manifest() / "in the way");

  zlog::Capture capture;
  a.backend->send(Command::Uninstall{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo").back(), "Finished Orvo was removed");
  // The colon matters in these two messages: the removal's text goes on with "after removing Orvo:
  // ", while the install's has the colon straight after "record".
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::backend"),
              ::testing::ElementsAre(::testing::StartsWith("couldn't save the install record after removing Orvo: ")));
  EXPECT_TRUE(a.shared().manifest.copy().apps.empty());  // the removal stays in memory

  // A Windows Installer install drops an older record; its failed save is logged the same way.
  a.shared().manifest.with([](Manifest& m) {
    // An older record, so that the install below has something to drop from memory and a reason to
    // save.
    m.apps["orvo"] = Record{"1.0.0", zelvanor_launcher_core::platform::PackageKind::Msi, "C:\\Orvo\\orvo.exe", 1, {}, false};
  });
  a.set_release("orvo", server.publish("1.3.0", {{"orvo-1.3.0-windows-x64.msi", "package"}}));
  winroot::Answer done;
  done.out = "";
  kit.queue("msiexec.exe", done);
  a.backend->send(Command::Install{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo").back(), "Finished Orvo installed: 1.3.0");
  // Contains and not ElementsAre, because the capture still holds the warning from the removal
  // above.
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::backend"),
              ::testing::Contains(::testing::StartsWith("couldn't save the install record: ")));
  EXPECT_TRUE(a.shared().manifest.copy().apps.empty());
}

TEST(Jobs, DownloadProgressIsThinnedToOneReportPer50Milliseconds) {
  // The clock is moved by hand. It starts at five hours so that it can later go back ten seconds
  // without dropping below zero.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(5));
  zelvanor_launcher_core::clock::Clock clock = zelvanor_launcher_core::clock::Clock::system();
  clock.now = [now] { return *now; };
  backend::ProgressGate gate(clock);
  using D = JobPhase::Downloading;
  std::vector<std::uint64_t> passed;
  for (std::uint64_t i = 0; i <= 100; ++i) {
    // 101 reports arrive within about 10 ms. The first passes because nothing came before it, and
    // 100 of 100 passes because the download is complete, however little time has gone by. The 99
    // in between are held back.
    if (gate.pass(D{i, 100})) passed.push_back(i);
    *now += std::chrono::microseconds(100);  // 100 reports in 10 ms
  }
  EXPECT_EQ(passed, (std::vector<std::uint64_t>{0, 100}));
  EXPECT_TRUE(gate.pass(JobPhase::Verifying{}));  // phase changes always pass
  *now += std::chrono::milliseconds(50);
  // 50 ms have now passed since the last download report, so a count in the middle of the file
  // gets through.
  EXPECT_TRUE(gate.pass(D{5, 100}));
  *now -= std::chrono::seconds(10);  // a clock going back counts as no time
  EXPECT_FALSE(gate.pass(D{6, 100}));
  // Same numbers as the report just held back, but another phase, so the time doesn't count.
  EXPECT_TRUE(gate.pass(JobPhase::Reconnecting{6, 100}));
}

TEST(Jobs, SmallRules) {
  using zelvanor_launcher_core::version::parse;
  const auto release = [](std::string tag) {
    Release r;
    r.tag = tag;
    r.version = parse(tag);
    return r;
  };
  const auto copy = [](std::string v) {
    backend::Installed i;
    i.version = parse(v);
    return i;
  };
  const VersionTrack pinned = VersionTrack::Pinned{"1.1.0"};
  EXPECT_TRUE(backend::is_chosen_downgrade(pinned, release("1.1.0"), copy("1.2.0")));
  // 1.1.1-rc.1 is a pre-release, yet it is still newer than 1.1.0, so going to 1.1.0 is a step
  // back.
  EXPECT_TRUE(backend::is_chosen_downgrade(pinned, release("1.1.0"), copy("1.1.1-rc.1")));
  EXPECT_FALSE(backend::is_chosen_downgrade(pinned, release("1.1.0"), copy("1.1.0+build.9")));  // build ignored
  // A release candidate comes before its release: from 1.1.0-rc.1 to 1.1.0 is a step forward.
  EXPECT_FALSE(backend::is_chosen_downgrade(pinned, release("1.1.0"), copy("1.1.0-rc.1")));
  // An older release on the stable track was not picked by the user, so it doesn't count as
  // chosen.
  EXPECT_FALSE(backend::is_chosen_downgrade(VersionTrack::Stable{}, release("1.1.0"), copy("1.2.0")));
  // The pinned name must equal the release's tag as written; "v1.1.0" and "1.1.0" are different
  // tags even though they mean the same version.
  EXPECT_FALSE(backend::is_chosen_downgrade(VersionTrack::Pinned{"v1.1.0"}, release("1.1.0"), copy("1.2.0")));

  const fs::path occupied = "/data/apps/orvo";
  // With no folder in the way, a consent that was sent along is ignored.
  EXPECT_EQ(backend::replace_consent(std::nullopt, "x"), backend::ReplaceAnswer{backend::ReplaceAnswer::NotNeeded{}});
  EXPECT_EQ(backend::replace_consent(occupied, occupied.string()), backend::ReplaceAnswer{backend::ReplaceAnswer::Consented{}});
  EXPECT_EQ(backend::replace_consent(occupied, std::nullopt), backend::ReplaceAnswer{backend::ReplaceAnswer::Ask{occupied}});
  // A different case is a different path, so the question is asked again with the real folder.
  EXPECT_EQ(backend::replace_consent(occupied, "/data/apps/Orvo"), backend::ReplaceAnswer{backend::ReplaceAnswer::Ask{occupied}});

  const TovikApp& wefta = *TovikApp::by_id("wefta");
  EXPECT_EQ(backend::installed_text(wefta, false, release("2.0.0")), "Wefta installed: 2.0.0");
  // The text shows the parsed version and not the tag: "v2.1" loses its letter and gains the
  // missing zero.
  EXPECT_EQ(backend::installed_text(wefta, true, release("v2.1")), "Wefta updated to 2.1.0");
}

// An update of Orvo that a kill cut off after its last new file, before its record: a job for
// Orvo first puts the old version back, so the removal finds exactly the recorded files.
TEST(Jobs, AJobFirstPutsRightAnUpdateAKillCutOff) {
  Assembled a;
  const auto& paths = a.paths();
  const TovikApp& row = *TovikApp::by_id("orvo");
  const auto v1_zip = a.dir / "v1.zip";
  const auto v2_zip = a.dir / "v2.zip";
  // The two versions share orvo.exe, while old.txt and new.txt exist in one of them each. Those
  // two files later show which version's files are in the folder.
  zipfixture::write(v1_zip, {zipfixture::Entry::file("orvo.exe", "exe v1"), zipfixture::Entry::file("old.txt", "v1")});
  zipfixture::write(v2_zip, {zipfixture::Entry::file("orvo.exe", "exe v2"), zipfixture::Entry::file("new.txt", "v2")});
  auto v1 = zelvanor_launcher_native::portable::install(row, v1_zip, "1.0.0", std::nullopt, paths, std::nullopt, false,
                                                        [](const Record&) -> base::Status { return {}; });
  ASSERT_TRUE(v1) << v1.error();
  // The child process runs the update and ends itself inside the callback that should save the
  // record. _exit runs no destructors or exit handlers, so the files stay as a kill would leave
  // them. The _exit(1) further down is reached only if the callback didn't end the process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    (void)zelvanor_launcher_native::portable::install(row, v2_zip, "2.0.0", *v1, paths, std::nullopt, false,
                                                      [](const Record&) -> base::Status { ::_exit(0); });
    ::_exit(1);
  }
  // The exit status isn't looked at; the two file checks below show that the child got as far as
  // it should.
  int status = 0;
  ::waitpid(pid, &status, 0);
  const fs::path folder = v1->path.parent_path();
  // The new file is in place and the old one gone, while the record in `v1` still lists the old
  // files. This mismatch is what the next job has to put right.
  ASSERT_TRUE(fs::exists(folder / "new.txt"));
  ASSERT_FALSE(fs::exists(folder / "old.txt"));

  // The backend is given the state that a restarted launcher would find: the record of 1.0.0 and a
  // copy of the app in the same place.
  a.shared().manifest.with([&](Manifest& m) { m.apps["orvo"] = *v1; });
  backend::Installed copy;
  copy.origin = zelvanor_launcher_core::status::InstallOrigin::Launcher;
  copy.location = v1->path.string();
  a.shared().installed.with([&](auto& map) { map.insert_or_assign("orvo", copy); });
  a.backend->send(Command::Uninstall{"orvo"});
  ASSERT_TRUE(a.wait_finished("orvo"));
  EXPECT_EQ(outline(a.take(), "orvo").back(), "Finished Orvo was removed");
  // Removing just the files recorded for 1.0.0 would leave new.txt behind, and the folder with it.
  // It can be gone only if the cut-off update was dealt with first.
  EXPECT_FALSE(fs::exists(folder)) << "a file of the cut-off update stayed";
  // The staging folder may be missing or empty; what counts is that nothing of the interrupted
  // update is left in it.
  EXPECT_FALSE(fs::exists(paths.cache / "staging") && !fs::is_empty(paths.cache / "staging"));
}
