/*
 * Chooses how a file's signature is checked. A test build compares the file's SHA-256 digest with
 * a list and reports a fixed signer; other builds hand the check to the system verifier with the
 * configured trust file.
 */
#include "tovik_update/authenticode.hpp"

#include <cstdlib>
#include <fstream>
#include <set>

#include "base/files.hpp"
#include "tovik_update/sha256.hpp"
#include "base/ascii.hpp"
#include "base/environment.hpp"

namespace tovik_update::authenticode {

namespace fs = std::filesystem;
using base::fail;

namespace {

#ifdef ZL_TEST_TRUST_LIST
constexpr bool TRUST_LIST_BUILD = true;
#else
constexpr bool TRUST_LIST_BUILD = false;
#endif

#ifdef ZL_AUTHENTICODE_TRUST_FILE
constexpr std::string_view CONFIGURED_TRUST_FILE = ZL_AUTHENTICODE_TRUST_FILE;
#else
constexpr std::string_view CONFIGURED_TRUST_FILE = "/etc/ssl/certs/ca-certificates.crt";
#endif

Result<std::string> digest_of(const fs::path& path) {
  ZL_TRY(base::files::File file, base::files::File::open_read(path));
  sha256::Hasher hasher;
  // Hashes in chunks, so memory use doesn't grow with the file.
  char buffer[base::files::COPY_BUFFER];
  for (;;) {
    ZL_TRY(std::size_t n, file.read(buffer, sizeof buffer));
    if (n == 0) break;
    hasher.update(buffer, n);
  }
  return hasher.finish_hex();
}

}  // namespace

fs::path default_trust_file() { return base::files::from_utf8(CONFIGURED_TRUST_FILE); }

Verifier listed_verifier(fs::path list_file) {
  return [list_file = std::move(list_file)](const fs::path& path) -> Result<Signer> {
    // The list is read anew at each check, so changes to it take effect at once. A list that can't
    // be opened leaves the set empty, and every file is refused.
    std::ifstream in(list_file);
    std::set<std::string> digests;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) digests.insert(base::ascii::to_lower(line));
    }
    ZL_TRY(std::string digest, digest_of(path));
    if (digests.count(digest) == 0) return fail("the file is not on the test list of signed files");
    return TEST_LIST_SIGNER;
  };
}

Verifier default_verifier() {
  if constexpr (TRUST_LIST_BUILD) {
    const auto list = base::env(std::string(TRUSTED_FILES_VARIABLE).c_str());
    // With the variable unset the path is empty, so no list opens and nothing passes.
    return listed_verifier(list ? base::files::from_utf8(*list) : fs::path());
  }
  return system_verifier(default_trust_file());
}

}  // namespace tovik_update::authenticode
