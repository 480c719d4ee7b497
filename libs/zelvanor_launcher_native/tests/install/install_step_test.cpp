/*
 * Exercises the decisions made before a package is installed: whether an asset belongs to its
 * release, which package kinds suit a copy, which folder receives the package, and which digest a
 * download must match. Small builders supply releases, assets and installed copies, and most tests
 * then run a table of cases and compare the full answer or the exact failure text. Destinations
 * are worked out from a chosen folder, an existing copy or a registration, and the occupied check
 * is fed with that result. Downloads run against a loopback server, so the number of requests can
 * be checked as well as the stored file. Registry location and environment variables are
 * process-wide state, so the tests using them set them up before the calls that read them.
 */
#include "zelvanor_launcher_native/install_step.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <testserver/testserver.hpp>
#include <testsupport/testsupport.hpp>

#include "orvo.hpp"
#include "tovik_update/detect.hpp"
#include "tovik_update/registry.hpp"
#include "tovik_update/sha256.hpp"

namespace fs = std::filesystem;
namespace install = zelvanor_launcher_native::install;
using install::Asset;
using install::InstallOrigin;
using install::Installed;
using install::PackageKind;
using install::Record;
using install::Release;
using base::fail;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::protocol::InstallLocations;
using zelvanor_launcher_core::protocol::JobPhase;

namespace {

// The version is parsed from the tag itself, so a test can't set up a release whose tag and
// version disagree.
Release release(std::string tag, std::vector<Asset> assets = {}) {
  Release r;
  r.tag = tag;
  r.version = zelvanor_launcher_core::version::parse(tag);
  r.assets = std::move(assets);
  return r;
}

// The parameters follow how often tests need them, not the field order of Asset, where the size
// comes second. Leaving out the digest makes a download depend on a checksum list.
Asset asset(std::string name, std::string url, std::optional<std::string> sha = std::nullopt, std::uint64_t size = 0) {
  return Asset{std::move(name), size, std::move(url), std::move(sha)};
}

// Only the origin is required. The version stays unset unless given, and tests that need a package
// id or the updated_elsewhere flag set it on the returned value.
Installed installed(InstallOrigin origin, std::string location = "", std::optional<std::string> version = {}) {
  Installed i;
  i.origin = origin;
  i.location = std::move(location);
  if (version) i.version = zelvanor_launcher_core::version::parse(*version);
  return i;
}

// A context for the job under `dir`, downloading through a plain loopback client.
struct LoopbackJob {
  // Members are initialised in the order of declaration, so dir and phases have to stay above
  // context, whose initialiser reads dir.path() and whose callback writes to phases.
  testsupport::TempDir dir;
  std::vector<JobPhase> phases;
  // The phase callback captures this, so a job has to stay where it was built: a copy would still
  // report its phases into the original object.
  install::InstallContext context{false,
                                  std::nullopt,
                                  {},
                                  zelvanor_launcher_native::http::Http({}),
                                  zelvanor_launcher_native::paths::Paths::under(dir.path()),
                                  std::make_shared<zelvanor_launcher_native::http::Stop>(),
                                  [this](const JobPhase& p) { phases.push_back(p); },
                                  {},
                                  false};
};

// The folder of a successful answer.
std::optional<fs::path> ok(const base::Result<std::optional<fs::path>>& r) {
  // The streamed error() is evaluated only when the expectation fails, so it isn't read from a
  // successful result.
  EXPECT_TRUE(r) << r.error();
  // A failed result becomes a path no test expects, because returning an empty optional would look
  // the same as the valid answer "no folder".
  return r ? *r : std::optional<fs::path>{fs::path("<failed>")};
}

// Ends with the slash before the tag, so a case appends the tag, a slash and the file name.
constexpr std::string_view ORVO_URL = "https://github.com/quenz/zelvanor/releases/download/";

}  // namespace

