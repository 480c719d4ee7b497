#pragma once
// The system calls behind `msi_batch::hold` (msi_hold_posix.cpp, msi_hold_win32.cpp).
#include <cstdint>
#include <filesystem>

#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_native/downgrade.hpp"

namespace zelvanor_launcher_native::install::msi_batch {

struct Held::Handle {
  std::intptr_t native = -1;  // a file descriptor, or a HANDLE
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();  // closes it
};

namespace system {

// Opens the file for reading; on Windows others may then only read it (no writing, no deleting)
// until it is closed. The system's error text on failure.
Status open_shared_read(const std::filesystem::path& file, Held::Handle& handle);
// Feeds the whole file, from its start, through the open handle.
Status hash_through(const Held::Handle& handle, tovik_update::sha256::Hasher& hasher);

}  // namespace system

}  // namespace zelvanor_launcher_native::install::msi_batch
