/*
 * Finds the scope in which a product is registered by probing three registry keys, one per
 * installation context. The product code is packed first, since the keys are built from that form,
 * and the keys that exist are tallied into one outcome.
 */
#include "zelvanor_launcher_native/msi_context.hpp"

#include <fmt/format.h>

#include "tovik_update/account.hpp"
#include "tovik_update/registry.hpp"

namespace zelvanor_launcher_native::msi_context {

namespace shared = tovik_update::msi_context;
namespace registry = tovik_update::registry;
using shared::Context;
using base::fail;

Result<ScopeLookup> lookup(std::string_view product_code) {
  auto packed = shared::packed_code(product_code);
  // A code that can't be packed has no key to look for, so the answer is Unknown and not an error.
  if (!packed) return ScopeLookup::Unknown{};
  ZL_TRY(std::string sid, tovik_update::account::current_user_sid());
  const struct {
    registry::Root root;
    std::string key;
    Context context;
  } keys[] = {
      {registry::Root::LocalMachine64, shared::managed_products_key(sid, *packed), Context::UserManaged},
      {registry::Root::CurrentUser, shared::user_products_key(*packed), Context::UserUnmanaged},
      {registry::Root::LocalMachine64, shared::machine_products_key(*packed), Context::Machine},
  };
  shared::Tally tally;
  for (const auto& k : keys) {
    auto present = registry::key_exists(k.root, k.key);
    // An unreadable key ends the lookup; counting it as absent could give a wrong scope.
    if (!present) return fail(fmt::format("couldn't read the Windows Installer registration ({})", present.error()));
    if (*present) (void)tally.add(*shared::scope_of(static_cast<int>(k.context)));
  }
  return tally.outcome();
}

}  // namespace zelvanor_launcher_native::msi_context
