#pragma once
// SHA-256 as 64 lower-case hex digits: OpenSSL on Linux (sha256_posix.cpp), BCrypt on Windows
// (sha256_win32.cpp).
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
  std::array<unsigned char, 32> finish();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string hex(std::string_view bytes);

// Lets the hashing library drop what it keeps for the calling thread, for a thread that is about
// to end while the process goes on (nothing to do where the library keeps no such state).
void release_thread_state();

}  // namespace tovik_update::sha256
