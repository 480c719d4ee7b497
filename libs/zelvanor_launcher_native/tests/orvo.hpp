#pragma once
// The catalog's app most suites here install, detect and launch.
#include "zelvanor_launcher_core/catalog.hpp"

inline const zelvanor_launcher_core::catalog::TovikApp& orvo() {
  return *zelvanor_launcher_core::catalog::TovikApp::by_id("orvo");
}
