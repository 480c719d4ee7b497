// The install step and its helpers: the install folder, what a first install would take over,
// the kinds an app may take, the default folders, and the checked download.
//
// Sections: texts and labels; folders (checked_folder, destination, occupied, default_folder);
// kinds; binding of the asset to its release; download; the step.
#include "zelvanor_launcher_native/install_step.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "sentence.hpp"

#include "tovik_update/canonical.hpp"
#include "base/files.hpp"
#include "tovik_update/install.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/path_parts.hpp"
#include "tovik_update/paths.hpp"
#include "base/process_id.hpp"
#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "zelvanor_launcher_native/detect.hpp"
#include "zelvanor_launcher_native/downgrade.hpp"
#include "zelvanor_launcher_native/install.hpp"
#include "zelvanor_launcher_native/launch.hpp"
#include "zelvanor_launcher_native/msi_context.hpp"
#include "zelvanor_launcher_native/portable.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "base/environment.hpp"

namespace zelvanor_launcher_native::install {

namespace fs = std::filesystem;
namespace log = base::log;
namespace version = zelvanor_launcher_core::version;
using base::fail;

// Takes an app from a chosen release asset to an installed copy that can still be accepted or
// undone. choose_kinds, version_rule, destination and occupied answer what may be installed, in
// which direction and where. install_at then works in a fixed order: running check, binding of
// asset to release, scope, downloads with checksum, and last the installer or the portable
// placement, so that those checks come before the machine is changed. Its result carries an
// InstallEnds, whose commit deletes the packages and whose undo hands the failure to the placed
// files.
constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::install";
constexpr std::string_view CONTEXT_LOG_TARGET = "zelvanor_launcher_native::msi_context";

namespace {

std::string bad_folder(const fs::path& folder, std::string_view why) {
  return sentence(BAD_FOLDER, tovik_update::paths::display(folder), why);
}

// The order counts: choose_kinds appends missing kinds in this order, so Msi comes before
// PortableZip. is_platform_kind has to name the same kinds.
constexpr PackageKind PLATFORM_KINDS[] = {PackageKind::Msi, PackageKind::PortableZip};

bool is_platform_kind(PackageKind kind) { return kind == PackageKind::Msi || kind == PackageKind::PortableZip; }

// Copies whose program may be running and must be quit first.
bool may_run(InstallOrigin origin) {
  return origin == InstallOrigin::Launcher || origin == InstallOrigin::ApplicationsFolder ||
         origin == InstallOrigin::WindowsInstaller || origin == InstallOrigin::AppImage;
}

std::int64_t unix_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::int64_t>(ns);
}

// Creates a new file in the folder and deletes it again.
Status write_test(const fs::path& folder) {
  const fs::path probe = folder / base::files::from_utf8(write_test_name(base::process::current_process_id(), unix_nanoseconds()));
  ZL_TRY(auto file, base::files::File::create_new(probe));
  // Closed before the delete, since Windows can refuse to delete a file that is still open. A
  // folder that allows creating but not deleting fails the test too, as the delete's status is the
  // result.
  ZL_CHECK(file.close());
  return base::files::remove_file(probe);
}

// The folder a Windows Installer registration names for the copy, when it holds the copy's
// executable. A package may keep its program in a subfolder (bin\), so the executable's own folder
// would install the next version one level deeper.
std::optional<fs::path> registered_folder(const TovikApp& app, const Installed& installed, const fs::path& location) {
  if (!installed.package_id) return std::nullopt;
  std::optional<fs::path> folder = detect::windows::registered_folder(app, *installed.package_id);
  if (!folder || !folder->is_absolute()) return std::nullopt;
  fs::path normal = folder->lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();  // "C:\Benlo\"
  if (!normal.has_relative_path()) return std::nullopt;  // a drive's root is no app's own folder
  // With the folder C:\Benlo and the executable C:\Benlo\bin\benlo.exe the remainder is
  // bin\benlo.exe, so C:\Benlo is returned. An executable outside the folder, or equal to it,
  // gives nothing, and destination falls back to the executable's own parent.
  const auto inside = tovik_update::path_parts::strip_prefix(location.lexically_normal(), normal);
  if (!inside || inside->empty()) return std::nullopt;
  return normal;
}

}  // namespace


