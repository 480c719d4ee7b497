#pragma once
// SHA-256 through OpenSSL, as 64 lower-case hex digits.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovik_update::sha256 {

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // Lower-case hex digest; the hasher is spent afterwards.
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string hex(std::string_view bytes);

}  // namespace tovik_update::sha256
