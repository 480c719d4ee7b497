// SHA-256 through OpenSSL.
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "tovik_update/sha256.hpp"

namespace tovik_update::sha256 {

struct Hasher::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Hasher::Hasher() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  // A throwing constructor never reaches the destructor, so the context is freed here; freeing a
  // null one does nothing.
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(impl_->ctx);
    throw std::bad_alloc();
  }
}

Hasher::~Hasher() { EVP_MD_CTX_free(impl_->ctx); }

void Hasher::update(const void* data, std::size_t size) { EVP_DigestUpdate(impl_->ctx, data, size); }

std::array<unsigned char, 32> Hasher::finish() {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  // Ends the hash: the context takes no further update or finish without a new init.
  EVP_DigestFinal_ex(impl_->ctx, digest.data(), &len);
  return digest;
}

// Frees what OpenSSL keeps for the calling thread only.
void release_thread_state() { OPENSSL_thread_stop(); }

}  // namespace tovik_update::sha256