fs::path downloads_folder(const paths::Paths& paths) { return paths.cache / "downloads"; }

std::string write_test_name(std::uint64_t pid, std::int64_t nanoseconds) {
  return fmt::format(".zelvanor-launcher-write-test-{}-{}", pid, nanoseconds);
}

// ---- folders ----

Result<fs::path> checked_folder(std::string_view folder_text, PackageKind kind, bool in_sandbox,
                                const std::optional<fs::path>& home) {
  const bool custom_ok =
      kind == PackageKind::Msi || kind == PackageKind::PortableZip || kind == PackageKind::Dmg || kind == PackageKind::AppImage;
  if (!custom_ok || in_sandbox) return fail(std::string(NO_CUSTOM_FOLDERS));
  fs::path folder = tovik_update::paths::from_utf8(folder_text);
  // Only a lone ~ or a leading ~/ means the home folder. A text such as ~other stays as written
  // and is no absolute path, so it is refused below.
  if (folder_text == "~" || folder_text.starts_with("~/")) {
    if (!home) return fail(std::string(NO_HOME));
    // For ~/Games the two characters ~/ are cut, which gives Games below the home folder. With the
    // slash left in, the right side would count as rooted and replace the home folder instead of
    // extending it.
    folder = folder_text == "~" ? *home : *home / tovik_update::paths::from_utf8(folder_text.substr(2));
  }
  // The same characters Windows Installer's folder argument refuses.
  ZL_CHECK(tovik_update::install::msi_folder_argument(folder));
  if (!folder.is_absolute()) return fail(bad_folder(folder, FOLDER_NOT_ABSOLUTE));
  // The error code overload lets a failed query count as unavailable instead of throwing. The
  // folder itself must exist already; for an MSI destination adds the app's own subfolder
  // afterwards.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(bad_folder(folder, FOLDER_UNAVAILABLE));
  return folder;
}

// Picks the folder by precedence: a copy that exists decides from where it lies, and the folder
// chosen in locations counts when nothing is installed. An empty result is no error; it means that
// no folder is named.
Result<std::optional<fs::path>> destination(const TovikApp& app, PackageKind kind, const std::optional<Installed>& installed,
                                            const std::optional<Record>& record, const InstallLocations& locations) {
  using Folder = std::optional<fs::path>;
  if (kind == PackageKind::PortableZip && record && record->kind == PackageKind::PortableZip) return Folder{};
  if (installed) {
    if (kind == PackageKind::Msi) {
      const fs::path location = base::files::from_utf8(installed->location);
      if (location.is_absolute() && location.has_parent_path() && location.parent_path() != location) {
        if (auto registered = registered_folder(app, *installed, location)) return Folder{std::move(*registered)};
        return Folder{location.parent_path()};
      }
      return Folder{};
    }
    if (kind == PackageKind::AppImage && record && record->kind == PackageKind::AppImage && record->path.has_parent_path()) {
      return Folder{record->path.parent_path()};
    }
    return Folder{};
  }
  const auto chosen = locations.folder(app.id);
  if (!chosen) return Folder{};
  ZL_TRY(const fs::path folder, checked_folder(*chosen, kind, process::in_sandbox(), tovik_update::folders::account_home()));
  // The app's name is added, so D:\Games becomes D:\Games\Benlo. There is no write test here:
  // msi_scope makes a first install per machine, so the user's own right to write is not what
  // decides.
  if (kind == PackageKind::Msi) return Folder{folder / base::files::from_utf8(app.name)};
  if (auto tested = write_test(folder); !tested) return fail(bad_folder(folder, tested.error().text()));
  return Folder{folder};
}

