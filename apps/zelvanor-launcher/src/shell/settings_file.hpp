#pragma once
// "app.ron": the window framework's key-value store file, which also holds the settings record
// under the key "settings". While no window exists the shell saves changed settings into it
// itself, keeping the framework's keys.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher {

// The program's application identifier: the window's application id, the name of the window
// framework's per-user storage folder, and the desktop notifications' sender.
inline constexpr std::string_view APPLICATION_ID = "io.github.quenz.zelvanor-launcher";

}  // namespace zelvanor_launcher

namespace zelvanor_launcher::settings_file {

inline constexpr std::string_view FILE_NAME = "app.ron";

// The data folder under the portable root in portable mode, else the framework's per-user folder
// for the application id; none when neither is known.
std::optional<std::filesystem::path> path();
std::optional<std::filesystem::path> path_for(const std::optional<std::filesystem::path>& portable_root,
                                              const std::optional<std::filesystem::path>& storage_dir);

// The file's map of texts, in its own order.
class SettingsFile {
 public:
  // The map in the file; an empty map when the file cannot be read, and when it does not parse
  // (with a warning naming the file and the fault).
  static SettingsFile read(const std::filesystem::path& file);

  void set_string(std::string_view key, std::string text);
  std::optional<std::string> get_string(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Stores the settings under "settings" into the file's map and replaces the file whole; a failure
// is logged ("couldn't save the settings: {}").
void save(const std::filesystem::path& file, const zelvanor_launcher_ui::settings::Settings& settings);

}  // namespace zelvanor_launcher::settings_file
