#pragma once
// What the self-update's caller tells the update library about the program being updated.
#include <string>
#include <vector>

namespace tovik_update::descriptor {

struct AppDescriptor {
  // The first stem of the asset names, the executable's stem, the App Paths name and the base of
  // the pretend-version variable.
  std::string id;            // "zelvanor-launcher"
  // Every message, the per-user and portable folders, registry key names and the DisplayName of
  // Windows Installer registrations.
  std::string display_name;  // "Zelvanor Launcher"
  std::string description;
  std::string repository;    // "owner/name"
  std::string version;       // the running version, e.g. "0.14.0"
  std::vector<std::string> alt_stems{};  // further ids accepted wherever `id` is
  std::vector<std::string> alt_names{};  // further display names accepted in registrations
  std::string folder{};                  // the product-family folder word

  // `id`, then `alt_stems`.
  std::vector<std::string> stems() const {
    std::vector<std::string> out{id};
    out.insert(out.end(), alt_stems.begin(), alt_stems.end());
    return out;
  }
};

}  // namespace tovik_update::descriptor

namespace tovik_update {
using descriptor::AppDescriptor;
}
