#pragma once
// Keeping the shared version-choices file in step with the launcher's own choices.
#include <filesystem>
#include <map>
#include <string>

#include "tovik_update/pins.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_native::pins {

using Choices = std::map<std::string, zelvanor_launcher_core::protocol::VersionTrack, std::less<>>;

// Creates the file's folder at start so sandboxed apps can see it; a failure is only logged.
void prepare_folder(const std::filesystem::path& file);

// The file holds exactly the launcher's Nightly and Pinned choices afterwards; entries of other
// apps that are not Nightly or Pinned tracks are kept unchanged.
tovik_update::pins::Pins merged(tovik_update::pins::Pins pins, const Choices& choices);

// Loads, merges and saves the file when the merge changed it. True when the file was written.
base::Result<bool> sync(const std::filesystem::path& file, const Choices& choices);

}  // namespace zelvanor_launcher_native::pins