// Tells what a first install would land on, or nothing when the place is free. With a copy or a
// record present, the place is the app's own and isn't looked at.
std::optional<fs::path> occupied(const TovikApp& app, PackageKind kind, const std::optional<Installed>& installed,
                                 const std::optional<Record>& record, const std::optional<fs::path>& folder,
                                 const paths::Paths& paths) {
  using Place = std::optional<fs::path>;
  if (installed || record) return Place{};
  Place candidate;
  // The candidates follow destination: an MSI folder already ends in the app's name, while a
  // portable copy gets the app's id below the chosen or default folder. An MSI without a folder
  // has no candidate, so nothing is checked.
  if (kind == PackageKind::Msi && folder) candidate = *folder;
  if (kind == PackageKind::Dmg && folder) candidate = *folder / base::files::from_utf8(std::string(app.name) + ".app");
  if (kind == PackageKind::PortableZip) candidate = folder.value_or(paths.data / "apps") / base::files::from_utf8(app.id);
  if (!candidate) return Place{};
  if (const auto kind = base::files::own_kind(*candidate); kind && *kind != base::files::Own::Nothing) return candidate;
  return Place{};
}

std::optional<fs::path> default_folder(PackageKind kind, std::optional<Arch> arch, const paths::Paths& paths) {
  if (kind == PackageKind::PortableZip) return paths.data / "apps";
  if (kind != PackageKind::Msi || !arch) return std::nullopt;
  auto variable = [](const char* name) -> std::optional<fs::path> {
    const std::optional<std::string> v = base::env(name);
    // An empty variable counts as unset; taken as a path it would make the result the relative
    // path Zelvanor.
    if (!v || v->empty()) return std::nullopt;
    return base::files::from_utf8(*v);
  };
  // ProgramFiles(x86) exists on 64-bit Windows, so an X86 package on 32-bit Windows falls back to
  // ProgramFiles.
  std::optional<fs::path> base = *arch == Arch::X86 ? variable("ProgramFiles(x86)") : std::nullopt;
  if (!base) base = variable("ProgramFiles");
  if (!base) return std::nullopt;
  return *base / "Zelvanor";
}

// ---- kinds ----

std::vector<PackageKind> choose_kinds(const TovikApp& app, const std::optional<Installed>& installed,
                                      const std::optional<Record>& record, const std::vector<PackageKind>& preferred) {
  // A copy that Windows Installer or the launcher's own record accounts for keeps its kind,
  // whatever is preferred. An empty list means that no kind may be taken, as for a Flatpak that is
  // updated elsewhere. Origins that break out of the switch get the general list below.
  if (installed) {
    switch (installed->origin) {
      case InstallOrigin::WindowsInstaller: return {PackageKind::Msi};
      case InstallOrigin::Launcher:
        if (record && record->kind == PackageKind::Msi) return {PackageKind::Msi};
        if (record && record->kind == PackageKind::PortableZip) return {PackageKind::PortableZip};
        break;
      case InstallOrigin::Flatpak:
        if (installed->updated_elsewhere) return {};
        break;
      case InstallOrigin::ArchPackage:
        if (installed->package_id != app.effective_bundle_id()) return {};
        break;
      default: break;
    }
  }
  // Preferred kinds come first, then the platform's remaining ones: {PortableZip, Dmg} gives
  // {PortableZip, Msi}, and an empty preference gives {Msi, PortableZip}.
  std::vector<PackageKind> kinds;
  for (PackageKind k : preferred) {
    if (is_platform_kind(k)) kinds.push_back(k);
  }
  for (PackageKind k : PLATFORM_KINDS) {
    if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(k);
  }
  return kinds;
}

Status check_not_running(const TovikApp& app, std::string_view location) {
  auto running = process::is_running(location);
  if (!running) return fail(sentence(MAY_BE_RUNNING, app.name, running.error().text()));
  if (*running) return fail(sentence(RUNNING, app.name));
  return {};
}

