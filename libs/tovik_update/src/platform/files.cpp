/*
 * Builds whole operations from the per-system file primitives: copying a file, removing a folder
 * tree, creating a chain of folders. Data moves through copy_data, pulled from a Source and pushed
 * into a File. The first failure ends the work and leaves what was done so far in place.
 */
#include "tovik_update/files.hpp"

#include <system_error>
#include <vector>

#include "tovik_update/paths.hpp"

namespace tovik_update::files {

namespace fs = std::filesystem;

Result<std::uint64_t> copy_data(const Source& source, File& to, std::uint64_t limit) {
  char buffer[COPY_BUFFER];
  std::uint64_t copied = 0;
  while (copied < limit) {
    const std::uint64_t left = limit - copied;
    // The last request is cut to what is left, so the source isn't asked for bytes past the limit.
    const std::size_t want = left < COPY_BUFFER ? static_cast<std::size_t>(left) : COPY_BUFFER;
    ZL_TRY(const std::size_t got, source(buffer, want));
    if (got == 0) break;
    ZL_CHECK(to.write_all(buffer, got));
    copied += got;
  }
  return copied;
}

// The Source keeps a reference, so the file must outlive it.
Source reader(File& file) {
  return [&file](char* buffer, std::size_t size) { return file.read(buffer, size); };
}

Status copy_file(const fs::path& from, const fs::path& to, Copy mode) {
  ZL_TRY(File in, File::open_read(from));
  // The source is opened first: if that fails, the target is neither created nor emptied.
  ZL_TRY(File out, mode == Copy::CreateNew ? File::create_new(to) : File::overwrite(to));
  ZL_CHECK(copy_data(reader(in), out, UINT64_MAX));
  // Closed by hand because the destructor would drop an error from closing.
  return out.close();
}

Status remove_tree(const fs::path& path) {
  ZL_TRY(auto attributes, own_attributes(path));
  if (!attributes) return {};
  // Tested before DIRECTORY, since a link to a folder has both bits and must not be descended
  // into.
  if ((*attributes & REPARSE_POINT) != 0) return remove_link(path);
  if ((*attributes & DIRECTORY) == 0) return remove_file(path);
  std::error_code ec;
  // Listed in full before anything is deleted, so the iterator doesn't run over a changing folder.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return zelvanor_launcher_core::fail(paths::os_error(ec));
  for (const fs::path& entry : entries) ZL_CHECK(remove_tree(entry));
  return remove_empty_folder(path);
}

Status create_folders(const fs::path& path) {
  // Walk up to the first thing that exists, then create the missing folders downwards.
  std::vector<fs::path> missing;
  for (fs::path current = path; !current.empty();) {
    if (auto attributes = followed_attributes(current)) {
      // Something that isn't a folder: let the system say what is wrong with it.
      if ((*attributes & DIRECTORY) == 0) return create_folder(current);
      break;
    }
    missing.push_back(current);
    fs::path parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto created = create_folder(*it); !created) {
      // Another thread or process may have made it meanwhile.
      auto attributes = followed_attributes(*it);
      // Also covers "a/b/", whose parent is "a/b": the second creation finds the folder there.
      if (attributes && (*attributes & DIRECTORY) != 0) continue;
      return created;
    }
  }
  return {};
}

}  // namespace tovik_update::files
