#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "testsupport/temp_dir.hpp"

namespace testsupport {

// CreateDirectoryW fails on a name that exists, so a folder it made is this call's alone; inside the
// account's own temporary folder it inherits that folder's access list.
std::filesystem::path unique_dir(std::string_view tag) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  const std::wstring prefix = std::filesystem::path(std::string(tag)).wstring() + L"-";
  static constexpr wchar_t DIGITS[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      throw std::runtime_error("BCryptGenRandom failed");
    }
    std::wstring name = prefix;
    for (std::uint8_t byte : random) name += DIGITS[byte % 36];
    const std::filesystem::path candidate = base / name;
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("CreateDirectoryW failed");
  }
  throw std::runtime_error("no unique folder name after 100 attempts");
}

}  // namespace testsupport
