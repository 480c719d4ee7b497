/*
 * Without a Windows root store, trust_root reads nothing and fails with a fixed text.
 */
#include "root_store.hpp"

namespace https_probe {

base::Status trust_root(const std::filesystem::path&) {
  return base::fail("the root store is Windows' (here the trust file replaces it)");
}

}  // namespace https_probe
