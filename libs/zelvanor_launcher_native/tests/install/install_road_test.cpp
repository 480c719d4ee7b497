// The install step end to end: real packages served by a loopback server, the portable road into a
// temporary folder with the job's record writer, the Windows Installer road and the downgrade
// through the msiexec and PowerShell stand-ins.
#include <filesystem>
#include <map>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <testserver/testserver.hpp>
#include <testsupport/testsupport.hpp>
#include <winroot/command_line.hpp>
#include <winroot/kit.hpp>
#include <zipfixture/zipfixture.hpp>

#include "tovik_update/registry.hpp"
#include "orvo.hpp"
#include "tovik_update/sha256.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/detect.hpp"
#include "zelvanor_launcher_native/downgrade.hpp"
#include "zelvanor_launcher_native/install.hpp"
#include "zelvanor_launcher_native/install_step.hpp"
#include "zelvanor_launcher_native/launch.hpp"
#include "zelvanor_launcher_native/manifest.hpp"
#include "zl_paths.hpp"

namespace fs = std::filesystem;
namespace install = zelvanor_launcher_native::install;
namespace detect = zelvanor_launcher_native::detect;
namespace md = install::msi_downgrade;
namespace zlog = base::log;
using install::Asset;
using install::InstallLocations;
using install::InstallOrigin;
using install::Installed;
using install::MsiScope;
using install::PackageKind;
using install::Record;
using install::Release;
using base::fail;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::protocol::JobPhase;
using zelvanor_launcher_native::manifest::Manifest;

namespace {

const fs::path FIXTURES = NATIVE_FIXTURES;
// The product codes that the 1.1.0 and 1.2.0 fixture packages register; removals and the detected
// copy are recognised by them.
constexpr const char* ORVO_1_1 = "{5C1A8E02-6B3F-4D97-A2E1-0F7B9C4D6A13}";
constexpr const char* ORVO_1_2 = "{9E4B7D20-3A61-4F8C-B5D2-7C0E1A9F3B46}";

// Snapshot of a folder for before-and-after comparisons. The result is sorted because directory
// order isn't fixed. A missing folder gives an empty list, and empty folders don't show, so an
// empty result means no files rather than no folder.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Releases on a loopback server: each file under
// "/quenz/zelvanor/releases/download/{tag}/{name}", with the tag's "SHA256SUMS.txt" beside it.
class Releases {
 public:
  // The handler captures `this` and runs for requests made while a test is under way, so it takes
  // the same lock as `publish`.
  Releases()
      : server_([this](const testserver::Request& r) {
          std::lock_guard lock(mutex_);
          const auto it = files_.find(r.path());
          // A name that was not published answers 404, so a wrong address shows up as a failed
          // download.
          if (it == files_.end()) return testserver::Reply::text(404, "not found");
          return testserver::serve_range(r, it->second);
        }) {}

  // The release with its file and checksum list; `listed_digest` replaces the file's own digest.
  Release publish(const std::string& tag, const std::string& name, const std::string& bytes,
                  std::optional<std::string> listed_digest = std::nullopt) {
    const std::string base = "/quenz/zelvanor/releases/download/" + tag + "/";
    std::lock_guard lock(mutex_);
    files_[base + name] = bytes;
    // One line in the usual checksum format: digest, two spaces, name. Publishing again under the
    // same tag replaces this list, so a tag can hold one package with a valid checksum.
    files_[base + "SHA256SUMS.txt"] = listed_digest.value_or(tovik_update::sha256::hex(bytes)) + "  " + name + "\n";
    Release r;
    r.tag = tag;
    // A tag that isn't a version, such as "latest", leaves the release without one; the version
    // rules have a case for that.
    r.version = zelvanor_launcher_core::version::parse(tag);
    // The tests rely on this order: assets[0] is the package and the last entry is the checksum
    // list.
    r.assets = {Asset{name, bytes.size(), server_.url(base + name), std::nullopt},
                Asset{"SHA256SUMS.txt", 0, server_.url(base + "SHA256SUMS.txt"), std::nullopt}};
    return r;
  }
  // Compared before and after a call to show that a refusal came before any download.
  std::size_t requests() const { return server_.request_count(); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  // Declared last so that it starts after the lock and the map exist and stops before they are
  // destroyed; its handler uses both.
  testserver::Server server_;
};

std::string portable_zip(const std::string& exe_fixture) {
  return zipfixture::build({zipfixture::Entry::file("orvo.exe", testsupport::read_file(FIXTURES / exe_fixture), true),
                            zipfixture::Entry::file("README.txt", "Orvo, the word processor\n"),
                            zipfixture::Entry::file("lib/dictionaries/en.dic", std::string(4000, 'w'), true)});
}

// One job: its folders, its context and the record writer of "installed.json".
struct Job {
  // Comes first because `paths` is built from it and `context` from `paths`; members are
  // initialised in the order they are declared.
  testsupport::TempDir dir;
  zelvanor_launcher_native::paths::Paths paths = zelvanor_launcher_native::paths::Paths::under(dir / "profile");
  Manifest manifest;
  std::vector<JobPhase> phases;
  std::vector<fs::path> staged_at_commit;  // the staging folders there when the record was stored
  InstallLocations locations;  // the chosen folders, checked by `install` as the job does
  // The progress callback writes to this object's `phases` through `this`, so a Job must stay
  // where it was created while its context is in use.
  install::InstallContext context{false,
                                  std::nullopt,
                                  {},
                                  zelvanor_launcher_native::http::Http({}),
                                  paths,
                                  std::make_shared<zelvanor_launcher_native::http::Stop>(),
                                  [this](const JobPhase& p) { phases.push_back(p); },
                                  {},
                                  false};

