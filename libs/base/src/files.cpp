// What the file layer does the same way on every system.
#include "base/files.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>


namespace base::files {

namespace fs = std::filesystem;
using base::fail;

namespace {

// Written data that may wait for the disk before write_behind waits for it.
constexpr std::uint64_t WRITE_BEHIND_WINDOW = 8u << 20;

}  // namespace

// Runs `attempt` until it succeeds, fails for a reason other than busy, or `wait` answers false.
// The pauses double from 100 ms to 3.2 s, so there are at most seven attempts with 6.3 s of
// waiting between them; the next pause, 6.4 s, is over the 4 s bound. The last attempt's error is
// what the caller gets.
std::error_code retry_while_busy(const std::function<std::error_code()>& attempt, const BusyWait& wait) {
  using namespace std::chrono_literals;
  for (auto pause = 100ms;; pause *= 2) {
    std::error_code ec = attempt();
    if (!ec || !rename_busy(ec) || pause > 4s || !wait(pause, ec)) return ec;
  }
}

File::~File() { (void)release(); }

// The source is left with handle -1, so its destructor can't close the handle that now belongs to
// this object.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      on_disk_(other.on_disk_),
      position_(other.position_),
      direct_(other.direct_) {}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-assignment would release the very handle it is about to keep.
  if (this != &other) {
    (void)release();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    on_disk_ = other.on_disk_;
    position_ = other.position_;
    direct_ = other.direct_;
  }
  return *this;
}

// Hands back the raw error code, which read_whole needs to tell a missing file from a real
// failure; open_held turns the code into text instead.
std::error_code File::open(const fs::path& path, Mode mode, File& out, bool direct) {
  return open_native(path, mode, direct, false, out);
}

Result<File> File::open_held(const fs::path& path, Mode mode) {
  File file;
  if (auto ec = open_native(path, mode, false, true, file)) return fail(error_text(ec));
  return file;
}

Result<File> File::open_read(const fs::path& path) { return open_held(path, Mode::Read); }
Result<File> File::create_new(const fs::path& path) { return open_held(path, Mode::CreateNew); }
Result<File> File::overwrite(const fs::path& path) { return open_held(path, Mode::Create); }

Result<std::size_t> File::read(void* buffer, std::size_t size) {
  std::size_t got = 0;
  if (auto ec = read(static_cast<char*>(buffer), size, got)) return fail(error_text(ec));
  return got;
}

Result<std::size_t> File::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  std::size_t got = 0;
  if (auto ec = read_at(offset, static_cast<char*>(buffer), size, got)) return fail(error_text(ec));
  return got;
}

Status File::write_all(const void* data, std::size_t size) {
  if (auto ec = write_all(std::string_view(static_cast<const char*>(data), size))) return fail(error_text(ec));
  return {};
}

Result<std::uint64_t> File::size() {
  std::uint64_t out = 0;
  if (auto ec = size(out)) return fail(error_text(ec));
  return out;
}

void File::start_writeback() {
  if (is_open()) begin_writeback(0, 0);
}

// Keeps the data waiting for the disk bounded during a long write made in rising offsets. Each
// call starts writing its range, then waits for whatever lies more than the window behind
// `offset`. With `on_disk_` at 4 MiB and `offset` at 20 MiB, it waits for the 8 MiB from 4 to 12
// and moves `on_disk_` to 12 MiB.
void File::write_behind(std::uint64_t offset, std::uint64_t length) {
  if (direct_) return;  // gone to the disk already
  begin_writeback(offset, length);
  // This also guards the subtractions below: past it `offset` is at least the window, and `upto`
  // is not before `on_disk_`.
  if (offset < on_disk_ + WRITE_BEHIND_WINDOW) return;
  const std::uint64_t upto = offset - WRITE_BEHIND_WINDOW;
  await_writeback(on_disk_, upto - on_disk_);
  on_disk_ = upto;
}

Status File::close() {
  if (auto ec = release()) return fail(error_text(ec));
  return {};
}

// Releases the handle before deleting, since Windows can refuse to delete a file that is still
// open. Errors of both steps are dropped, so this suits clean-up after another failure.
void File::remove() {
  (void)release();
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
}

// A missing file is no error: `out` stays empty, whereas an existing file of no bytes gives an
// empty string. `out` is set only after the last read, so a failure midway never leaves partial
// text in it.
std::error_code read_whole(const fs::path& path, std::optional<std::string>& out) {
  out.reset();
  File file;
  if (auto ec = File::open(path, File::Mode::Read, file)) return not_found(ec) ? std::error_code() : ec;
  std::string text;
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (auto ec = file.read(buf, sizeof buf, got)) return ec;
    if (got == 0) break;
    text.append(buf, got);
  }
  out = std::move(text);
  return {};
}

