/*
 * Brings a pin file in line with the user's version choices: sync loads the pins, merges the
 * choices in and saves when something changed.
 */
#include "base/files.hpp"
#include "zelvanor_launcher_native/pins.hpp"

#include "tovik_update/paths.hpp"
#include "base/log.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::pins {

namespace fs = std::filesystem;
namespace tp = tovik_update::pins;
namespace log = base::log;

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::pins";

void prepare_folder(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    log::warn(LOG_TARGET, "couldn't create {} ({}); Flatpak apps won't see version choices",
              base::files::to_utf8(folder), base::files::os_error(ec.value()));
  }
}

// A pinned id without a choice is set to Stable, not removed. With pins a and b and a choice for b
// alone, a becomes Stable and b takes its choice.
tp::Pins merged(tp::Pins pins, const Choices& choices) {
  for (const auto& [id, track] : pins.tracks()) {
    if (!choices.contains(id)) pins.set(id, tp::VersionTrack::Stable{});
  }
  for (const auto& [id, track] : choices) pins.set(id, track);
  return pins;
}

base::Result<bool> sync(const fs::path& file, const Choices& choices) {
  tp::Pins loaded = tp::Pins::load(file);
  tp::Pins next = merged(loaded, choices);
  // False means the file already matched and was left unwritten.
  if (next == loaded) return false;
  ZL_CHECK(next.save(file));
  return true;
}

}  // namespace zelvanor_launcher_native::pins
