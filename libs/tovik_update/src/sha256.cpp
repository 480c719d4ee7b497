/*
 * Adds string input and hex output to Hasher; hex runs the whole sequence of update and finish_hex
 * on a fresh Hasher.
 */
#include "tovik_update/sha256.hpp"
#include "base/ascii.hpp"

namespace tovik_update::sha256 {

void Hasher::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::string Hasher::finish_hex() {
  const auto digest = finish();
  return base::ascii::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string hex(std::string_view bytes) {
  Hasher h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace tovik_update::sha256
