// Unpacks the input as a portable ZIP. Invariants: nothing is ever written outside the
// destination, no link is ever made, and after a success every file below the destination is
// in the file list, every listed file and entry is there, and every file is an entry; after a
// refused name nothing at all was written.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz_input.hpp"
#include "tovik_update/portable.hpp"

namespace fs = std::filesystem;

namespace {

// A folder of its own for this process, on a memory file system when there is one.
const fs::path& root() {
  static const fs::path dir = [] {
    std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string tmpl = base + "/fuzz-extract-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root(), ec);
    });
    return fs::path(tmpl);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path zip = root() / "in.zip";
  const fs::path out = root() / "out";
  const fs::path dest = out / "dest";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(dest);
  {
    std::ofstream(zip, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    std::ofstream(out / "bystander") << "keep";
  }

  auto result = tovik_update::portable::extract(zip, dest);

  std::set<fs::path> written;
  for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    ZL_FUZZ_CHECK(!it->is_symlink());
    if (p == dest || p == out / "bystander") continue;
    const fs::path below = p.lexically_relative(dest);
    ZL_FUZZ_CHECK(!below.empty() && *below.begin() != "..");
    if (it->is_regular_file()) written.insert(below);
  }
  ZL_FUZZ_CHECK(fs::file_size(out / "bystander") == 4);

  // Names are refused before anything is written.
  if (!result) {
    namespace text = tovik_update::portable::text;
    const std::string& why = result.error().text();
    if (why == text::UNSAFE_PATH || why == text::UNSAFE_PATH_OR_LINK || why == text::DUPLICATE_PATHS ||
        why == text::TOO_MANY_FILES) {
      ZL_FUZZ_CHECK(fs::is_empty(dest));
    }
  }
  if (result) {
    const std::set<fs::path> listed(result->files.begin(), result->files.end());
    const std::set<fs::path> entries(result->entries.begin(), result->entries.end());
    ZL_FUZZ_CHECK(listed == written);
    ZL_FUZZ_CHECK(listed.size() == result->files.size());
    for (const fs::path& f : result->files) ZL_FUZZ_CHECK(entries.count(f) == 1);
    for (const fs::path& e : result->entries) ZL_FUZZ_CHECK(fs::exists(fs::symlink_status(dest / e)));
  }
  return 0;
}
