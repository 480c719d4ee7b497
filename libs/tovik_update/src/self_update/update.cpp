/*
 * Runs one update from the version check to the hand-off. update picks the release's asset for
 * this install and host, ties its name and URL to the release, downloads it against an expected
 * SHA-256 digest, checks signatures, and leaves the replacement itself to a helper, which gets
 * this process's id. Each step returns on failure, so the later ones can rely on the earlier, and
 * the installed mark is written only after every check has passed. UpdateSetup can replace the
 * running path, process id, clock, MSI step and hand-off.
 */
#include "base/files.hpp"
#include "tovik_update/update.hpp"

#include <fmt/format.h>

#include <system_error>

#include "tovik_update/folders.hpp"
#include "tovik_update/helper.hpp"
#include "tovik_update/msi_step.hpp"
#include "base/process_id.hpp"
#include "tovik_update/release.hpp"
#include "tovik_update/signer.hpp"
#include "base/files.hpp"

namespace tovik_update::self_update {

namespace fs = std::filesystem;
namespace version = zelvanor_launcher_core::version;
namespace platform = zelvanor_launcher_core::platform;
using base::fail;

namespace text {
std::string not_newer(std::string_view app, std::string_view release, std::string_view current) {
  return fmt::format("{} {} is not newer than currently running version {}", app, release, current);
}
std::string no_asset(std::string_view app, std::string_view release, std::string_view kind, std::string_view host) {
  return fmt::format("{} {} has no {} for {}", app, release, kind, host);
}
std::string version_mismatch(std::string_view app, std::string_view release) {
  return fmt::format("{}'s download does not match the advertised version {}.", app, release);
}
std::string url_file_mismatch(std::string_view app, std::string_view asset) {
  return fmt::format("{}'s download URL filename does not match selected asset {}.", app, asset);
}
std::string checksums_unavailable(std::string_view reason) {
  return fmt::format("couldn't fetch the release's checksums ({}). Try again", reason);
}
std::string no_checksum(std::string_view asset) {
  return fmt::format(
      "the release publishes no checksum for {}, so it can't be verified and wasn't installed. Try again later, or "
      "report it on GitHub.",
      asset);
}
std::string cannot_update_itself(std::string_view app) {
  return fmt::format("this copy of {} can't update itself; download the new version instead", app);
}
}  // namespace text

// A local build is compared by its three numbers alone: one numbered 1.4.0 takes release 1.4.1 as
// newer but not another 1.4.0, whatever pre-release or build parts either has. Other versions go
// through is_newer.
bool newer_than_running(const version::Version& release, const version::Version& current) {
  if (version::is_local_build(current)) {
    return std::tie(release.major, release.minor, release.patch) > std::tie(current.major, current.minor, current.patch);
  }
  return version::is_newer(release, current);
}

// Reads the tag and file name out of a release download URL: "/releases/download/v1.2.0/app.zip"
// gives the tag "v1.2.0" and the file "app.zip". A URL without the marker gives nothing, which
// check_binding takes as nothing to compare.
std::optional<UrlBinding> url_binding(std::string_view url) {
  constexpr std::string_view marker = "/releases/download/";
  const auto at = url.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(at + marker.size());
  // Cuts at a second marker, so the tag and file come only from the part right after the first.
  // Without one, find returns npos and the whole rest is kept.
  rest = rest.substr(0, rest.find(marker));
  const auto slash = rest.find('/');
  // With no slash left, the whole rest is the tag and the file stays empty.
  UrlBinding out{std::string(rest.substr(0, slash)), {}};
  if (slash != std::string_view::npos) {
    std::string_view file = rest.substr(slash + 1);
    out.file = std::string(file.substr(0, file.find('/')));
  }
  return out;
}

namespace {

// Equal in all five parts, build metadata included.
bool same_version(std::string_view text, const version::Version& v) {
  // Text that doesn't parse equals no version.
  auto parsed = version::parse(text);
  return parsed && *parsed == v;
}

Status check_binding(const AppDescriptor& app, const Release& release, const zelvanor_launcher_core::release::Asset& asset) {
  const std::string mismatch = text::version_mismatch(app.display_name, release.version_label());
  if (release.version) {
    const auto stems = app.stems();
    const std::vector<std::string_view> stem_views(stems.begin(), stems.end());
    // A name that doesn't parse as one of the app's assets is let through here; only a name that
    // states a different version is refused.
    if (auto name = platform::parse_asset_name(asset.name, stem_views); name && !same_version(name->version, *release.version)) {
      return fail(mismatch);
    }
  }
  if (auto bound = url_binding(asset.url)) {
    // The tag may be spelled differently from release.tag as long as it parses to exactly the
    // release's version. An empty tag is refused.
    const bool tag_ok = !bound->tag.empty() &&
                        (bound->tag == release.tag || (release.version && same_version(bound->tag, *release.version)));
    if (!tag_ok) return fail(mismatch);
    if (!bound->file.empty() && bound->file != asset.name) return fail(text::url_file_mismatch(app.display_name, asset.name));
  }
  return {};
}

// Prefers the digest that came with the asset, which saves a request, and otherwise looks the
// asset up in the release's checksum file. A failed fetch and a missing entry give different
// errors; only the first suggests a plain retry.
Result<std::string> expected_digest(const Release& release, const zelvanor_launcher_core::release::Asset& asset,
                                    const http::Http& http) {
  if (asset.sha256) return *asset.sha256;
  for (const auto& a : release.assets) {
    if (a.name != CHECKSUMS_ASSET) continue;
    auto listed = http.get_text(a.url);
    if (!listed) return fail(text::checksums_unavailable(listed.error().text()));
    if (!*listed) break;
    for (const auto& pair : release::parse_sha256sums(**listed)) {
      // The name must match exactly, and the first matching entry wins.
      if (pair.name == asset.name) return pair.sha256;
    }
    break;
  }
  return fail(text::no_checksum(asset.name));
}

}  // namespace

Status update(const AppDescriptor& app, const Install& install, const Release& release, Platform host,
              const http::Http& http, const paths::Paths& paths, const http::Stop& stop, const PhaseReport& progress,
              const Readiness& ready, std::optional<std::string_view> builtin, const UpdateSetup& setup) {
  if (builtin) {
    auto current = current_version(app, *builtin);
    // The update is refused as not newer only when both versions are known. Without a built-in
    // version, a current version that parses or a release version, the comparison is skipped.
    if (current && release.version && !newer_than_running(*release.version, *current)) {
      return fail(text::not_newer(app.display_name, release.version->text(), current->text()));
    }
  }
  const PackageKind kind = install.updated_by();
  const auto choice = platform::pick_asset(release, {app.id}, host, {kind});
  if (!choice) return fail(text::no_asset(app.display_name, release.version_label(), platform::kind_label(kind), host.label()));
  const auto& asset = *choice->asset;
  ZL_CHECK(check_binding(app, release, asset));

  // The name becomes part of a path in the cache below, so it has to pass as a plain file name
  // first.
  if (!release::valid_file_name(asset.name)) return fail(std::string(text::UNEXPECTED_FILE_NAME));
  // Fetched before the package, so an asset without a checksum fails before anything is
  // downloaded.
  ZL_TRY(std::string digest, expected_digest(release, asset, http));
  const fs::path package = paths.cache / DOWNLOADS_FOLDER / base::files::from_utf8(asset.name);
  ZL_CHECK(http.download(asset.url, package, asset.size, digest, stop, [&](const http::Transfer& t) {
    if (t.kind == http::Transfer::Kind::Reconnecting) {
      progress(JobPhase::Reconnecting{t.done, t.total});
    } else {
      progress(JobPhase::Downloading{t.done, t.total});
    }
  }));
  progress(JobPhase::Verifying{});

  std::optional<fs::path> running = setup.running ? setup.running : folders::current_exe();
  if (!running) return fail(text::cannot_find_program("the system doesn't say"));
  const fs::path installed = install.path();
  const bool msi = install.is<Install::Msi>();
  // An install without a marker is handled like a portable one from here on, matching the package
  // kind updated_by gives it.
  const bool portable = install.is<Install::Portable>() || install.is<Install::Unmarked>();
  if (msi || portable) {
    // The install to be replaced needn't be the running program, so its signature is compared with
    // the running one's before anything is done to it.
    ZL_CHECK(signed_like(app, *running, installed, setup.verify));
    if (msi) {
      // Only a refusal matters here; the helper decides again once the old launcher has gone.
      if (setup.msi_step) {
        ZL_CHECK(setup.msi_step(installed));
      } else {
        ZL_CHECK(msi_step(app, installed));
      }
      ZL_CHECK(signed_like(app, *running, package, setup.verify));
    }
    if (!is_own_executable(app, installed)) return fail(text::only_own_update(app.display_name));
    ZL_CHECK(same_cache_as_helper(app, paths.cache, installed));
  }
  // The last chance to refuse: a failure here returns before the Installing phase is reported and
  // before the mark is written.
  ZL_CHECK(ready());
  progress(JobPhase::Installing{});
  // Written before the hand-off, whose result then goes to unmark_unless_scheduled with the same
  // data folder.
  mark_installed(paths.data, release.tag, setup.unix_now ? setup.unix_now() : zelvanor_launcher_core::clock::Clock::unix_seconds());

  // Builds the Finish that matches the kind of install and passes it on. It is a lambda so that
  // each early return inside still reaches unmark_unless_scheduled instead of leaving update
  // directly.
  auto hand_off = [&]() -> Status {
    Finish finish;
    if (msi) {
      std::error_code ec;
      fs::path canonical = fs::canonical(package, ec);
      if (ec) return fail(base::files::os_error(ec));
      finish = Finish::Msi{canonical};
    } else if (portable) {
      if (!installed.has_parent_path()) return fail(text::not_in_folder(app.display_name));
      finish = Finish::Portable{package, paths.cache / WORK_FOLDER};
    } else {
      return fail(text::cannot_update_itself(app.display_name));
    }
    // Zero stands for "not set" and selects this process's own id.
    const std::uint32_t pid = setup.pid != 0 ? setup.pid : base::process::current_process_id();
    if (setup.hand_off) return setup.hand_off(app.id, paths.cache, pid, installed, finish);
    return windows_helper(app.id, paths.cache, pid, installed, finish, running);
  };
  return unmark_unless_scheduled(paths.data, hand_off());
}

}  // namespace tovik_update::self_update
