/*
 * Finds, reads and rewrites the store file that the settings share with the window framework.
 * Reading gives an ordered list of key and text pairs, and a save is a full round: read the file,
 * put the settings' entries in, write everything back. Failures end in an empty map or a log line,
 * not in an error to the caller.
 */
#include "base/files.hpp"
#include "shell/settings_file.hpp"


#include "tovik_update/paths.hpp"
#include "tovik_window/store.hpp"
#include "tovik_window/window.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher::settings_file {
namespace {
namespace log = base::log;
constexpr std::string_view LOG_TARGET = "zelvanor_launcher::settings_file";
// The store file is a few kilobytes; anything far larger is not ours to read whole.
constexpr std::uint64_t MAX_FILE = 4u << 20;
}  // namespace

std::optional<std::filesystem::path> path_for(const std::optional<std::filesystem::path>& portable_root,
                                              const std::optional<std::filesystem::path>& storage_dir) {
  // Portable mode wins even when a storage folder is known: a root of /p gives /p/data/app.ron.
  if (portable_root) return *portable_root / "data" / FILE_NAME;
  if (storage_dir) return *storage_dir / FILE_NAME;
  return std::nullopt;
}

std::optional<std::filesystem::path> path() {
  return path_for(zelvanor_launcher_native::paths::portable_root(), tovik_window::storage_dir(APPLICATION_ID));
}

SettingsFile SettingsFile::read(const std::filesystem::path& file) {
  SettingsFile out;
  // Size is capped at 4 MiB.
  auto text = base::files::load_data_file(file, MAX_FILE, LOG_TARGET);
  if (!text) return out;  // none yet, or set aside
  auto entries = tovik_window::Store::parse(*text);
  if (!entries) {
    log::warn(LOG_TARGET, "{}: {}", base::files::to_utf8(file), entries.error());
    return out;
  }
  out.entries_ = std::move(*entries);
  return out;
}

void SettingsFile::set_string(std::string_view key, std::string text) {
  // A known key keeps its place and only its text changes; a new key goes to the end. This also
  // keeps keys unique when setting.
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(text);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(text));
}

std::optional<std::string> SettingsFile::get_string(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string SettingsFile::text() const { return tovik_window::Store::format(entries_); }

void save(const std::filesystem::path& file, const zelvanor_launcher_ui::settings::Settings& settings) {
  // Read afresh on each save, so that entries the framework wrote in the meantime are carried over
  // into the new file.
  SettingsFile map = SettingsFile::read(file);
  zelvanor_launcher_ui::settings::store(settings,
                                        [&](std::string_view key, std::string text) { map.set_string(key, std::move(text)); });
  std::error_code ec;
  // The error code keeps this from throwing on a file system error. It isn't checked, because a
  // folder that is still absent makes the write below fail, and that is logged.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (auto written = base::files::write_atomic(file, map.text()); !written) {
    log::warn(LOG_TARGET, "couldn't save the settings: {}", written.error());
  }
}

}  // namespace zelvanor_launcher::settings_file
