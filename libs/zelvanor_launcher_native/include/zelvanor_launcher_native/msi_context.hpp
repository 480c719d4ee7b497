#pragma once
// The scope of an installed Windows Installer product, read from the installer's own registry keys
// (HKEY_LOCAL_MACHINE's managed key of the current account and its classes key, and the account's
// own key). Only opens keys; logs nothing.
#include <string_view>

#include "tovik_update/msi_context.hpp"

namespace zelvanor_launcher_native::msi_context {

using tovik_update::msi_context::ScopeLookup;
using base::Result;

// Found, Unknown (also for a code that is not a braced GUID) or Both. Fails with the account's
// failure text when its identifier can't be read, or with
// "couldn't read the Windows Installer registration ({system error})" when a key can't be read.
Result<ScopeLookup> lookup(std::string_view product_code);

}  // namespace zelvanor_launcher_native::msi_context