  // The install as the job runs it: save a copy of the manifest with the placed record and keep it
  // only when the save worked, then commit; a failed save undoes the install.
  base::Result<std::optional<Record>> install(const Release& release, const Asset& asset,
                                                                PackageKind kind,
                                                                const std::optional<Installed>& installed,
                                                                const std::optional<Record>& record) {
    // The folder as the job checks it, once, before the install.
    ZL_TRY(context.folder, install::destination(orvo(), kind, installed, record, locations));
    // A failure returns here, before `stores` is raised or the manifest touched. On success
    // `placed` still holds the way back, and it must end in either `undo` or `commit`.
    ZL_TRY(zelvanor_launcher_native::Placed placed, install::install_at(orvo(), release, asset, kind, installed, record, context));
    std::optional<Record> placed_record = placed.record();
    // The Windows Installer road gives no record, because the registration speaks for the copy;
    // then nothing is saved and only the commit is left.
    if (placed_record) {
      ++stores;
      // The staging folders themselves: the new files have been moved out of them by now.
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(paths.cache / "staging", ec)) {
        staged_at_commit.push_back(entry.path());
      }
      // Works on a copy so that a failed save leaves the manifest in memory as it was, in step
      // with the one on disk.
      Manifest next = manifest;
      next.apps.insert_or_assign(std::string(orvo().id), *placed_record);
      if (auto saved = next.save(paths.manifest()); !saved) {
        // `undo` takes the save error and returns the error to report, so the caller learns why
        // the save failed.
        return tl::unexpected(std::move(placed).undo(std::move(saved.error())));
      }
      manifest = std::move(next);
    }
    // Comes after the save: once committed there is no way back, and a record that failed to save
    // would leave installed files that no manifest lists.
    std::move(placed).commit();
    return placed_record;
  }
  // Counts attempts to store a record, raised before the save, so 0 proves that the install never
  // got that far.
  int stores = 0;
  fs::path downloads() const { return paths.cache / "downloads"; }
};

}  // namespace

