// SHA-256 through the system's CNG (BCrypt).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <new>

#include "tovik_update/sha256.hpp"

namespace tovik_update::sha256 {

namespace {
// One provider for the process: opening it is the costly part, and a hash object made from it
// may be used on any thread.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return handle;
}
}  // namespace

struct Hasher::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Hasher::Hasher() : impl_(std::make_unique<Impl>()) {
  // The hash object's memory is left to the system (no buffer passed).
  BCRYPT_ALG_HANDLE alg = provider();
  if (alg == nullptr || !BCRYPT_SUCCESS(::BCryptCreateHash(alg, &impl_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::bad_alloc();
  }
}

Hasher::~Hasher() {
  if (impl_->hash != nullptr) ::BCryptDestroyHash(impl_->hash);
}

void Hasher::update(const void* data, std::size_t size) {
  // BCryptHashData takes a ULONG length and a non-const buffer it only reads.
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    const auto part = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
    ::BCryptHashData(impl_->hash, bytes, part, 0);
    bytes += part;
    size -= part;
  }
}

std::array<unsigned char, 32> Hasher::finish() {
  std::array<unsigned char, 32> digest{};
  ::BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

void release_thread_state() {}

}  // namespace tovik_update::sha256