// ---- binding ----

Status check_binding(const TovikApp& app, const Release& release, const Asset& asset) {
  const auto mismatch = [&] { return fail(sentence(VERSION_MISMATCH, app.name, release.version_label())); };
  if (release.version) {
    if (const auto parsed = zelvanor_launcher_core::platform::parse_asset_name(asset.name, app.stems())) {
      if (version::parse(parsed->version) != release.version) return mismatch();
    }
  }
  constexpr std::string_view MARK = "/releases/download/";
  // For a URL ending in /releases/download/v1.4.0/benlo.zip the rest is v1.4.0/benlo.zip, giving
  // the tag v1.4.0 and the name benlo.zip. A URL without the mark has no tag to compare and
  // passes.
  const std::size_t at = asset.url.find(MARK);
  if (at == std::string::npos) return {};
  std::string_view rest = std::string_view(asset.url).substr(at + MARK.size());
  // If the mark occurs again, the text from there on is dropped, so tag and name come from the
  // first occurrence.
  if (const std::size_t second = rest.find(MARK); second != std::string_view::npos) rest = rest.substr(0, second);
  const std::size_t slash = rest.find('/');
  const std::string_view tag = rest.substr(0, slash);
  // Without a further slash find gives npos, and the count npos - slash - 1 is still larger than
  // what remains, so substr takes the rest.
  const std::string_view name = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1);
  // The tag may be spelled differently from release.tag as long as it parses to the same version;
  // without a release version just the exact spelling fits.
  const bool tag_fits = !tag.empty() && (tag == release.tag || (release.version && version::parse(tag) == release.version));
  if (!tag_fits) return mismatch();
  if (!name.empty() && name != asset.name) return fail(sentence(URL_NAME_MISMATCH, app.name, asset.name));
  return {};
}

// ---- download ----

Result<Downloaded> download(const std::vector<Asset>& assets, const Asset& asset, const InstallContext& context) {
  if (!zelvanor_launcher_core::links::valid_file_name(asset.name)) return fail(std::string(UNEXPECTED_FILE_NAME));
  std::optional<std::string> digest = asset.sha256;
  // A digest on the asset itself wins. Otherwise the release's sums file is fetched, and the first
  // entry with exactly this name counts.
  if (!digest) {
    const auto sums = std::find_if(assets.begin(), assets.end(), [](const Asset& a) { return a.name == SUMS_ASSET; });
    if (sums != assets.end()) {
      auto body = context.http.get_text(sums->url);
      if (!body) return fail(sentence(SUMS_UNREACHABLE, body.error()));
      if (*body) {
        for (const auto& pair : zelvanor_launcher_core::github::parse_sha256sums(**body)) {
          if (pair.name == asset.name) {
            digest = pair.sha256;
            break;
          }
        }
      }
    }
  }
  if (!digest) return fail(sentence(NO_CHECKSUM, asset.name));
  const fs::path target = downloads_folder(context.paths) / base::files::from_utf8(asset.name);
  const auto report = [&](const http::Transfer& t) {
    if (!context.progress) return;
    if (t.kind == http::Transfer::Kind::Downloading) {
      context.progress(JobPhase::Downloading{t.done, t.total});
    } else {
      context.progress(JobPhase::Reconnecting{t.done, t.total});
    }
  };
  // Size and digest go along with the request, and without a digest the code doesn't get this far.
  // context.stop must not be null.
  ZL_CHECK(context.http.download(asset.url, target, asset.size, *digest, *context.stop, report));
  if (context.progress) context.progress(JobPhase::Verifying{});
  return Downloaded{target, *digest};
}

// ---- the step ----

