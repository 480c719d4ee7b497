/*
 * Checks how an installed copy and the knowledge about the latest release combine into one app
 * status, and how install origins map to names and package kinds. The main test is a table of
 * input pairs with the expected status. Without an install, the answer about the release decides
 * alone; with one, the two versions are compared, and where that is not possible the status is
 * plain Installed.
 */
#include "zelvanor_launcher_core/status.hpp"

#include <gtest/gtest.h>

#include "zelvanor_launcher_core/protocol.hpp"

namespace protocol = zelvanor_launcher_core::protocol;
namespace status = zelvanor_launcher_core::status;
namespace version = zelvanor_launcher_core::version;
using status::AppStatus;
using status::KnownLatest;

namespace {

// Passing null for v gives an install whose version is unknown, which differs from nullopt,
// meaning not installed.
std::optional<status::Installed> installed(const char* v, bool elsewhere = false) {
  status::Installed i;
  i.location = "C:\\Apps\\Orvo";
  if (v) i.version = version::Version::parse_strict(v);
  i.updated_elsewhere = elsewhere;
  return i;
}

}  // namespace

TEST(Status, Table) {
  // KnownLatest::release takes the address of a version, so these locals have to outlive the table
  // below.
  const auto v120 = *version::Version::parse_strict("1.2.0");
  const auto v120b1 = *version::Version::parse_strict("1.2.0-beta.1");
  const auto v120b9 = *version::Version::parse_strict("1.2.0+build.9");
  const auto v200 = *version::Version::parse_strict("2.0.0");
  const auto v100 = *version::Version::parse_strict("1.0.0");
  // A stable 1.2.0 ranks above 1.2.0-beta.1, and build metadata does not count, so build.5 against
  // build.9 is up to date. The installable flag matters only while nothing is installed. An
  // install updated elsewhere stays Installed even with 2.0.0 against its 1.0.0.
  const struct {
    const char* what;
    std::optional<status::Installed> installed;
    KnownLatest latest;
    AppStatus expected;
  } cases[] = {
      {"nothing yet", std::nullopt, KnownLatest::unknown(), AppStatus::Checking},
      {"check failed", std::nullopt, KnownLatest::failed(), AppStatus::NotAvailableHere},
      {"no release", std::nullopt, KnownLatest::no_release(), AppStatus::ComingSoon},
      {"installable", std::nullopt, KnownLatest::release(true, &v120), AppStatus::Available},
      {"not for this host", std::nullopt, KnownLatest::release(false, &v120), AppStatus::NotAvailableHere},
      {"stable over beta", installed("1.2.0"), KnownLatest::release(true, &v120b1), AppStatus::UpToDate},
      {"beta to stable", installed("1.2.0-beta.1"), KnownLatest::release(true, &v120), AppStatus::UpdateAvailable},
      {"build ignored", installed("1.2.0+build.5"), KnownLatest::release(true, &v120b9), AppStatus::UpToDate},
      {"newer installed", installed("2.0.0"), KnownLatest::release(true, &v100), AppStatus::UpToDate},
      {"updated elsewhere", installed("1.0.0", true), KnownLatest::release(true, &v200), AppStatus::Installed},
      {"update even if not installable", installed("1.0.0"), KnownLatest::release(false, &v200),
       AppStatus::UpdateAvailable},
      {"install without version", installed(nullptr), KnownLatest::release(true, &v200), AppStatus::Installed},
      {"release without version", installed("1.0.0"), KnownLatest::release(true, nullptr), AppStatus::Installed},
      {"installed, unknown", installed("1.0.0"), KnownLatest::unknown(), AppStatus::Installed},
      {"installed, failed", installed("1.0.0"), KnownLatest::failed(), AppStatus::Installed},
      {"installed, no release", installed("1.0.0"), KnownLatest::no_release(), AppStatus::Installed},
  };
  for (const auto& c : cases) EXPECT_EQ(status::status(c.installed, c.latest), c.expected) << c.what;
}

TEST(Status, OriginNamesAndKinds) {
  EXPECT_EQ(status::origin_name(status::InstallOrigin::Launcher), "Zelvanor Launcher");
  EXPECT_EQ(status::origin_name(status::InstallOrigin::WindowsInstaller), "Windows Installer");
  EXPECT_EQ(status::origin_name(status::InstallOrigin::SystemBinary), "System binary");
  // An install made by the launcher has no single package kind to report, so the optional is
  // empty.
  EXPECT_FALSE(status::origin_kind(status::InstallOrigin::Launcher));
  EXPECT_EQ(status::origin_kind(status::InstallOrigin::ArchPackage), zelvanor_launcher_core::platform::PackageKind::ArchPkg);
  EXPECT_EQ(status::origin_kind(status::InstallOrigin::ApplicationsFolder), zelvanor_launcher_core::platform::PackageKind::Dmg);
}

