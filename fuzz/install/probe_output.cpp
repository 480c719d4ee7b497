// The scope probe's output reader: any text gives one of the three outcomes without a crash.
#include "fuzz_input.hpp"
#include "tovik_update/msi_context.hpp"

namespace mc = tovik_update::msi_context;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto outcome = mc::read_probe_output(zl_fuzz::text(data, size));
  if (const auto* found = outcome.get_if<mc::ScopeLookup::Found>()) {
    ZL_FUZZ_CHECK(found->scope == mc::MsiScope::PerUser || found->scope == mc::MsiScope::PerMachine);
  }
  return 0;
}