TEST(InstallBinding, TheAssetMustNameTheReleasesVersionAndTag) {
  // An empty error means the binding is accepted; otherwise it holds the complete failure text.
  struct Case {
    const char* tag;
    const char* name;
    std::string url;
    std::optional<std::string> error;
  };
  const std::string mismatch = "Orvo's download does not match the advertised version 1.2.0.";
  // A std::string, because the rows below join it with literals using +. Within this test the name
  // hides the namespace base, which is why fail is used through the using declaration above.
  const std::string base(ORVO_URL);
  // A leading v is ignored, so v1.2.0 fits tag 1.2.0, but build metadata is not: 1.2.0+b1 is
  // refused. A link that stops after the download marker has no tag and fails, while one that ends
  // right after the tag has no file name to compare and passes. The mirror link lacks the marker,
  // so there is no tag in it to check and the asset's name alone decides.
  const Case cases[] = {
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", base + "1.2.0/orvo-1.2.0-windows-x64-portable.zip", {}},
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", base + "v1.2.0/orvo-1.2.0-windows-x64-portable.zip", {}},
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", base + "1.2.0+b1/orvo-1.2.0-windows-x64-portable.zip", mismatch},
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", base + "1.1.0/orvo-1.2.0-windows-x64-portable.zip", mismatch},
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", base, mismatch},
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", base + "1.2.0", {}},
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", "https://mirror.example/orvo-1.2.0-windows-x64-portable.zip", {}},
      {"1.2.0", "orvo-1.1.0-windows-x64-portable.zip", base + "1.2.0/orvo-1.1.0-windows-x64-portable.zip", mismatch},
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip", base + "1.2.0/orvo-1.2.0-windows-x64.msi",
       "Orvo's download URL filename does not match selected asset orvo-1.2.0-windows-x64-portable.zip."},
      // Only the text up to a second marker counts.
      {"1.2.0", "orvo-1.2.0-windows-x64-portable.zip",
       base + "1.2.0/orvo-1.2.0-windows-x64-portable.zip/releases/download/9.9.9/other.zip", {}},
      // A name outside the grammar passes the file-name check; the link still binds it.
      {"1.2.0", "Orvo Setup.zip", base + "1.2.0/Orvo%20Setup.zip",
       "Orvo's download URL filename does not match selected asset Orvo Setup.zip."},
      // Without a version only the tag counts, byte for byte.
      {"nightly", "orvo-1.0.0-windows-x64-portable.zip", base + "nightly/orvo-1.0.0-windows-x64-portable.zip", {}},
      {"nightly", "orvo-1.0.0-windows-x64-portable.zip", base + "Nightly/orvo-1.0.0-windows-x64-portable.zip",
       "Orvo's download does not match the advertised version nightly."},
  };
  for (const auto& c : cases) {
    const Release r = release(c.tag);
    const auto result = install::check_binding(orvo(), r, asset(c.name, c.url));
    if (c.error) {
      // Compares the whole result with a failure, so an unexpected success and a different wording
      // both fail here.
      EXPECT_EQ(result, fail(*c.error)) << c.url;
    } else {
      EXPECT_TRUE(result) << c.url << ": " << result.error();
    }
  }
}

TEST(InstallFolders, CustomFolderTexts) {
  testsupport::TempDir dir;
  const fs::path home = dir / "home";
  // Both folders must exist beforehand, since an absolute folder that is missing is refused, as
  // the /missing row shows.
  fs::create_directories(home / "apps");
  struct Case {
    std::string text;
    PackageKind kind;
    bool sandbox;
    bool has_home;
    std::string expected;  // the folder, or the failure text
    bool ok;
  };
  const std::string root = dir.path().string();
  // The literals are split after \x01 and \x85 because a hex escape takes in all the hex digits
  // that follow, and b is one: "\x01b" would be the single character 0x1B. None of the folders
  // with bad characters exist, yet the expected text names the characters, so that check has to
  // come before the one for existence. The last row repeats the first with the sandbox flag set,
  // which alone turns success into refusal.
  const Case cases[] = {
      {root, PackageKind::PortableZip, false, true, root, true},
      {"~", PackageKind::Msi, false, true, home.string(), true},
      {"~/apps", PackageKind::Dmg, false, true, (home / "apps").string(), true},
      {"~", PackageKind::Msi, false, false, "no home folder", false},
      {"~\\apps", PackageKind::Msi, false, true, "couldn't use install folder ~\\apps: choose an absolute path", false},
      {"apps", PackageKind::AppImage, false, true, "couldn't use install folder apps: choose an absolute path", false},
      {root + "/a\"b", PackageKind::Msi, false, true,
       "couldn't use install folder " + root + "/a\"b: the path contains invalid characters", false},
      {root + "/a\x01" "b", PackageKind::Msi, false, true,
       "couldn't use install folder " + root + "/a\x01" "b: the path contains invalid characters", false},
      {root + "/a\xc2\x85" "b", PackageKind::Msi, false, true,
       "couldn't use install folder " + root + "/a\xc2\x85" "b: the path contains invalid characters", false},
      {root + "/missing", PackageKind::Msi, false, true,
       "couldn't use install folder " + root +
           "/missing: the folder is unavailable. Create it or reconnect its drive first",
       false},
      {root, PackageKind::Deb, false, true, "custom install folders aren't supported on this system", false},
      {root, PackageKind::PortableZip, true, true, "custom install folders aren't supported on this system", false},
  };
  for (const auto& c : cases) {
    auto r = install::checked_folder(c.text, c.kind, c.sandbox,
                                     c.has_home ? std::optional<fs::path>(home) : std::nullopt);
    if (c.ok) {
      // ASSERT leaves the test on failure, so the dereference below is reached only with a value.
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, fs::path(c.expected)) << c.text;
    } else {
      EXPECT_EQ(r, fail(c.expected)) << c.text;
    }
  }
}

