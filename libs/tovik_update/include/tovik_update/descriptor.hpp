#pragma once
// What the self-update's caller tells the update library about the program being updated.
#include <string>

namespace tovik_update::descriptor {

struct AppDescriptor {
  std::string id;            // "zelvanor-launcher"
  std::string display_name;  // "Zelvanor Launcher"; names the per-user and portable folders
  std::string description;
  std::string repository;    // "owner/name"
  std::string version;       // the running version, e.g. "0.14.0"
};

}  // namespace tovik_update::descriptor

namespace tovik_update {
using descriptor::AppDescriptor;
}