namespace {

// The scope msiexec is given: per machine for a first install, the registered copy's own scope
// for an update over a registration, none over another kind of copy.
Result<std::optional<MsiScope>> msi_scope(const TovikApp& app, const std::optional<Installed>& installed) {
  using Scope = std::optional<MsiScope>;
  if (!installed) return Scope{MsiScope::PerMachine};
  if (installed->origin != InstallOrigin::WindowsInstaller) return Scope{};
  // The package id must be a GUID in braces, as both lookups below go by it. An update whose scope
  // can't be found out is refused rather than guessed.
  if (!installed->package_id || !tovik_update::install::is_braced_guid(*installed->package_id)) return fail(std::string(SCOPE_UNKNOWN));
  const std::string& code = *installed->package_id;
  auto looked = msi_context::lookup(code);
  if (looked) {
    if (const auto* found = looked->get_if<msi_context::ScopeLookup::Found>()) return Scope{found->scope};
    if (looked->is<msi_context::ScopeLookup::Both>()) return fail(std::string(SCOPE_BOTH));
    return fail(std::string(SCOPE_UNKNOWN));
  }
  // Reached when the lookup itself couldn't run. An answer other than Found has already ended in
  // an error, so the uninstall record doesn't overrule it.
  log::warn(CONTEXT_LOG_TARGET, "Windows Installer context lookup for {} could not run: {}", code, looked.error());
  const auto scope = detect::windows::record_scope(app, code);
  if (!scope) return fail(std::string(SCOPE_UNKNOWN));
  log::info(CONTEXT_LOG_TARGET, "{}: keeping the {} context of its uninstall record", code, scope_name(*scope));
  return Scope{*scope};
}

}  // namespace

// Decides the direction from the two versions. With 1.5.0 installed and 1.4.0 offered, chosen
// false gives NEWER_INSTALLED; chosen true gives BackWithPutBack for an MSI over a Windows
// Installer copy and Back for the two in-place cases. Equal or unknown versions of an installed
// copy count as Forward.
Result<Going> version_rule(const TovikApp& app, const Release& release, PackageKind kind,
                           const std::optional<Installed>& installed, const std::optional<Record>& record,
                           bool chosen) {
  if (!installed) {
    if (chosen) return fail(sentence(NO_DOWNGRADE, app.name));
    return Going::Forward;
  }
  if (!release.version || !installed->version || !version::is_newer(*installed->version, *release.version)) {
    return Going::Forward;
  }
  if (!chosen) return fail(sentence(NEWER_INSTALLED, app.name, release.version_label(), installed->version->text()));
  const bool in_place = (kind == PackageKind::AppImage && installed->origin == InstallOrigin::Launcher && record &&
                         record->kind == PackageKind::AppImage) ||
                        (kind == PackageKind::Dmg && installed->origin == InstallOrigin::ApplicationsFolder);
  if (in_place) return Going::Back;
  if (kind == PackageKind::Msi && installed->origin == InstallOrigin::WindowsInstaller) return Going::BackWithPutBack;
  return fail(sentence(NO_DOWNGRADE, app.name));
}

// ---- what an install placed ----

namespace {

// The install's ends over those of the files a portable install placed.
struct InstallEnds final : Placed::Ends {
  void commit() override {
    // The packages go while the journal still stands, so that a kill in between has recovery
    // delete them.
    std::error_code ec;
    for (const fs::path& package : packages) fs::remove(package, ec);
    if (files) std::move(*files).commit();
    log::info(LOG_TARGET, "{}: successfully installed/updated to {}", app, version_label);
  }
  // The files' undo gets the failure and may hand back another. After an MSI install files is
  // empty, so this just logs; the packages are not deleted here.
  base::Error undo(base::Error failure) override {
    if (files) failure = std::move(*files).undo(std::move(failure));
    log::error(LOG_TARGET, "{}: installation failed: {}", app, failure);
    return failure;
  }

  std::string app;
  std::string version_label;
  std::vector<fs::path> packages;  // downloaded, deleted once the install is final
  std::optional<Placed> files;
};

}  // namespace

