/*
 * Drives a whole self-update of a portable copy without touching a real install. A loopback server
 * delivers the zip, a list of digests decides which files count as signed, and the hand-off only
 * notes what it receives. Prepared starts out in a state where the update succeeds, so each test
 * changes what it is about and then calls run(). Success is judged by the downloaded zip, the
 * recorded hand-off and self-update.txt, and failure by the exact message and the absence of that
 * record.
 */
#include "tovik_update/update.hpp"

#include <gtest/gtest.h>

#include "testserver/testserver.hpp"
#include "launcher_app.hpp"
#include "testsupport/testsupport.hpp"
#include "tovik_update/sha256.hpp"

namespace {

namespace fs = std::filesystem;
namespace su = tovik_update::self_update;
namespace http = tovik_update::http;
using base::Status;
using zelvanor_launcher_core::platform::Platform;
using zelvanor_launcher_core::release::Asset;
using zelvanor_launcher_core::release::Release;

// The version, the platform and the portable suffix in this name all matter: the failure table
// changes them and expects a refusal.
const std::string ZIP_NAME = "zelvanor-launcher-0.15.0-windows-x64-portable.zip";
const std::string PAYLOAD = "the new launcher's zip";

// Used for the asset's published checksum and for the entry in the list of signed files.
std::string digest(std::string_view bytes) {
  tovik_update::sha256::Hasher h;
  h.update(bytes);
  return h.finish_hex();
}

// A portable copy whose files live beside it, a release served from loopback, and a hand-off
// that only records what it was given.
struct Prepared {
  // Must be the first member, because the paths below are built from it. The callbacks capture
  // `this`, so a Prepared must stay where it was created.
  testsupport::TempDir dir{"zl-prepare"};
  testserver::Server server{[this](const testserver::Request& r) { return serve(r); }};
  // Looked up on each request, so a test can replace it after the server has started.
  std::function<testserver::Reply(const testserver::Request&)> answer;
  fs::path exe = dir / "app" / "zelvanor-launcher";
  tovik_update::paths::Paths paths{dir / "app" / "ZelvanorLauncherData" / "data",
                                   dir / "app" / "ZelvanorLauncherData" / "cache"};
  su::Install install{su::Install::Portable{exe}};
  su::UpdateSetup setup;
  std::vector<std::string> phases;
  std::optional<su::Finish> handed;
  Release release;

  Prepared() {
    dir.write("app/portable.txt", "");
    dir.write("app/zelvanor-launcher", "launcher");
    // The verifier accepts files whose digest is listed here. Listing the digest of "launcher"
    // makes the running copy count as signed.
    testsupport::write_file(dir / "trusted", digest("launcher") + "\n");
    setup.running = exe;
    setup.verify = tovik_update::authenticode::listed_verifier(dir / "trusted");
    // A made-up process id and a fixed clock, so that the hand-off and the record can be compared
    // exactly.
    setup.pid = 4242;
    setup.unix_now = [] { return 1000; };
    // Checks the process id and the installed path on each call, then keeps the finish step for
    // the test to inspect.
    setup.hand_off = [this](std::string_view, const fs::path&, std::uint32_t pid, const fs::path& installed,
                            const su::Finish& finish) -> Status {
      EXPECT_EQ(pid, 4242u);
      EXPECT_EQ(installed, exe);
      handed = finish;
      return {};
    };
    release.tag = "v0.15.0";
    release.version = zelvanor_launcher_core::version::parse("0.15.0");
    // Name, size, address and checksum agree with the tag and the payload. The tag folder and the
    // file name in the address are checked against the release too.
    release.assets = {Asset{ZIP_NAME, PAYLOAD.size(), server.url("/releases/download/v0.15.0/" + ZIP_NAME), digest(PAYLOAD)}};
    answer = [](const testserver::Request& r) { return testserver::serve_range(r, PAYLOAD); };
  }
  testserver::Reply serve(const testserver::Request& r) { return answer(r); }