// The full portable round trip: fetch, check, unpack, record, then uninstall by that record.
TEST(PortableRoad, InstallsRecordsAndRemovesExactlyItsFiles) {
  winroot::Kit kit;  // the task list says Orvo isn't running
  Releases releases;
  const std::string zip = portable_zip("orvo-1.2.0.exe");
  const Release release = releases.publish("1.2.0", "orvo-1.2.0-windows-x64-portable.zip", zip);
  Job job;
  fs::create_directories(job.dir / "Apps");
  // The chosen root is the parent; the program gets its own "orvo" folder below it.
  job.locations.root = (job.dir / "Apps").string();

  auto result = job.install(release, release.assets[0], PackageKind::PortableZip, std::nullopt, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(*result);
  const Record& record = **result;
  // Resolved because the record holds the real path, and the temporary folder itself may be
  // reached through a link.
  const fs::path folder = fs::canonical(job.dir / "Apps") / "orvo";
  EXPECT_EQ(record.path, folder / "orvo.exe");
  EXPECT_EQ(record.version, "1.2.0");
  // The list is compared in order: the files stand as they do in the archive, not sorted.
  EXPECT_EQ(record.files, (std::vector<fs::path>{folder / "orvo.exe", folder / "README.txt",
                                                  folder / "lib" / "dictionaries" / "en.dic"}));
  // The record was stored while the new files still had their staging folder (before the commit).
  EXPECT_FALSE(job.staged_at_commit.empty());
  // Read back from disk, so this covers the saved file and not only the copy in memory.
  EXPECT_EQ(Manifest::load(job.paths.manifest()).apps.at("orvo"), record);
  EXPECT_EQ(testsupport::read_file(folder / "orvo.exe"), testsupport::read_file(FIXTURES / "orvo-1.2.0.exe"));
  EXPECT_EQ(files_under(job.downloads()), std::vector<fs::path>{});  // the package is gone
  EXPECT_EQ(files_under(job.paths.cache / "staging"), std::vector<fs::path>{});
  // Downloading may be reported many times, so only the first phase and the last two are fixed:
  // the digest is checked before anything is installed.
  ASSERT_GE(job.phases.size(), 3u);
  EXPECT_TRUE(job.phases.front().is<JobPhase::Downloading>());
  EXPECT_EQ(job.phases[job.phases.size() - 2], JobPhase{JobPhase::Verifying{}});
  EXPECT_EQ(job.phases.back(), JobPhase{JobPhase::Installing{}});

  // Uninstall removes what the record lists and nothing the user put there.
  const fs::path notes = folder / "lib" / "my-notes.txt";
  testsupport::write_file(notes, "mine");
  // Built by hand as detection would describe it: a copy the launcher placed, at the executable
  // named in the record.
  Installed copy;
  copy.location = record.path.string();
  copy.origin = InstallOrigin::Launcher;
  ASSERT_TRUE(install::uninstall(orvo(), copy, record, *job.context.stop, {}, job.paths,
                                [](std::string_view) -> base::Status { return {}; }));
  // The user's note sits in a folder the install created, so that folder has to survive although
  // the recorded files in and below it are gone.
  EXPECT_EQ(files_under(job.dir / "Apps"), std::vector<fs::path>{notes});
}

// The checksum matches here, since it is taken from the archive as published. Only the version of
// the unpacked executable gives the mix-up away, so this error comes after the files have been
// checked and has to be rolled back.
TEST(PortableRoad, AnExecutableOfAnotherVersionIsRolledBack) {
  winroot::Kit kit;
  Releases releases;
  const Release release =
      releases.publish("1.2.0", "orvo-1.2.0-windows-x64-portable.zip", portable_zip("orvo-1.1.0.exe"));
  Job job;
  auto result = job.install(release, release.assets[0], PackageKind::PortableZip, std::nullopt, std::nullopt);
  EXPECT_EQ(result.error().text(), "The portable executable does not match the selected version. The installation was rolled back.");
  EXPECT_EQ(job.stores, 0);
  // No root was chosen, so the program would have gone under the data folder; an empty list there
  // shows that the rollback took it away again.
  EXPECT_EQ(files_under(job.paths.data), std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(job.paths.manifest()));
  // A failed install keeps its package for the next try.
  EXPECT_EQ(files_under(job.downloads()), std::vector<fs::path>{job.downloads() / release.assets[0].name});
}

// Each refusal is checked against three things that must stay as they are: the copy already
// installed, a foreign folder outside the profile, and the downloads folder when no record is
// involved.
TEST(PortableRoad, BadInputChangesNothing) {
  winroot::Kit kit;
  Releases releases;
  const std::string zip = portable_zip("orvo-1.2.0.exe");
  const Release good = releases.publish("1.2.0", "orvo-1.2.0-windows-x64-portable.zip", zip);
  // The list carries the digest of other bytes, so the download arrives complete and then fails
  // its check.
  const Release tampered = releases.publish("1.2.1", "orvo-1.2.1-windows-x64-portable.zip", zip, tovik_update::sha256::hex("other"));
  Release no_sums = good;
  // Drops the checksum list from the release only; the server still has it, so the refusal is
  // decided from the asset list.
  no_sums.assets.pop_back();
  // Version and file name agree with each other on 1.3.0, but the address still has the 1.2.0 tag
  // in it, which is the one sign that the package belongs to another release.
  Release other_tag = good;
  other_tag.tag = "1.3.0";
  other_tag.version = zelvanor_launcher_core::version::parse("1.3.0");
  other_tag.assets[0].name = "orvo-1.3.0-windows-x64-portable.zip";
  other_tag.assets[0].url = other_tag.assets[0].url;  // still under 1.2.0/

  testsupport::TempDir outside;
  // Stands for a program the launcher doesn't own; a record or link that leads here must not get
  // it replaced or deleted.
  const fs::path elsewhere = outside.write("elsewhere/orvo/orvo.exe", "MZ someone else's");
  struct Case {
    std::string name;
    Release release;
    std::optional<Record> record;
    std::optional<std::string> folder;
    std::string expected;
  };
  Job job;
  // The default place when no root is chosen, so the cases without a folder aim at a copy that is
  // already there.
  const fs::path owned = job.paths.data / "apps" / "orvo";
  fs::create_directories(owned);
  testsupport::write_file(owned / "orvo.exe", "MZ old");
  fs::create_directories(job.dir / "links");
  // The link ends in "orvo" like a genuine install folder, so the name alone looks right and only
  // resolving the path shows that it leads outside.
  fs::create_symlink(outside / "elsewhere" / "orvo", job.dir / "links" / "orvo");
  // The first record has a valid executable and one stray entry in its file list, so the check has
  // to look at the list as well as the main path. "~" is not expanded: the text is taken as it
  // stands and refused because it isn't absolute.
  const std::vector<Case> cases = {
      {"record outside its folder", good,
       Record{"1.1.0", PackageKind::PortableZip, owned / "orvo.exe", 1, {owned / "orvo.exe", elsewhere}, false}, {},
       "An installation record points outside its folder."},
      {"record through a link", good,
       Record{"1.1.0", PackageKind::PortableZip, job.dir / "links" / "orvo" / "orvo.exe", 1,
              {job.dir / "links" / "orvo" / "orvo.exe"}, false},
       {},
       "The recorded portable folder resolves through a changed alias. Reinstall it to choose a safe location."},
      {"asset from another tag", other_tag, {}, {}, "Orvo's download does not match the advertised version 1.3.0."},
      {"no checksum", no_sums, {}, {},
       "the release publishes no checksum for orvo-1.2.0-windows-x64-portable.zip, so it can't be verified and "
       "wasn't installed. Try again later, or report it on GitHub."},
      {"folder with ~", good, {}, "~\\Apps", "couldn't use install folder ~\\Apps: choose an absolute path"},
      {"folder with a control character", good, {}, (job.dir / "A\tpps").string(),
       "couldn't use install folder " + (job.dir / "A\tpps").string() + ": the path contains invalid characters"},
  };
  const auto before_data = files_under(job.paths.data);
  const auto before_outside = files_under(outside.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in each round, also to nothing, so that a folder from one case can't carry over into the
    // next.
    job.locations.root = c.folder;
    auto result = job.install(c.release, c.release.assets[0], PackageKind::PortableZip, std::nullopt, c.record);
    EXPECT_EQ(result.error().text(), c.expected);
    EXPECT_EQ(files_under(job.paths.data), before_data);
    EXPECT_EQ(files_under(outside.path()), before_outside);
    EXPECT_EQ(testsupport::read_file(owned / "orvo.exe"), "MZ old");
    // With a record the test leaves open whether the package was fetched before the refusal;
    // without one, nothing may have been downloaded.
    if (!c.record) {  // refused before downloading
      EXPECT_EQ(files_under(job.downloads()), std::vector<fs::path>{});
    }
    // Clears what a case with a record may have left, so the check for an empty folder holds for
    // the cases after it.
    fs::remove_all(job.downloads());
  }

  // A package that fails its digest is never placed.
  job.locations.root.reset();
  auto result = job.install(tampered, tampered.assets[0], PackageKind::PortableZip, std::nullopt, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(files_under(job.paths.data), before_data);
  // A package with the wrong digest is deleted, unlike one whose install failed later, which is
  // kept. Keeping it would leave bad bytes for the next try.
  EXPECT_FALSE(fs::exists(job.downloads() / tampered.assets[0].name));
  EXPECT_FALSE(fs::exists(job.paths.manifest()));
}

// A running program and an unclear registration are both found without the network, so they must
// be reported before the user waits for a download.
TEST(InstallStep, ChecksBeforeAnythingIsFetched) {
  winroot::Kit kit;
  // One row in the CSV form of the Windows task list, which makes orvo.exe count as running.
  kit.set_tasks("\"orvo.exe\",\"4242\",\"Console\",\"1\",\"10,000 K\"\n");
  Releases releases;
  const Release release = releases.publish("2.0.0", "orvo-2.0.0-windows-x64.msi", "msi bytes");
  const auto copy = [](InstallOrigin origin, std::string location, std::optional<std::string> v,
                       std::optional<std::string> code = std::nullopt) {
    Installed i;
    i.origin = origin;
    i.location = std::move(location);
    if (v) i.version = zelvanor_launcher_core::version::parse(*v);
    i.package_id = std::move(code);
    return i;
  };
  struct Case {
    std::string name;
    const Release* release;
    PackageKind kind;
    std::optional<Installed> installed;
    std::string expected;
  };
  // The second copy is o.exe, which isn't in the task list, so it gets past the running check. Its
  // id lacks the braces of a product code, and without a code the scope can't be looked up.
  const std::vector<Case> cases = {
      {"running", &release, PackageKind::Msi, copy(InstallOrigin::WindowsInstaller, "C:\\Orvo\\orvo.exe", "1.0.0"),
       "Orvo is running. Quit it, then try again."},
      {"registration without a product code", &release, PackageKind::Msi,
       copy(InstallOrigin::WindowsInstaller, "C:\\Orvo\\o.exe", "1.0.0", "8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58"),
       std::string(install::SCOPE_UNKNOWN)},
  };
  Job job;
  const std::size_t before = releases.requests();
  for (const auto& c : cases) {
    // Calls `install_at` directly, without the folder check and record writer of Job, because
    // neither refusal gets as far as placing files.
    auto r = install::install_at(orvo(), *c.release, c.release->assets[0], c.kind, c.installed, std::nullopt,
                                 job.context);
    EXPECT_EQ(r.error().text(), c.expected) << c.name;
  }
  // No request at all, not even for the checksum list, and no progress was reported either.
  EXPECT_EQ(releases.requests(), before);
  EXPECT_TRUE(job.phases.empty());

  // A kind this system doesn't install fails after its download.
  auto r = install::install_at(orvo(), release, release.assets[0], PackageKind::Dmg,
                               copy(InstallOrigin::ApplicationsFolder, "/Applications/Orvo.app", "2.0.0+build5"),
                               std::nullopt, job.context);
  EXPECT_EQ(r.error().text(), "Disk image (.dmg) isn't supported on this system");
  EXPECT_TRUE(fs::exists(job.downloads() / release.assets[0].name));
}

TEST(InstallStep, TheVersionRulesDecideHowACopyIsReplaced) {
  const auto copy = [](InstallOrigin origin, std::string v) {
    Installed i;
    i.origin = origin;
    i.location = "C:\\Orvo\\orvo.exe";
    i.version = zelvanor_launcher_core::version::parse(v);
    return i;
  };
  const auto release = [](std::string tag) {
    Release r;
    r.tag = tag;
    r.version = zelvanor_launcher_core::version::parse(tag);
    return r;
  };
  // Matches the AppImage case below: a copy of launcher origin can go back only where a record of
  // the same kind exists.
  const Record appimage{"3.0.0", PackageKind::AppImage, "/opt/orvo/Orvo.AppImage", 1, {}, false};
  const std::string newer = "Cannot update Orvo to 2.0.0-beta.1: installed version 2.0.0 is newer";
  const std::string no_way_back = "Going back to an older version of Orvo isn't available for this kind of install yet.";
  using Going = install::Going;
  struct Case {
    std::string name;
    Release release;
    PackageKind kind;
    std::optional<Installed> installed;
    std::optional<Record> record;
    // True when the older version was asked for. Without it an older release is refused; with it
    // the outcome depends on the kind of install.
    bool chosen;
    // Holds either the direction or the error, so a case fixes the wording of a refusal as well.
    base::Result<Going> expected;
  };
  // Versions compare as semantic versions: 2.0.0-beta.1 is older than 2.0.0, and 2.0.0+build5 is
  // equal to it. "latest" can't be compared, so it goes forward. Going back over a registration
  // needs the current package at hand to restore it, hence BackWithPutBack; the AppImage and the
  // Applications folder go plain Back, and a portable copy can't go back.
  const std::vector<Case> cases = {
      {"nothing installed", release("2.0.0"), PackageKind::Msi, std::nullopt, std::nullopt, false, Going::Forward},
      {"an update", release("2.0.0"), PackageKind::Msi, copy(InstallOrigin::WindowsInstaller, "1.0.0"), std::nullopt,
       false, Going::Forward},
      {"newer installed", release("2.0.0-beta.1"), PackageKind::Msi, copy(InstallOrigin::WindowsInstaller, "2.0.0"),
       std::nullopt, false, fail(newer)},
      {"build metadata doesn't count", release("2.0.0"), PackageKind::Dmg,
       copy(InstallOrigin::ApplicationsFolder, "2.0.0+build5"), std::nullopt, false, Going::Forward},
      {"a release without a version", release("latest"), PackageKind::Msi,
       copy(InstallOrigin::WindowsInstaller, "2.0.0"), std::nullopt, false, Going::Forward},
      {"back over a registration", release("1.0.0"), PackageKind::Msi, copy(InstallOrigin::WindowsInstaller, "2.0.0"),
       std::nullopt, true, Going::BackWithPutBack},
      {"back over a recorded AppImage", release("1.0.0"), PackageKind::AppImage,
       copy(InstallOrigin::Launcher, "3.0.0"), appimage, true, Going::Back},
      {"back in the Applications folder", release("1.0.0"), PackageKind::Dmg,
       copy(InstallOrigin::ApplicationsFolder, "3.0.0"), std::nullopt, true, Going::Back},
      {"downgrade of a portable copy", release("2.0.0"), PackageKind::PortableZip,
       copy(InstallOrigin::Launcher, "3.0.0"), std::nullopt, true, fail(no_way_back)},
      {"an installer package over a copy the launcher recorded", release("2.0.0"), PackageKind::Msi,
       copy(InstallOrigin::Launcher, "3.0.0"), std::nullopt, true, fail(no_way_back)},
      {"downgrade with nothing installed", release("2.0.0"), PackageKind::Msi, std::nullopt, std::nullopt, true,
       fail(no_way_back)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = install::version_rule(orvo(), c.release, c.kind, c.installed, c.record, c.chosen);
    // The error text is read only when there is one; calling error() on a success would be
    // invalid.
    EXPECT_EQ(got, c.expected) << (got ? "" : got.error().text());
  }
}

// ---- the Windows Installer road ----

class MsiInstallRoad : public testing::Test {
 protected:
  void SetUp() override {
    tovik_update::registry::set_location(std::nullopt);  // the kit's store, shared with the stand-ins
    folders_ = kit_.use_program_folders();
    // Both versions are published under their own tags, so each keeps its own checksum list and a
    // test can move between them in either direction.
    for (const char* v : {"1.1.0", "1.2.0"}) {
      const std::string name = std::string("orvo-") + v + "-windows-x64.msi";
      releases_by_version_[v] = releases_.publish(v, name, testsupport::read_file(FIXTURES / name));
    }
  }

  using Result_t = base::Result<std::optional<Record>>;
  // at() throws for a version SetUp didn't publish, which fails the test at once instead of
  // installing an empty release.
  const Release& release(const std::string& v) { return releases_by_version_.at(v); }
  // Passes no record, since a package install is known by its registration; `installed` alone
  // tells the road what it replaces.
  Result_t run(const std::string& v, const std::optional<Installed>& installed) {
    return job_.install(release(v), release(v).assets[0], PackageKind::Msi, installed, std::nullopt);
  }

  // The arguments of every msiexec call, as msiexec reads its command line.
  std::vector<std::vector<std::string>> msiexec_calls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& call : kit_.calls()) {
      // msiexec splits its command line by its own rules, so the arguments are read with those
      // rules and not as an ordinary argv. Calls add up over a test, which is why the tests mostly
      // look at the last one.
      if (call.program == "msiexec.exe") out.push_back(winroot::standin::msiexec_arguments(call.command_line));
    }
    return out;
  }
  std::optional<Installed> detected() const {
    // The map of recorded copies is empty, so whatever is found comes from the system's
    // registrations.
    return detect::detect(orvo(), std::map<std::string, detect::Recorded>{});
  }

  winroot::Kit kit_;
  winroot::Kit::ProgramFolders folders_;
  Releases releases_;
  std::map<std::string, Release> releases_by_version_;
  Job job_;
};

// Follows the scope through three states: chosen by default, kept from a per-user registration,
// and kept again when the install folder can no longer be told.
TEST_F(MsiInstallRoad, AFirstInstallIsPerMachineAndAnUpdateKeepsTheRegisteredScope) {
  auto first = run("1.1.0", std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(*first);  // no record: the registration tells from now on
  auto calls = msiexec_calls();
  ASSERT_EQ(calls.size(), 1u);
  // With nothing installed, no INSTALLFOLDER is passed and the scope argument for all users comes
  // last.
  EXPECT_EQ(calls[0].back(), "ALLUSERS=1");
  // The package is deleted after a success but the installer's log stays.
  EXPECT_EQ(files_under(job_.downloads()), (std::vector<fs::path>{job_.downloads() / "orvo-1.1.0-windows-x64.log"}));
  auto copy = detected();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->package_id, ORVO_1_1);

  // Over a per-user registration the lookup's scope is kept.
  ASSERT_TRUE(install::windows::uninstall_msi(orvo(), *job_.context.stop, {}));
  ASSERT_TRUE(install::windows::run_msi(FIXTURES / "orvo-1.1.0-windows-x64.msi", std::nullopt, MsiScope::PerUser,
                                        *job_.context.stop, {}));
  copy = detected();
  ASSERT_TRUE(copy);
  auto update = run("1.2.0", copy);
  ASSERT_TRUE(update) << update.error();
  calls = msiexec_calls();
  // The registration's own executable: its install folder is kept, the one above the program's bin\.
  EXPECT_THAT(calls.back(), ::testing::ElementsAre("/i", ::testing::EndsWith("orvo-1.2.0-windows-x64.msi"), "/passive",
                                                   "/norestart", "/l*v", ::testing::EndsWith("orvo-1.2.0-windows-x64.log"),
                                                   "INSTALLFOLDER=" + fs::path(copy->location).parent_path().parent_path().string(),
                                                   "ALLUSERS=2", "MSIINSTALLPERUSER=1"));
  EXPECT_EQ(detected()->version, zelvanor_launcher_core::version::parse("1.2.0"));

  // A location that isn't the registration's own executable leaves the folder to Windows Installer.
  auto moved = detected();
  // The same folder with the file name in capitals: it no longer equals the registered executable,
  // so no folder may be derived from it. Installing 1.2.0 over itself is allowed by the version
  // rule.
  moved->location = (fs::path(moved->location).parent_path() / "ORVO.EXE").string();
  ASSERT_TRUE(run("1.2.0", moved));
  EXPECT_THAT(msiexec_calls().back(), ::testing::Not(::testing::Contains(::testing::StartsWith("INSTALLFOLDER="))));
}

// If Windows Installer can't be asked for the scope, the uninstall entry is the second source.
// Falling back to per machine instead would put a second copy beside the per-user one.
TEST_F(MsiInstallRoad, WithoutTheLookupTheUninstallRecordDecides) {
  ASSERT_TRUE(install::windows::run_msi(FIXTURES / "orvo-1.1.0-windows-x64.msi", std::nullopt, MsiScope::PerUser,
                                        *job_.context.stop, {}));
  const auto copy = detected();
  ASSERT_TRUE(copy);
  testsupport::Env env;
  env.set("TOVIK_ACCOUNT_SID", "error:5");  // the account can't be identified
  // Starts after the setup, so only the update's messages are caught; ElementsAre then demands
  // exactly one warning and one note.
  zlog::Capture capture;
  auto update = run("1.2.0", copy);
  ASSERT_TRUE(update) << update.error();
  EXPECT_THAT(capture.messages(zlog::Level::Warn, "zelvanor_launcher_native::msi_context"),
              ::testing::ElementsAre(::testing::StartsWith(std::string("Windows Installer context lookup for ") +
                                                           ORVO_1_1 + " could not run: couldn't identify this account")));
  EXPECT_THAT(capture.messages(zlog::Level::Info, "zelvanor_launcher_native::msi_context"),
              ::testing::ElementsAre(std::string(ORVO_1_1) + ": keeping the PerUser context of its uninstall record"));
  // The per-user switch shows that the fallback reached the command line and not only the log.
  EXPECT_EQ(msiexec_calls().back().back(), "MSIINSTALLPERUSER=1");
}

TEST_F(MsiInstallRoad, BothScopesAreRefusedAndACancelKeepsThePackage) {
  kit_.msiexec_managed(true);
  const fs::path pkg = FIXTURES / "orvo-1.1.0-windows-x64.msi";
  // Each scope gets its own folder, so the two registrations stand for two real copies and neither
  // overwrites the other's files.
  ASSERT_TRUE(install::windows::run_msi(pkg, kit_.dir() / "mine", MsiScope::PerUser, *job_.context.stop, {}));
  ASSERT_TRUE(install::windows::run_msi(pkg, std::nullopt, MsiScope::PerMachine, *job_.context.stop, {}));
  // Taken after the setup, so that the next check shows the refusal cost no download: with two
  // copies registered there is no telling which one to update.
  const std::size_t fetched = releases_.requests();
  EXPECT_EQ(run("1.2.0", detected()).error().text(), std::string(install::SCOPE_BOTH));
  EXPECT_EQ(releases_.requests(), fetched);

  zlog::Capture capture;
  winroot::Answer cancel;
  // 1602 is the Windows Installer's code for a cancel by the user; the queued answer goes to the
  // next msiexec call.
  cancel.exit_code = 1602;
  kit_.queue("msiexec.exe", cancel);
  // Says that nothing is installed, so the double registration doesn't stop this run before it
  // reaches the installer.
  const auto cancelled = run("1.2.0", std::nullopt);
  EXPECT_EQ(cancelled.error().text(), "install cancelled");
  // The kind matters apart from the text, as callers can tell a cancel from a failure by it. A
  // declined permission prompt in a downgrade has the kind Cancelled instead.
  EXPECT_EQ(cancelled.error().kind(), base::ErrorKind::InstallCancelled);
  // Kept as after a failure, so a second try needn't fetch the package again.
  EXPECT_TRUE(fs::exists(job_.downloads() / "orvo-1.2.0-windows-x64.msi"));
  EXPECT_TRUE(capture.contains(zlog::Level::Info, "Orvo: installation cancelled"));
}

// Removal, install and a possible put-back share one elevated PowerShell, so the user is asked
// once and not before each step.
TEST_F(MsiInstallRoad, GoingBackPerMachineRunsOneElevatedBatch) {
  ASSERT_TRUE(run("1.2.0", std::nullopt));
  const auto copy = detected();
  ASSERT_TRUE(copy);
  // Going back needs all three: the flag that allows an older version, and the release and asset
  // of the current one, which is fetched too so that it can be restored if the older package
  // fails.
  job_.context.downgrade = true;
  job_.context.put_back = release("1.2.0");
  job_.context.put_back_asset = release("1.2.0").assets[0];
  zlog::Capture capture;
  auto back = run("1.1.0", copy);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(capture.contains(zlog::Level::Info, "Orvo: going back to 1.1.0 under one permission prompt"));

  // The batch PowerShell was handed is the batch for these packages, and what it decodes to.
  const auto downloads = fs::canonical(job_.downloads());
  // Both the install and the put-back get the folder of the current copy, so the program stays
  // where it was whichever way the batch ends.
  const std::string folder = *install::msi_folder_argument(fs::path(copy->location).parent_path().parent_path());
  const std::string expected = md::script(
      install::windows::msiexec()->string(), {std::string("/x ") + ORVO_1_2 + " /passive /norestart"},
      "/i \"" + (downloads / "orvo-1.1.0-windows-x64.msi").string() + "\" /passive /norestart /l*v \"" +
          (downloads / "orvo-1.1.0-windows-x64.log").string() + "\" " + folder + " ALLUSERS=1",
      "/i \"" + (downloads / "orvo-1.2.0-windows-x64.msi").string() + "\" /passive /norestart /l*v \"" +
          (downloads / "orvo-1.2.0-windows-x64.log").string() + "\" " + folder + " ALLUSERS=1");
  // The kit keeps the decoded batch, and comparing whole lists also shows that there was exactly
  // one.
  EXPECT_EQ(kit_.batches(), std::vector<std::string>{expected});
  std::vector<winroot::Call> powershell;
  for (const auto& call : kit_.calls()) {
    if (call.program == "powershell.exe") powershell.push_back(call);
  }
  ASSERT_EQ(powershell.size(), 1u);
  const auto ps = kit_.system_root() / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  // PowerShell splits its command line by the ordinary argv rules, unlike msiexec. The outer
  // script must arrive as a single argument, quotes and all.
  EXPECT_EQ(winroot::standin::argv_arguments(powershell[0].command_line),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command",
                                      install::msi_batch::outer_script(ps.string(), install::msi_batch::encoded(expected))}));
  // Both packages are gone after the success.
  EXPECT_FALSE(fs::exists(job_.downloads() / "orvo-1.1.0-windows-x64.msi"));
  EXPECT_FALSE(fs::exists(job_.downloads() / "orvo-1.2.0-windows-x64.msi"));
}