Result<Placed> install_at(const TovikApp& app, const Release& release, const Asset& asset, PackageKind kind,
                          const std::optional<Installed>& installed, const std::optional<Record>& record,
                          const InstallContext& context) {
  std::optional<fs::path> folder = context.folder;
  if (kind == PackageKind::Msi && installed && installed->origin == InstallOrigin::WindowsInstaller) {
    // When the copy's location doesn't belong to its registration's scope, the folder is dropped
    // and the installer call below gets none.
    const bool own = installed->package_id &&
                     detect::windows::location_is_in_record_scope(app, *installed->package_id, installed->location);
    if (!own) folder.reset();
  }
  if (installed && may_run(installed->origin)) ZL_CHECK(check_not_running(app, installed->location));
  ZL_CHECK(check_binding(app, release, asset));
  const bool going_back = context.downgrade && context.put_back.has_value();

  log::info(LOG_TARGET, "{}: starting {} to {} ({})", app.name, installed ? "update" : "install",
            release.version_label(), kind_label(kind));
  std::optional<MsiScope> scope;
  if (kind == PackageKind::Msi) {
    ZL_TRY(scope, msi_scope(app, installed));
  }
  std::optional<Downloaded> put_back;
  if (going_back) {
    // The put-back package is fetched before the target, so a former version that can't be
    // downloaded stops the step while the installed one is untouched.
    ZL_TRY(put_back, download(context.put_back->assets, context.put_back_asset, context));
  }
  ZL_TRY(const Downloaded package, download(release.assets, asset, context));
  log::info(LOG_TARGET, "{}: download ready ({}), running installer...", app.name, base::files::to_utf8(package.path));
  if (context.progress) context.progress(JobPhase::Installing{});

  auto state = std::make_unique<InstallEnds>();
  std::optional<Record> placed_record;
  state->app = std::string(app.name);
  state->version_label = release.version_label();
  state->packages.push_back(package.path);
  if (put_back) state->packages.push_back(put_back->path);
  Status installed_ok;
  switch (kind) {
    case PackageKind::Msi:
      if (going_back) {
        installed_ok = windows::downgrade_msi(app, {package.path, package.digest, release.version_label()},
                                              {put_back->path, put_back->digest, context.put_back->version_label()},
                                              folder, scope, *context.stop, context.progress);
      } else {
        installed_ok = windows::run_msi(package.path, folder, scope, *context.stop, context.progress);
      }
      break;
    case PackageKind::PortableZip: {
      auto placed = portable::place(app, package.path, release.version_label(), record, context.paths, folder,
                                    context.replace);
      if (!placed) {
        installed_ok = fail_from(std::move(placed));
        break;
      }
      const Record& r = *placed->record();
      // Compares the placed executable's own version with the release. A mismatch takes the
      // placement back through undo, whose error becomes the result; a release without a version
      // skips this.
      if (release.version && detect::windows::executable_version(r.path) != release.version) {
        installed_ok = tl::unexpected(std::move(*placed).undo(base::Error(std::string(PORTABLE_VERSION_MISMATCH))));
        break;
      }
      // Copied before the move below: r refers to the record inside placed, which then goes into
      // state->files.
      placed_record = r;
      state->files.emplace(std::move(*placed));
      break;
    }
    default: installed_ok = fail(sentence(UNSUPPORTED_KIND, kind_label(kind)));
  }

  if (!installed_ok) {
    // A cancel gets its own kind and a fixed text, and is logged as information. In both failures
    // state is dropped without commit, so the downloaded packages stay in the downloads folder.
    if (installed_ok.error().kind() == base::ErrorKind::Cancelled) {
      log::info(LOG_TARGET, "{}: installation cancelled", app.name);
      return fail(base::ErrorKind::InstallCancelled, std::string(INSTALL_CANCELLED));
    }
    log::error(LOG_TARGET, "{}: installation failed: {}", app.name, installed_ok.error());
    return fail_from(std::move(installed_ok));
  }
  return Placed(std::move(placed_record), std::move(state));
}

}  // namespace zelvanor_launcher_native::install