  // The defaults are an older built-in version and an app that is ready to be updated.
  Status run(std::optional<std::string_view> builtin = "0.14.0", su::Readiness ready = [] { return Status{}; }) {
    http::Options options;
    options.user_agent = "test";
    http::Http client(options);
    http::Stop stop;
    return su::update(APP, install, release, Platform{}, client, paths, stop,
                      [this](const su::JobPhase& p) { phases.push_back(std::to_string(p.index())); }, ready, builtin,
                      setup);
  }
};

TEST(SelfUpdatePreparation, PortableCopyDownloadsChecksAndHandsOff) {
  Prepared p;
  // The second run() is evaluated only if the first one failed, to print its error.
  ASSERT_TRUE(p.run()) << p.run().error();
  EXPECT_EQ(testsupport::read_file(p.paths.cache / "downloads" / ZIP_NAME), PAYLOAD);
  ASSERT_TRUE(p.handed);
  // The hand-off gets the downloaded zip and a separate working folder, both under the cache.
  EXPECT_EQ(*p.handed, (su::Finish{su::Finish::Portable{p.paths.cache / "downloads" / ZIP_NAME,
                                                        p.paths.cache / "launcher-update"}}));
  // The tag and the time from unix_now, each on its own line.
  EXPECT_EQ(testsupport::read_file(p.paths.data / "self-update.txt"), "v0.15.0\n1000\n");
  // Verifying (2) and Installing (4) end the phases.
  ASSERT_GE(p.phases.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(p.phases.end() - 2, p.phases.end()), (std::vector<std::string>{"2", "4"}));
}

TEST(SelfUpdatePreparation, FailureTable) {
  const std::string sums_url_404 = "/sums404";
  // Each row breaks one thing in a setup that would otherwise succeed. In the row with another
  // file, the address has the tag without its v and still gets as far as the file name check, so
  // both spellings of the tag are accepted.
  struct Case {
    std::string name;
    std::function<void(Prepared&)> arrange;
    std::string expected;
  } cases[] = {
      {"same version", [](Prepared& p) { p.release.version = zelvanor_launcher_core::version::parse("0.14.0"); },
       "Zelvanor Launcher 0.14.0 is not newer than currently running version 0.14.0"},
      {"no portable asset", [](Prepared& p) { p.release.assets[0].name = "zelvanor-launcher-0.15.0-windows-x64.msi"; },
       "Zelvanor Launcher 0.15.0 has no Portable (.zip) for Windows x64"},
      {"asset of another version", [](Prepared& p) {
         // The release is still 0.15.0, so an asset named 0.15.1 is refused.
         p.release.assets[0].name = "zelvanor-launcher-0.15.1-windows-x64-portable.zip";
       }, "Zelvanor Launcher's download does not match the advertised version 0.15.0."},
      {"url of another tag", [](Prepared& p) {
         p.release.assets[0].url = p.server.url("/releases/download/v0.16.0/" + ZIP_NAME);
       }, "Zelvanor Launcher's download does not match the advertised version 0.15.0."},
      {"url of another file", [](Prepared& p) { p.release.assets[0].url = p.server.url("/releases/download/0.15.0/other.zip"); },
       "Zelvanor Launcher's download URL filename does not match selected asset " + ZIP_NAME + "."},
      {"checksums answer 404", [](Prepared& p) {
         // Without a checksum on the asset the update turns to SHA256SUMS.txt. That answers 404,
         // and the user is told about the missing checksum instead of the HTTP error.
         p.release.assets[0].sha256.reset();
         p.release.assets.push_back(Asset{"SHA256SUMS.txt", 0, p.server.url("/sums"), std::nullopt});
         p.answer = [](const testserver::Request&) { return testserver::Reply::text(404, "no"); };
       }, "the release publishes no checksum for " + ZIP_NAME +
              ", so it can't be verified and wasn't installed. Try again later, or report it on GitHub."},
      {"running copy unsigned", [](Prepared& p) { testsupport::write_file(p.dir / "trusted", ""); },
       "this copy of Zelvanor Launcher isn't signed (the file is not on the test list of signed files), so it doesn't "
       "install updates"},
      {"not ready", [](Prepared&) {}, "busy"},
      {"hand-off fails", [](Prepared& p) {
         // The hand-off's own message reaches the caller unchanged, and no record of an update is
         // left behind.
         p.setup.hand_off = [](auto&&...) -> Status { return base::fail("couldn't schedule the update (x)"); };
       }, "couldn't schedule the update (x)"},
      {"package install", [](Prepared& p) { p.install = su::Install::Package{p.exe, zelvanor_launcher_core::platform::PackageKind::PortableZip}; },
       "this copy of Zelvanor Launcher can't update itself; download the new version instead"},
  };
  for (auto& c : cases) {
    Prepared p;
    c.arrange(p);
    // Readiness is an argument of run() and not a field of Prepared, so this row is picked out by
    // its name.
    auto r = c.name == "not ready" ? p.run("0.14.0", [] { return Status(base::fail("busy")); }) : p.run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.expected) << c.name;
    // No failure may leave a record behind or change the running executable.
    EXPECT_FALSE(fs::exists(p.paths.data / "self-update.txt")) << c.name;
    EXPECT_EQ(testsupport::read_file(p.exe), "launcher");
  }
}

TEST(SelfUpdatePreparation, NewerRule) {
  using zelvanor_launcher_core::version::parse;
  // A running rc.1 gives way to the final release with the same numbers, but dev.3 and mine do
  // not. Plain version order would put 0.14.0-rc.2 above 0.14.0-mine, yet it is refused, while
  // 0.14.1-rc.1 passes because its numbers are higher.
  EXPECT_TRUE(su::newer_than_running(*parse("0.15.0"), *parse("0.14.0")));
  EXPECT_TRUE(su::newer_than_running(*parse("0.14.0"), *parse("0.14.0-rc.1")));
  EXPECT_FALSE(su::newer_than_running(*parse("0.14.0"), *parse("0.14.0-dev.3")));
  EXPECT_FALSE(su::newer_than_running(*parse("0.14.0-rc.2"), *parse("0.14.0-mine")));
  EXPECT_TRUE(su::newer_than_running(*parse("0.14.1-rc.1"), *parse("0.14.0-mine")));
  Prepared p;
  // The update still goes through without a parsed version, as the tag, the asset name and the
  // address all say 0.15.0.
  p.release.version.reset();
  p.release.assets[0].url = p.server.url("/releases/download/v0.15.0/" + ZIP_NAME);
  EXPECT_TRUE(p.run());
  Prepared pretend;
  testsupport::Env env;
  // Takes the place of the built-in 0.14.0 that run() passes, so the offered 0.15.0 is now the
  // older one.
  env.set("ZELVANOR_LAUNCHER_PRETEND_VERSION", "0.16.0");
  auto r = pretend.run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Zelvanor Launcher 0.15.0 is not newer than currently running version 0.16.0");
}

}  // namespace