// Order matters here: the folder is first checked to be empty, and only later are the link and the
// Orvo folder created that make places count as occupied.
TEST(InstallFolders, DestinationAndOccupiedPlaces) {
  testsupport::TempDir dir;
  const auto paths = zelvanor_launcher_native::paths::Paths::under(dir / "profile");
  InstallLocations chosen;
  chosen.per_app["orvo"] = dir.path().string();
  chosen.root = "/nowhere";  // the app's own entry comes first

  // A first install: Windows Installer into its own folder, portable into the folder itself after
  // a write test that leaves nothing behind.
  EXPECT_EQ(ok(install::destination(orvo(), PackageKind::Msi, {}, {}, chosen)), std::optional<fs::path>(dir / "Orvo"));
  EXPECT_EQ(ok(install::destination(orvo(), PackageKind::PortableZip, {}, {}, chosen)), std::optional<fs::path>(dir.path()));
  // A leftover probe file would be counted here. So would an Orvo folder, so this also shows that
  // working out the Windows Installer destination doesn't create it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
  EXPECT_EQ(ok(install::destination(orvo(), PackageKind::PortableZip, {}, {}, {})), std::optional<fs::path>());
  InstallLocations proc;
  // /proc is an absolute, existing folder that refuses new files even to root, so it gets past the
  // text checks and fails at the write test.
  proc.root = "/proc";
  auto untestable = install::destination(orvo(), PackageKind::PortableZip, {}, {}, proc);
  ASSERT_FALSE(untestable);
  // Only the start is compared because the rest depends on the reason for the failed write.
  EXPECT_THAT(untestable.error().text(), ::testing::StartsWith("couldn't use install folder /proc: "));

  // Over an installed copy the folder comes from the copy, or from nowhere.
  const Record portable{"1.0.0", PackageKind::PortableZip, dir / "apps" / "orvo" / "orvo.exe", 1, {}, false};
  // The record alone marks this as an update, so the chosen folder is ignored and no folder is
  // returned.
  EXPECT_EQ(ok(install::destination(orvo(), PackageKind::PortableZip, {}, portable, chosen)), std::optional<fs::path>());
  EXPECT_EQ(ok(install::destination(orvo(), PackageKind::Msi, installed(InstallOrigin::WindowsInstaller, "/opt/Orvo/orvo.exe"),
                                 {}, chosen)),
            std::optional<fs::path>("/opt/Orvo"));
  // A bare relative location has no usable parent folder, so the answer is empty rather than the
  // chosen folder.
  EXPECT_EQ(ok(install::destination(orvo(), PackageKind::Msi, installed(InstallOrigin::WindowsInstaller, "Orvo"), {}, chosen)),
            std::optional<fs::path>());
  EXPECT_EQ(ok(install::destination(orvo(), PackageKind::PortableZip, installed(InstallOrigin::Launcher, "/x/orvo.exe"), {},
                                 chosen)),
            std::optional<fs::path>());

  // What a first install into its destination would take over: anything at the place, a dangling
  // link included.
  const auto occupied = [&](PackageKind kind, const std::optional<Installed>& copy, const InstallLocations& locations) {
    // Feeds the computed destination into the occupied check with the same kind and copy and no
    // record, so both calls see the same situation.
    return install::occupied(orvo(), kind, copy, {}, ok(install::destination(orvo(), kind, copy, {}, locations)), paths);
  };
  EXPECT_EQ(occupied(PackageKind::PortableZip, {}, {}), std::optional<fs::path>());
  fs::create_directories(paths.data / "apps");
  // The link's target doesn't exist. A check that follows links, as fs::exists does, would report
  // the place as free.
  fs::create_symlink(dir / "gone", paths.data / "apps" / "orvo");
  EXPECT_EQ(occupied(PackageKind::PortableZip, {}, {}), std::optional<fs::path>(paths.data / "apps" / "orvo"));
  fs::create_directories(dir / "Orvo");
  EXPECT_EQ(occupied(PackageKind::Msi, {}, chosen), std::optional<fs::path>(dir / "Orvo"));
  // The Orvo folder still exists from the step above, but with an installed copy this is an
  // update, and its own folder doesn't count as taken over.
  EXPECT_EQ(occupied(PackageKind::Msi, installed(InstallOrigin::WindowsInstaller), chosen), std::optional<fs::path>());
  // Without a chosen folder there is no destination for this kind, hence no place to test.
  EXPECT_EQ(occupied(PackageKind::Msi, {}, {}), std::optional<fs::path>());
}

