// The update library's scope lookup of one product: Windows Installer's own answer through the
// probe, and the Uninstall records when the probe can't run.
#include <string>

#include "tovik_update/detect.hpp"
#include "tovik_update/msi_context.hpp"
#include "tovik_update/msi_migrate.hpp"
#include "tovik_update/registry.hpp"
#include "base/log.hpp"

namespace tovik_update::msi_context {

constexpr std::string_view LOG_TARGET = "tovik_update::msi_context";

namespace log = base::log;
using base::fail;

Result<MsiScope> scope_of(std::string_view product_code) {
  auto probed = probe(product_code);
  if (probed) {
    if (const auto* found = probed->get_if<ScopeLookup::Found>()) return found->scope;
    if (probed->is<ScopeLookup::Both>()) return fail(std::string(text::BOTH_CONTEXTS));
    return fail(std::string(text::UNCONFIRMED));
  }
  log::warn(LOG_TARGET, "Windows Installer context lookup for {} could not run: {}", product_code, probed.error());

  // Only whether each key opens counts; every failure to open it counts as absent.
  const std::string key = std::string(detect::UNINSTALL_KEY) + "\\" + std::string(product_code);
  Tally tally;
  for (registry::Root view : detect::VIEWS) {
    auto exists = registry::key_exists(view, key);
    if (!exists || !*exists) continue;
    tally.add(view == registry::Root::CurrentUser ? MsiScope::PerUser : MsiScope::PerMachine);
  }
  const ScopeLookup outcome = tally.outcome();
  if (const auto* found = outcome.get_if<ScopeLookup::Found>()) {
    log::info(LOG_TARGET, "{}: keeping the {} context of its uninstall record", product_code,
              install::scope_name(found->scope));
    return found->scope;
  }
  return fail(std::string(text::UNCONFIRMED));
}

}  // namespace tovik_update::msi_context