// Has four outcomes: an error code, a refusal in `refused`, neither of them with `out` empty (the
// file is missing), or the text. A caller must therefore look at `refused` before it takes an
// empty `out` for a missing file.
std::error_code read_regular(const fs::path& path, std::uint64_t limit, std::optional<std::string>& out,
                             DataRefusal& refused) {
  out.reset();
  refused = DataRefusal::No;
  File file;
  File::Refused kind = File::Refused::No;
  std::uint64_t size = 0;
  if (auto ec = File::open_regular(path, file, kind, size)) return not_found(ec) ? std::error_code() : ec;
  if (kind != File::Refused::No) {
    refused = kind == File::Refused::Link ? DataRefusal::Link : DataRefusal::NotRegular;
    return {};
  }
  // Checked before the buffer is made, so an oversized file costs no allocation.
  if (size > limit) {
    refused = DataRefusal::TooLarge;
    return {};
  }
  // Read to one byte past the limit: a file that grew since it was opened is refused too.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t at = 0;
  for (;;) {
    // The spare byte lets an unchanged file reach its end without growing the buffer: 10 bytes get
    // a buffer of 11, and the next read returns 0. A full buffer means the file grew, so it is
    // either past the limit or the buffer doubles, here to 22 under a limit of 100.
    if (at == text.size()) {
      if (text.size() > limit) {
        refused = DataRefusal::TooLarge;
        return {};
      }
      text.resize(std::min<std::uint64_t>(limit + 1, text.size() * 2));
    }
    std::size_t got = 0;
    if (auto ec = file.read(text.data() + at, text.size() - at, got)) return ec;
    if (got == 0) break;
    at += got;
  }
  // Cuts off the unused tail, and also covers a file that shrank after it was opened.
  text.resize(at);
  out = std::move(text);
  return {};
}

// Stops at `limit` bytes or when the source gives 0, whichever comes first, so a short count is a
// success and the caller has to compare it if the length matters. After a failure, the blocks
// already written stay in `to`.
Result<std::uint64_t> copy_data(const Source& source, File& to, std::uint64_t limit) {
  char buffer[COPY_BUFFER];
  std::uint64_t copied = 0;
  while (copied < limit) {
    const std::uint64_t left = limit - copied;
    const std::size_t want = left < COPY_BUFFER ? static_cast<std::size_t>(left) : COPY_BUFFER;
    ZL_TRY(const std::size_t got, source(buffer, want));
    if (got == 0) break;
    ZL_CHECK(to.write_all(buffer, got));
    copied += got;
  }
  return copied;
}

// The source holds a reference, so `file` must outlive it and stay in place; each call reads on
// from the file's current position.
Source reader(File& file) {
  return [&file](char* buffer, std::size_t size) { return file.read(buffer, size); };
}

Status copy_file(const fs::path& from, const fs::path& to, Copy mode) {
  // The source is opened first, so a missing one fails before the target is created or
  // overwritten.
  ZL_TRY(File in, File::open_read(from));
  ZL_TRY(File out, mode == Copy::CreateNew ? File::create_new(to) : File::overwrite(to));
  ZL_CHECK(copy_data(reader(in), out, UINT64_MAX));
  // The close is explicit because an error it reports would be lost in the destructor.
  return out.close();
}

Own own_kind(const std::optional<std::uint32_t>& attributes) {
  if (!attributes) return Own::Nothing;
  // The link test comes first because a link to a folder can carry both bits on Windows. Read as a
  // folder, it would make remove_tree descend into the link's target and delete what is there.
  if ((*attributes & REPARSE_POINT) != 0) return Own::Link;
  return (*attributes & DIRECTORY) != 0 ? Own::Folder : Own::File;
}

Result<Own> own_kind(const fs::path& path) {
  ZL_TRY(auto attributes, own_attributes(path));
  return own_kind(attributes);
}

// Deletes depth first, since a folder has to be empty before it can go; links are removed
// themselves and not followed. A path that is already gone counts as success. The first failure
// ends the walk, with the entries removed so far staying removed.
Status remove_tree(const fs::path& path) {
  ZL_TRY(const Own kind, own_kind(path));
  if (kind == Own::Nothing) return {};
  if (kind == Own::Link) return remove_link(path);
  if (kind == Own::File) return remove_file(path);
  ZL_TRY(const auto entries, folder_entries(path));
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
    // Collected deepest first: for "a/b/c" with only "a" present this holds "a/b/c", then "a/b",
    // and the reversed loop below creates "a/b" before "a/b/c".
    missing.push_back(current);
    fs::path parent = current.parent_path();
    // A root is its own parent, so without this a missing drive would loop forever.
    if (parent == current) break;
    current = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto created = create_folder(*it); !created) {
      // Another thread or process may have made it meanwhile.
      auto attributes = followed_attributes(*it);
      if (attributes && (*attributes & DIRECTORY) != 0) continue;
      return created;
    }
  }
  return {};
}