// An update over a Windows Installer copy goes into the folder its registration names when that
// folder holds the executable, so a package with its program in bin\ stays in one folder.
TEST(InstallFolders, UpdateFolderOverARegisteredCopy) {
  namespace registry = tovik_update::registry;
  // CODE is the package id given to every copy below. A registration stored under OTHER must
  // therefore not lend its folder, even when that folder holds the executable.
  constexpr const char* CODE = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}";
  constexpr const char* OTHER = "{3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05}";
  struct Case {
    const char* name;
    const char* registered_code;
    // Absent and empty differ: nullopt writes no value at all, "" writes an empty one. Both fall
    // back to the folder of the executable.
    std::optional<std::string> install_location;
    std::string exe;
    std::string expected;
  };
  // Containment goes by path parts, not by text: /apps/Orv is a textual prefix of /apps/Orvo/bin
  // but not a parent of it. Likewise /apps/Orvo/../Elsewhere starts with the registered folder yet
  // leads to /apps/Elsewhere, so the executable's own parent is returned, with the dots kept. In
  // the second row the trailing slash has to be dropped, since fs::path treats /apps/Orvo/ and
  // /apps/Orvo as different.
  const std::vector<Case> cases = {
      {"flat package", CODE, "/apps/Orvo", "/apps/Orvo/orvo.exe", "/apps/Orvo"},
      {"program in bin", CODE, "/apps/Orvo/", "/apps/Orvo/bin/orvo.exe", "/apps/Orvo"},
      {"no InstallLocation", CODE, std::nullopt, "/apps/Orvo/bin/orvo.exe", "/apps/Orvo/bin"},
      {"empty InstallLocation", CODE, "", "/apps/Orvo/bin/orvo.exe", "/apps/Orvo/bin"},
      {"folder without the executable", CODE, "/other/Orvo", "/apps/Orvo/bin/orvo.exe", "/apps/Orvo/bin"},
      {"a longer name is no subfolder", CODE, "/apps/Orv", "/apps/Orvo/bin/orvo.exe", "/apps/Orvo/bin"},
      {"relative InstallLocation", CODE, "apps/Orvo", "/apps/Orvo/bin/orvo.exe", "/apps/Orvo/bin"},
      {"climbing out of the folder", CODE, "/apps/Orvo", "/apps/Orvo/../Elsewhere/orvo.exe", "/apps/Orvo/../Elsewhere"},
      {"another registration's folder", OTHER, "/apps/Orvo", "/apps/Orvo/bin/orvo.exe", "/apps/Orvo/bin"},
      {"a drive's root is no app's folder", CODE, "/", "/Orvo/bin/orvo.exe", "/Orvo/bin"},
  };
  for (const Case& c : cases) {
    // A new folder and registry file for each row, so a value written by one row, such as
    // InstallLocation, can't affect the next.
    testsupport::TempDir dir;
    registry::set_location(dir / "registry.json");
    const std::string key = std::string(tovik_update::detect::UNINSTALL_KEY) + "\\" + c.registered_code;
    ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "DisplayName", registry::sz("Orvo")));
    ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "Publisher", registry::sz("Zelvanor")));
    if (c.install_location) {
      ASSERT_TRUE(registry::write(registry::Root::CurrentUser, key, "InstallLocation", registry::sz(*c.install_location)));
    }
    Installed copy = installed(InstallOrigin::WindowsInstaller, c.exe, "1.0.0");
    // Links the copy to its registration; the key written above ends in the row's code, and the
    // two agree except in the OTHER row.
    copy.package_id = CODE;
    EXPECT_EQ(ok(install::destination(orvo(), PackageKind::Msi, copy, {}, {})), std::optional<fs::path>(c.expected)) << c.name;
    // Done before dir goes out of scope, so the registry doesn't keep pointing at a file in this
    // row's folder.
    registry::set_location(std::nullopt);
  }
}

