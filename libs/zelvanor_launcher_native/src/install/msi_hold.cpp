// Holding a checked package open until the elevated batch has installed it: the digest is read
// through the open handle, so the file msiexec installs is the one that was checked.
#include <fmt/format.h>

#include "msi_hold_system.hpp"
#include "sentence.hpp"
#include "base/ascii.hpp"
#include "base/files.hpp"

namespace zelvanor_launcher_native::install::msi_batch {

namespace fs = std::filesystem;
using base::fail;

Held::Held(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Out of line: the handle is complete here.
Held::Held(Held&&) noexcept = default;
Held& Held::operator=(Held&&) noexcept = default;
Held::~Held() = default;

Result<Held> hold(const fs::path& package, std::string_view digest) {
  auto handle = std::make_unique<Held::Handle>();
  if (auto opened = system::open_shared_read(package, *handle); !opened) {
    return fail(sentence(CANT_HOLD, base::files::to_utf8(package), opened.error()));
  }
  tovik_update::sha256::Hasher hasher;
  if (auto read = system::hash_through(*handle, hasher); !read) {
    return fail(sentence(CANT_READ, base::files::to_utf8(package), read.error()));
  }
  const std::string actual = hasher.finish_hex();
  if (!base::ascii::iequals(base::ascii::trim(actual),
                                              base::ascii::trim(digest))) {
    return fail(sentence(CHANGED, base::files::to_utf8(package)));
  }
  return Held(std::move(handle));
}

}  // namespace zelvanor_launcher_native::install::msi_batch
