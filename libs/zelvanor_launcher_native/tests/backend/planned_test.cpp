// What an install would download and what of it lies on disk.
#include <gtest/gtest.h>

#include "orvo.hpp"
#include "fixture.hpp"

namespace fs = std::filesystem;
namespace backend = zelvanor_launcher_native::backend;
using backend::Event;
using backend::PackageKind;
using backend::Release;
using backend_fixture::Assembled;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::platform::Arch;
using zelvanor_launcher_core::platform::Os;
using zelvanor_launcher_native::manifest::Record;

namespace {

// Fixed, so that the results don't depend on the machine the tests run on.
constexpr backend::Platform WINDOWS{Os::Windows, Arch::X64};

// All assets get the same size. The default of 100 bytes is what the files on disk are measured
// against further down.
Release release_with(std::vector<std::string> names, std::uint64_t size = 100) {
  Release r;
  r.tag = "1.2.0";
  r.version = zelvanor_launcher_core::version::parse("1.2.0");
  for (auto& n : names) r.assets.push_back({std::move(n), size, "https://example.invalid/" + n, std::nullopt});
  return r;
}

}  // namespace

// A recorded copy decides the kind first, then the preferred kinds, and with neither the MSI is
// taken.
TEST(Planned, TheAssetFollowsTheCopyAndThePreferredKinds) {
  const Release both = release_with({"orvo-1.2.0-windows-x64.msi", "orvo-1.2.0-windows-x64-portable.zip"});
  backend::BackendOptions zip_first, msi_first;
  zip_first.preferred_kinds = {PackageKind::PortableZip};
  msi_first.preferred_kinds = {PackageKind::Msi};
  const Record portable{"1.1.0", PackageKind::PortableZip, "/apps/orvo/orvo.exe", 1, {}, false};
  // Gives the kind of the planned asset, or nothing if none is planned. Only the record and the
  // options vary; no detected copy is passed.
  const auto kind = [&](const backend::BackendOptions& o, const std::optional<Record>& record) {
    const auto planned = backend::planned_asset(orvo(), both, WINDOWS, o, std::nullopt, record);
    return planned ? std::optional(planned->kind) : std::nullopt;
  };
  EXPECT_EQ(kind(zip_first, std::nullopt), PackageKind::PortableZip);
  EXPECT_EQ(kind(msi_first, std::nullopt), PackageKind::Msi);
  EXPECT_EQ(kind({}, std::nullopt), PackageKind::Msi);
  // A record of a portable copy whose files detection doesn't see any more keeps it portable.
  EXPECT_EQ(kind(msi_first, portable), PackageKind::PortableZip);
  // The release has nothing but an MSI. A portable copy isn't switched to it, even with MSI
  // preferred, so nothing is planned.
  EXPECT_EQ(backend::planned_asset(orvo(), release_with({"orvo-1.2.0-windows-x64.msi"}), WINDOWS, msi_first,
                                   std::nullopt, portable),
            std::nullopt);
}

TEST(Planned, WhatLiesOnDiskIsReportedExactly) {
  Assembled a;
  auto& shared = a.shared();
  const fs::path cache = a.paths().cache;
  const fs::path target = cache / "downloads" / "orvo-1.2.0-windows-x64.msi";
  // The partial file's name is made from the target and the expected size, so this is the one for
  // a 100-byte download.
  const fs::path part = zelvanor_launcher_native::http::part_path(target, 100);
  // The first `take` throws away events left from earlier steps, so the result holds just what
  // this report sent.
  const auto report = [&] {
    a.take();
    backend::report_partial(orvo(), shared, cache, WINDOWS, {});
    return a.take();
  };
  // A report is always this pair in this order, even with nothing on disk, so that the window can
  // clear what it showed before.
  const auto events = [](std::optional<zelvanor_launcher_core::protocol::PartialDownload> p, bool kept) {
    return std::vector<Event>{Event::Partial{"orvo", p}, Event::DownloadKept{"orvo", kept}};
  };
  EXPECT_EQ(report(), events(std::nullopt, false));  // no release known

  a.set_release("orvo", release_with({"orvo-1.2.0-windows-x64.msi"}));
  EXPECT_EQ(backend::planned_download(orvo(), shared, cache, WINDOWS, {}), (backend::PlannedDownload{target, 100}));
  fs::create_directories(target.parent_path());
  struct Case {
    std::string name;
    std::optional<std::size_t> complete, partial;
    std::vector<Event> expected;
  };
  // A finished download counts only at exactly 100 bytes: 99 and 101 are both turned down. A
  // partial file counts from its first byte, so 40 bytes are reported as 40 of 100 and an empty
  // one as nothing.
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, std::nullopt, events(std::nullopt, false)},
      {"complete", 100, std::nullopt, events(std::nullopt, true)},
      {"one byte short", 99, std::nullopt, events(std::nullopt, false)},
      {"one byte long", 101, std::nullopt, events(std::nullopt, false)},
      {"an empty partial file", std::nullopt, 0, events(std::nullopt, false)},
      {"a partial file", std::nullopt, 40, events(zelvanor_launcher_core::protocol::PartialDownload{40, 100}, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears both names, since a file left from the case before would change this one's report.
    fs::remove(target);
    fs::remove(part);
    if (c.complete) testsupport::write_file(target, std::string(*c.complete, 'x'));
    if (c.partial) testsupport::write_file(part, std::string(*c.partial, 'x'));
    EXPECT_EQ(report(), c.expected);
  }
  fs::remove(target);
  fs::remove(part);
  fs::create_directories(target);  // a folder of that name is no download
  EXPECT_EQ(report(), events(std::nullopt, false));

  // A name the file-name rule refuses is never planned, so nothing is reported for it.
  a.set_release("orvo", release_with({"orvo-1.2.0-windows-x64.msi:stream"}));
  // The colon makes the name unfit: on Windows it would address a stream of the `.msi` file
  // instead of a file of its own.
  EXPECT_EQ(backend::planned_download(orvo(), shared, cache, WINDOWS, {}), std::nullopt);
}