TEST_F(MsiInstallRoad, TheBatchExitCodeIsOneSentence) {
  // A per-machine registration has to exist, or the downgrade stops before it asks PowerShell
  // anything.
  ASSERT_TRUE(install::windows::run_msi(FIXTURES / "orvo-1.2.0-windows-x64.msi", std::nullopt, MsiScope::PerMachine,
                                        *job_.context.stop, {}));
  const std::string target_bytes = testsupport::read_file(FIXTURES / "orvo-1.1.0-windows-x64.msi");
  const std::string restore_bytes = testsupport::read_file(FIXTURES / "orvo-1.2.0-windows-x64.msi");
  // A package carries its digest because it is compared with the file again just before the batch
  // starts.
  const install::windows::Package target{FIXTURES / "orvo-1.1.0-windows-x64.msi", tovik_update::sha256::hex(target_bytes), "1.1.0"};
  const install::windows::Package restore{FIXTURES / "orvo-1.2.0-windows-x64.msi", tovik_update::sha256::hex(restore_bytes), "1.2.0"};
  const auto packed = [](int step, int first, int second) {
    return static_cast<int>(0x20000000u | (static_cast<unsigned>(step) << 24) | (static_cast<unsigned>(first) << 12) |
                            static_cast<unsigned>(second));
  };
  struct Case {
    int code;
    std::optional<std::string> expected;
    base::ErrorKind kind = base::ErrorKind::Other;
  };
  const std::string e1603 = "the Windows Installer stopped with error 1603";
  // Each step has its own sentence, built from the reason of the first code and, for steps 3 and
  // 5, of the second. In packed(3, 1602, 4095) the first reads as a cancel, while 4095 is the
  // value that codes too large for the field are cut to. 1 and -5 lack the batch marker, so the
  // text claims nothing about what is installed.
  const Case cases[] = {
      {0, std::nullopt},
      {1223, "cancelled", base::ErrorKind::Cancelled},  // the prompt was declined
      {536870913, "couldn't ask Windows for permission to go back to Orvo 1.1.0, so nothing was changed."},
      {packed(1, 1603, 0), "Orvo 1.2.0 couldn't be removed (" + e1603 + "), so nothing was changed."},
      {packed(2, 1603, 0), "Orvo 1.1.0 couldn't be installed (" + e1603 + "). Orvo 1.2.0 was put back."},
      {packed(3, 1602, 4095),
       "Orvo 1.1.0 couldn't be installed (it was cancelled), and putting 1.2.0 back failed too (the Windows Installer "
       "stopped with error 4095). Install Orvo again from the launcher."},
      {packed(4, 1618, 0),
       "Orvo 1.2.0 couldn't be fully removed (another installation is in progress. Wait for it to finish, then try "
       "again.). It was put back, so Orvo 1.2.0 is still installed."},
      {packed(5, 1303, 1603),
       "Orvo 1.2.0 couldn't be fully removed (Windows didn't allow the install (administrator permission is needed)), "
       "and putting it back failed too (" + e1603 + "). Install Orvo again from the launcher."},
      {1, "going back to Orvo 1.1.0 stopped unexpectedly (code 1). Check which version of Orvo is installed."},
      {-5, "going back to Orvo 1.1.0 stopped unexpectedly (code -5). Check which version of Orvo is installed."},
  };
  for (const auto& c : cases) {
    winroot::Answer answer;
    answer.exit_code = c.code;
    // A queued answer replaces the run: the batch is noted but not carried out, so 1.2.0 is still
    // registered for the next case, even after the code 0.
    kit_.queue("powershell.exe", answer);
    auto r = install::windows::downgrade_msi(orvo(), target, restore, std::nullopt, MsiScope::PerMachine,
                                             *job_.context.stop, {});
    if (c.expected) {
      EXPECT_EQ(r, fail(c.kind, *c.expected)) << c.code;
    } else {
      EXPECT_TRUE(r) << r.error();
    }
  }
  // One batch for each row, so each sentence came from the exit code and not from an earlier
  // check.
  EXPECT_EQ(kit_.batches().size(), std::size(cases));
}