TEST(InstallKinds, ChoiceAndDefaults) {
  using K = PackageKind;
  // The two records differ only in kind, so a different answer for them can come only from that.
  const Record msi{"1", K::Msi, "p", 0, {}, false};
  const Record zip{"1", K::PortableZip, "p", 0, {}, false};
  Installed flatpak = installed(InstallOrigin::Flatpak);
  flatpak.updated_elsewhere = true;
  Installed arch_own = installed(InstallOrigin::ArchPackage);
  // The id is what separates this copy from the plain ArchPackage row: with the app's own bundle
  // id it gets the full list of kinds, without it none.
  arch_own.package_id = orvo().effective_bundle_id();
  struct Case {
    std::optional<Installed> copy;
    std::optional<Record> record;
    std::vector<K> preferred;
    std::vector<K> expected;
  };
  // With no preference the order is Msi, PortableZip. Preferred kinds move to the front, those
  // outside that list are dropped, and the remainder follows: {PortableZip, Dmg, PortableZip}
  // gives {PortableZip, PortableZip, Msi}, so duplicates survive. A Windows Installer copy or a
  // record fixes the kind whatever is preferred, whereas a Launcher copy without a record still
  // follows the preference.
  const Case cases[] = {
      {{}, {}, {}, {K::Msi, K::PortableZip}},
      {{}, {}, {K::PortableZip, K::Dmg, K::PortableZip}, {K::PortableZip, K::PortableZip, K::Msi}},
      {installed(InstallOrigin::WindowsInstaller), {}, {K::PortableZip}, {K::Msi}},
      {installed(InstallOrigin::Launcher), msi, {K::PortableZip}, {K::Msi}},
      {installed(InstallOrigin::Launcher), zip, {K::Msi}, {K::PortableZip}},
      {installed(InstallOrigin::Launcher), {}, {K::PortableZip}, {K::PortableZip, K::Msi}},
      {flatpak, {}, {}, {}},
      {installed(InstallOrigin::ArchPackage), {}, {}, {}},
      {arch_own, {}, {}, {K::Msi, K::PortableZip}},
  };
  for (const auto& c : cases) EXPECT_EQ(install::choose_kinds(orvo(), c.copy, c.record, c.preferred), c.expected);

  testsupport::Env env;
  const auto paths = zelvanor_launcher_native::paths::Paths::under("/data");
  // With the x86 variable cleared, an X86 package falls back to ProgramFiles; the next step sets
  // it and the answer moves there.
  env.set("ProgramFiles", "/pf").set("ProgramFiles(x86)", std::nullopt);
  EXPECT_EQ(install::default_folder(K::Msi, zelvanor_launcher_core::platform::Arch::X86, paths),
            std::optional<fs::path>("/pf/Zelvanor"));
  env.set("ProgramFiles(x86)", "/pf86");
  EXPECT_EQ(install::default_folder(K::Msi, zelvanor_launcher_core::platform::Arch::X86, paths),
            std::optional<fs::path>("/pf86/Zelvanor"));
  // The x86 variable is still set here, so this shows that Arm64 doesn't use it.
  EXPECT_EQ(install::default_folder(K::Msi, zelvanor_launcher_core::platform::Arch::Arm64, paths),
            std::optional<fs::path>("/pf/Zelvanor"));
  EXPECT_EQ(install::default_folder(K::Msi, std::nullopt, paths), std::nullopt);
  // The first /data is the root passed to Paths::under and the second is the data folder beneath
  // it. This kind needs no architecture, unlike Msi above.
  EXPECT_EQ(install::default_folder(K::PortableZip, std::nullopt, paths), std::optional<fs::path>("/data/data/apps"));
  EXPECT_EQ(install::default_folder(K::Dmg, zelvanor_launcher_core::platform::Arch::X64, paths), std::nullopt);
  // With neither variable there is no base to build on, and the answer must be empty rather than a
  // relative Zelvanor folder.
  env.set("ProgramFiles", std::nullopt).set("ProgramFiles(x86)", std::nullopt);
  EXPECT_EQ(install::default_folder(K::Msi, zelvanor_launcher_core::platform::Arch::X64, paths), std::nullopt);
  EXPECT_EQ(install::write_test_name(42, 17), ".zelvanor-launcher-write-test-42-17");
}

