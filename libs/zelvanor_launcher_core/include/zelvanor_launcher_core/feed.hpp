#pragma once
// The maker's release feed as the system uses it.
#include "zelvanor_launcher_core/notice.hpp"
