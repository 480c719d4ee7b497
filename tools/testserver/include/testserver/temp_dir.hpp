#pragma once
#include <testsupport/testsupport.hpp>

namespace testserver {
using testsupport::TempDir;
}  // namespace testserver