namespace {

// Narrow (Linux, tests) and wide (Windows) texts alike; only ASCII is looked at.
template <class Ch>
bool starts_with_ascii(std::basic_string_view<Ch> s, std::string_view ascii) {
  if (s.size() < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (s[i] != static_cast<Ch>(ascii[i])) return false;
  }
  return true;
}

// Wants the backslash after the colon: "C:" alone or "C:x" is relative to the drive's current
// folder, so it doesn't count.
template <class Ch>
bool drive_path(std::basic_string_view<Ch> s) {
  return s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':' &&
         s[2] == '\\';
}

// Turns "\\?\UNC\server\share" into "\\server\share" and "\\?\C:\x" into "C:\x". Other extended
// paths, such as those naming a volume, stay whole, because they have no such plain form.
template <class Ch>
std::basic_string<Ch> strip_extended_prefix(std::basic_string_view<Ch> s) {
  constexpr std::string_view UNC = "\\\\?\\UNC\\";
  constexpr std::string_view PLAIN = "\\\\?\\";
  if (starts_with_ascii(s, UNC)) {
    return std::basic_string<Ch>(2, static_cast<Ch>('\\')) + std::basic_string<Ch>(s.substr(UNC.size()));
  }
  if (starts_with_ascii(s, PLAIN) && drive_path(s.substr(PLAIN.size()))) return std::basic_string<Ch>(s.substr(PLAIN.size()));
  return std::basic_string<Ch>(s);
}

template <class Ch>
bool is_separator(Ch c) {
  return c == static_cast<Ch>('\\') || c == static_cast<Ch>('/');
}

// Windows doesn't normalise a path that carries the extended prefix, so slashes, empty names, "."
// and ".." are resolved here first. "C:/a/./b/../c" keeps the names "a" and "c" and becomes
// "\\?\C:\a\c". Relative paths and those already starting with "\\?\" or "\\.\" come back
// unchanged.
template <class Ch>
std::basic_string<Ch> add_extended_prefix(std::basic_string_view<Ch> s) {
  using Str = std::basic_string<Ch>;
  const auto ascii = [](std::string_view a) { return Str(a.begin(), a.end()); };
  const auto letter = [](Ch c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const bool drive = s.size() >= 3 && letter(s[0]) && s[1] == static_cast<Ch>(':') && is_separator(s[2]);
  const bool unc = s.size() >= 3 && is_separator(s[0]) && is_separator(s[1]) && !is_separator(s[2]) &&
                   s[2] != static_cast<Ch>('?') && s[2] != static_cast<Ch>('.');
  if (!drive && !unc) return Str(s);
  // The names after the root; for UNC the server and share are part of the root.
  std::vector<std::basic_string_view<Ch>> names;
  std::size_t at = drive ? 3 : 2;
  // The bound includes the end, so a trailing separator yields one last empty name, which the
  // filter below drops.
  while (at <= s.size()) {
    std::size_t end = at;
    while (end < s.size() && !is_separator(s[end])) ++end;
    names.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  std::size_t fixed = 0;  // names that belong to the root
  Str root = drive ? ascii("\\\\?\\") + Str(s.substr(0, 2)) : ascii("\\\\?\\UNC");
  if (unc) {
    while (fixed < names.size() && fixed < 2) {
      if (names[fixed].empty()) return Str(s);  // "\\server" or "\\server\\x": no share to stand on
      root += static_cast<Ch>('\\');
      root += Str(names[fixed]);
      ++fixed;
    }
    if (fixed < 2) return Str(s);
  }
  std::vector<std::basic_string_view<Ch>> kept;
  for (std::size_t i = fixed; i < names.size(); ++i) {
    const auto name = names[i];
    if (name.empty() || (name.size() == 1 && name[0] == static_cast<Ch>('.'))) continue;
    if (name.size() == 2 && name[0] == static_cast<Ch>('.') && name[1] == static_cast<Ch>('.')) {
      // At the root there is nothing to pop, so "C:\..\x" becomes "\\?\C:\x"; a UNC path likewise
      // can't climb out of its share.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(name);
  }
  Str out = root;
  for (const auto& name : kept) {
    out += static_cast<Ch>('\\');
    out += Str(name);
  }
  // A drive's root keeps its separator ("\\?\C:\"); so does a path that ended in one.
  if (kept.empty() && drive) out += static_cast<Ch>('\\');
  if (!kept.empty() && is_separator(s.back())) out += static_cast<Ch>('\\');
  return out;
}

}  // namespace

std::string without_extended_prefix(std::string_view native) { return strip_extended_prefix(native); }
std::wstring without_extended_prefix(std::wstring_view native) { return strip_extended_prefix(native); }
std::string extended_form(std::string_view native) { return add_extended_prefix(native); }
std::wstring extended_form(std::wstring_view native) { return add_extended_prefix(native); }

}  // namespace base::files