TEST_F(MsiInstallRoad, NothingChangesBeforeThePrompt) {
  testsupport::TempDir dir;
  // A copy in a temporary folder, because the test overwrites it later and the fixtures are
  // shared.
  const fs::path pkg = dir.write("orvo-1.1.0-windows-x64.msi", testsupport::read_file(FIXTURES / "orvo-1.1.0-windows-x64.msi"));
  const fs::path restore_pkg = FIXTURES / "orvo-1.2.0-windows-x64.msi";
  const install::windows::Package restore{restore_pkg, tovik_update::sha256::hex(testsupport::read_file(restore_pkg)), "1.2.0"};
  const install::windows::Package target{pkg, tovik_update::sha256::hex(testsupport::read_file(pkg)), "1.1.0"};
  // Goes back from 1.2.0 to the given package; only the target and the scope differ between the
  // calls.
  const auto down = [&](const install::windows::Package& t, std::optional<MsiScope> scope) {
    return install::windows::downgrade_msi(orvo(), t, restore, std::nullopt, scope, *job_.context.stop, {});
  };
  // Not registered at all, then only for the account.
  EXPECT_EQ(down(target, MsiScope::PerMachine), fail("Orvo isn't registered with the Windows Installer"));
  // Registered for this account only, so a per-machine downgrade finds no product to remove and
  // names the scope in its message.
  ASSERT_TRUE(install::windows::run_msi(restore_pkg, std::nullopt, MsiScope::PerUser, *job_.context.stop, {}));
  EXPECT_EQ(down(target, MsiScope::PerMachine), fail("Orvo isn't registered with the Windows Installer for all users"));
  // A package changed after its check.
  testsupport::write_file(pkg, "not the package that was checked");
  EXPECT_EQ(down(target, MsiScope::PerMachine),
            fail(pkg.string() + " changed after it was checked, so it wasn't installed. Try again."));
  // Without a usable SystemRoot there is no PowerShell to ask.
  ASSERT_TRUE(install::windows::run_msi(restore_pkg, std::nullopt, MsiScope::PerMachine, *job_.context.stop, {}));
  // The digest of the bytes as they are now, so the package check passes and the missing
  // SystemRoot is what stops the call.
  const install::windows::Package fresh{pkg, tovik_update::sha256::hex(testsupport::read_file(pkg)), "1.1.0"};
  {
    testsupport::Env env;
    env.set("SystemRoot", std::nullopt);
    EXPECT_EQ(down(fresh, MsiScope::PerMachine), fail("SystemRoot is not set to an absolute path"));
    // A relative folder is no better than none: the PowerShell found there would depend on the
    // current directory.
    env.set("SystemRoot", "Windows");
    EXPECT_FALSE(down(fresh, MsiScope::PerMachine));
  }
  // Covers the whole test: none of the refusals above got as far as a permission prompt.
  EXPECT_TRUE(kit_.batches().empty());
}

