#pragma once
#include <testsupport/testsupport.hpp>

namespace zelvanor_launcher_native::test {
using ScratchDir = testsupport::TempDir;
}  // namespace zelvanor_launcher_native::test
