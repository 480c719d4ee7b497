#pragma once
#include <filesystem>

#include "base/result.hpp"

namespace https_probe {

// Adds the PEM certificate to the computer's trusted root authorities (Windows only).
base::Status trust_root(const std::filesystem::path& pem);

}  // namespace https_probe