TEST(InstallDownload, TheDigestComesFromTheAssetOrTheFirstChecksumList) {
  // 4 bytes plus 18 zero bytes, 22 in all. The zeros come from the counting constructor because a
  // literal converted to std::string would end at its first zero byte.
  const std::string zip = "PK\x05\x06" + std::string(18, '\0');
  const std::string name = "orvo-1.2.0-windows-x64-portable.zip";
  // The handler holds zip and name by reference, so both are declared before the server and
  // outlive it. Paths without a route of their own, such as /broken, end in the 500 reply.
  testserver::Server server([&](const testserver::Request& r) {
    if (r.path() == "/sums") return testserver::Reply::text(200, tovik_update::sha256::hex(zip) + "  " + name + "\n");
    // Lists the same file name with the digest of other content, so using this list instead of the
    // first would make the package fail verification.
    if (r.path() == "/other-sums") return testserver::Reply::text(200, tovik_update::sha256::hex("x") + "  " + name + "\n");
    if (r.path() == "/empty-sums") return testserver::Reply::text(200, "nothing here\n");
    if (r.path() == "/missing") return testserver::Reply::text(404, "");
    if (r.path() == "/" + name) return testserver::serve_range(r, zip);
    return testserver::Reply::text(500, "no");
  });
  // Carries no digest of its own, which forces the lookup in a checksum list.
  const Asset file = asset(name, server.url("/" + name), std::nullopt, zip.size());
  const Asset sums = asset("SHA256SUMS.txt", server.url("/sums"));
  LoopbackJob job;

  // Only the first checksum list counts.
  auto got = install::download({file, sums, asset("SHA256SUMS.txt", server.url("/other-sums"))}, file, job.context);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->path, job.dir / "cache" / "downloads" / name);
  EXPECT_EQ(got->digest, tovik_update::sha256::hex(zip));
  EXPECT_EQ(testsupport::read_file(got->path), zip);
  // Guards the calls to back() and front() below, which are undefined on an empty vector.
  ASSERT_FALSE(job.phases.empty());
  EXPECT_EQ(job.phases.back(), JobPhase{JobPhase::Verifying{}});
  EXPECT_TRUE(job.phases.front().is<JobPhase::Downloading>());

  const std::string none =
      "the release publishes no checksum for " + name +
      ", so it can't be verified and wasn't installed. Try again later, or report it on GitHub.";
  const std::size_t before = server.request_count();
  // A release without a list, a list that doesn't name the file and a list answered with 404 all
  // give the same message. A 500 says nothing about whether a checksum exists, so it gets a
  // different text that asks to try again.
  EXPECT_EQ(install::download({file}, file, job.context), fail(none));
  EXPECT_EQ(install::download({file, asset("SHA256SUMS.txt", server.url("/empty-sums"))}, file, job.context), fail(none));
  EXPECT_EQ(install::download({file, asset("SHA256SUMS.txt", server.url("/missing"))}, file, job.context), fail(none));
  auto unreachable = install::download({file, asset("SHA256SUMS.txt", server.url("/broken"))}, file, job.context);
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error().text(), ::testing::StartsWith("couldn't fetch the release's checksums ("));
  EXPECT_THAT(unreachable.error().text(), ::testing::EndsWith("). Try again"));
  // The first call has no list to ask for and makes no request; the other three make one each for
  // /empty-sums, /missing and /broken. A retry or a package request would push the count above 3.
  EXPECT_EQ(server.request_count(), before + 3);  // no package request without a digest

  // A package that fails its digest is not placed.
  const Asset wrong = asset(name, server.url("/" + name), tovik_update::sha256::hex("something else"), zip.size());
  // The first download left a valid file at this path, which would otherwise make the check for
  // absence below fail.
  fs::remove(job.dir / "cache" / "downloads" / name);
  EXPECT_FALSE(install::download({wrong}, wrong, job.context));
  EXPECT_FALSE(fs::exists(job.dir / "cache" / "downloads" / name));

  // Joined to the downloads folder, this name would land one level up, in cache. The URL x can't
  // be fetched, yet the failure is about the name, so the name is checked before any transfer.
  EXPECT_EQ(install::download({}, asset("../orvo.zip", "x", tovik_update::sha256::hex(zip)), job.context),
            fail("the release has an unexpected file name"));
}