// A per-user copy needs no administrator rights, so removal, install and put-back are separate
// msiexec calls and the launcher itself decides after each one.
TEST_F(MsiInstallRoad, GoingBackPerUserRunsEachStepDirectly) {
  const fs::path restore_pkg = FIXTURES / "orvo-1.2.0-windows-x64.msi";
  const fs::path target_pkg = FIXTURES / "orvo-1.1.0-windows-x64.msi";
  ASSERT_TRUE(install::windows::run_msi(restore_pkg, std::nullopt, MsiScope::PerUser, *job_.context.stop, {}));
  const install::windows::Package restore{restore_pkg, "", "1.2.0"};
  const install::windows::Package target{target_pkg, "", "1.1.0"};
  ASSERT_TRUE(install::windows::downgrade_msi(orvo(), target, restore, std::nullopt, MsiScope::PerUser,
                                              *job_.context.stop, {}));
  EXPECT_EQ(detected()->package_id, ORVO_1_1);
  EXPECT_TRUE(kit_.batches().empty());

  // The older package fails: the current one is put back.
  winroot::Answer ok, failed;
  failed.exit_code = 1603;
  kit_.queue("msiexec.exe", ok);      // the removal
  kit_.queue("msiexec.exe", failed);  // the older package
  const install::windows::Package current{target_pkg, "", "1.1.0"};
  // The roles are swapped because 1.1.0 is now the installed one. The 1.2.0 file is labelled
  // 1.0.9, which shows that the sentence takes its version from the Package and not from the file.
  auto r = install::windows::downgrade_msi(orvo(), install::windows::Package{restore_pkg, "", "1.0.9"}, current,
                                           std::nullopt, MsiScope::PerUser, *job_.context.stop, {});
  ASSERT_FALSE(r);
  // The path of the log stands between the two checked parts and differs from run to run, so only
  // the start and the end are compared.
  EXPECT_THAT(r.error().text(), ::testing::StartsWith("Orvo 1.0.9 couldn't be installed (the Windows Installer stopped with "
                                               "error 1603. Its log is at "));
  EXPECT_THAT(r.error().text(), ::testing::EndsWith("). Orvo 1.1.0 was put back."));
  // After the failed install the registration is 1.1.0 again, so the sentence about putting it
  // back is true.
  EXPECT_EQ(detected()->package_id, ORVO_1_1);
}
