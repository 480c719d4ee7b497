#include "tovik_update/sha256.hpp"
#include "base/ascii.hpp"

#include <stdexcept>

#include <openssl/evp.h>

namespace tovik_update::sha256 {

struct Hasher::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Hasher::Hasher() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(impl_->ctx);
    throw std::bad_alloc();
  }
}

Hasher::~Hasher() { EVP_MD_CTX_free(impl_->ctx); }

void Hasher::update(const void* data, std::size_t size) { EVP_DigestUpdate(impl_->ctx, data, size); }

void Hasher::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::string Hasher::finish_hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, md, &len);
  return base::ascii::hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string hex(std::string_view bytes) {
  Hasher h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace tovik_update::sha256
