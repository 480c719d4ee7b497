#include <zip.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "portable/central_directory.hpp"
#include "portable/names.hpp"
#include "base/files.hpp"
#include "base/lower_case.hpp"
#include "tovik_update/path_parts.hpp"
#include "tovik_update/portable.hpp"

namespace tovik_update::portable {

namespace fs = std::filesystem;
using base::fail;

std::string text::unreadable(std::string_view reason) {
  return fmt::format("couldn't read the portable ZIP ({})", reason);
}

namespace {

constexpr std::uint32_t UNIX_FILE_TYPE = 0xF000;
constexpr std::uint32_t UNIX_SYMBOLIC_LINK = 0xA000;

// libzip reads the archive through this source, so that every read is a positioned read of our
// own file and a failing read keeps the system's own text.
struct Source {
  base::files::File* file = nullptr;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  zip_error_t error{};
  std::string os_error;  // the system's text of the last failed read

  Source(base::files::File& f, std::uint64_t s) : file(&f), size(s) { zip_error_init(&error); }
  ~Source() { zip_error_fini(&error); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  static zip_int64_t call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& self = *static_cast<Source*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self.position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (self.position >= self.size) return 0;
        const zip_uint64_t left = self.size - self.position;
        const auto want = static_cast<std::size_t>(std::min<zip_uint64_t>({length, left, 1u << 30}));
        auto got = self.file->read_at(self.position, data, want);
        if (!got) {
          self.os_error = got.error().text();
          zip_error_set(&self.error, ZIP_ER_READ, 0);
          return -1;
        }
        self.position += *got;
        return static_cast<zip_int64_t>(*got);
      }
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self.error);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->size = self.size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self.error, data, length);
      case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(self.position, self.size, data, length, &self.error);
        if (to < 0) return -1;
        self.position = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self.position);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// The text of a libzip failure, or of the system when it came from reading the file.
std::string reader_text(const Source& source, zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_READ && !source.os_error.empty()) return source.os_error;
  return zip_error_strerror(error);
}

Result<Archive> open_archive(Source& source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&Source::call, &source, &error);
  if (src == nullptr) {
    std::string reason = reader_text(source, &error);
    zip_error_fini(&error);
    return fail(text::unreadable(reason));
  }
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(src);
    std::string reason = reader_text(source, &error);
    zip_error_fini(&error);
    return fail(text::unreadable(reason));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // Only Unix-made entries carry a file type, in the upper half of the attributes.
  if (system != ZIP_OPSYS_UNIX || attributes == 0) return false;
  return ((attributes >> 16) & UNIX_FILE_TYPE) == UNIX_SYMBOLIC_LINK;
}

// Copies the entry's data into a new file, reading at most one byte more than declared.
Result<std::uint64_t> write_entry(Source& source, zip_file_t* entry, const fs::path& target, std::uint64_t declared) {
  ZL_TRY(base::files::File out, base::files::File::create_new(target));
  const std::uint64_t limit = declared + 1;  // the total check keeps this far from overflowing
  bool short_of_declared = false;
  auto read = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
    zip_int64_t n = zip_fread(entry, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    zip_error_t* error = zip_file_get_error(entry);
    // libzip checks the size only once the data has ended, and after the CRC: data that ended
    // before its declared size with a matching CRC.
    if (zip_error_code_zip(error) == ZIP_ER_INCONS) {
      short_of_declared = true;
      return std::size_t{0};
    }
    return fail(reader_text(source, error));
  };
  ZL_TRY(std::uint64_t copied, base::files::copy_data(read, out, limit));
  if (short_of_declared || copied != declared) return fail(std::string(text::UNEXPECTED_SIZE));
  // Installs flush every file before they commit; starting now overlaps that with the rest.
  out.start_writeback();
  ZL_CHECK(out.close());
  return copied;
}

// The bytes left for a name below the destination within MAX_PATH_TEXT.
std::size_t destination_room(const fs::path& destination) {
  const std::size_t used = path_parts::to_text(destination).size() + 1;
  return used >= MAX_PATH_TEXT ? 0 : MAX_PATH_TEXT - used;
}

// Where 8.3 short names are made, a name shaped like one may name another entry of its folder
// ("LONGFO~1" beside "LongFolderName"): such a pair is refused. Folders are numbered as they
// are met, so the cost grows with the names' length, not their depth times it.
base::Status no_alias_pairs(const std::vector<std::vector<std::string>>& entries) {
  std::map<std::pair<std::size_t, std::string>, std::size_t> folders;  // (parent, lower-case name) -> number
  std::vector<std::vector<std::string>> members(1);                    // each folder's names; 0: the top
  for (const std::vector<std::string>& parts : entries) {
    std::size_t parent = 0;
    for (const std::string& name : parts) {
      auto [at, added] = folders.try_emplace({parent, base::lower_case(name)}, members.size());
      if (added) {
        members[parent].push_back(name);
        members.emplace_back();
      }
      parent = at->second;
    }
  }
  for (const std::vector<std::string>& names : members) {
    for (const std::string& alias : names) {
      if (!names::is_short_alias(alias)) continue;
      for (const std::string& other : names) {
        if (names::may_be_alias_of(alias, other)) return fail(std::string(text::UNSAFE_PATH));
      }
    }
  }
  return {};
}

// The entry's components joined by "/" when every rule holds: inside the destination, plain,
// no backslash or colon, kept by Windows under its own name, and within the bounds of depth and length.
Result<std::string> checked_name(const std::string& name, std::size_t room) {
  auto parts = names::enclosed_name(name);
  if (!parts) return fail(std::string(text::UNSAFE_PATH));
  for (const std::string& part : *parts) {
    if (!names::is_plain(part)) return fail(std::string(text::UNSAFE_PATH_OR_LINK));
  }
  if (name.find_first_of("\\:") != std::string::npos) return fail(std::string(text::UNSAFE_PATH_OR_LINK));
  if (parts->size() > MAX_DEPTH) return fail(std::string(text::UNSAFE_PATH));
  std::string joined;
  for (const std::string& part : *parts) {
    if (part.size() > MAX_COMPONENT || !names::windows_keeps(part)) return fail(std::string(text::UNSAFE_PATH));
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  if (joined.size() > room) return fail(std::string(text::UNSAFE_PATH));
  return joined;
}

}  // namespace

Result<Extracted> extract(const fs::path& zip, const fs::path& destination) {
  ZL_TRY(base::files::File file, base::files::File::open_read(zip));
  ZL_TRY(std::uint64_t size, file.size());
  Source source(file, size);  // outlives the archive, which reads through it
  ZL_TRY(Archive archive, open_archive(source));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail(text::unreadable(zip_strerror(archive.get())));
  if (static_cast<std::uint64_t>(count) > MAX_ENTRIES) return fail(std::string(text::TOO_MANY_FILES));
  Extracted out;
  if (count == 0) return out;

  std::vector<std::string_view> reader_names;
  reader_names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) return fail(text::unreadable(zip_strerror(archive.get())));
    reader_names.emplace_back(name);
  }
  auto raw = central_directory::raw_names(file, size, reader_names);
  if (!raw) return fail(text::unreadable(raw.error().text()));

  // Every name is checked before anything is written.
  struct Planned {
    fs::path relative;
    bool folder = false;
  };
  std::vector<Planned> plan;
  plan.reserve(static_cast<std::size_t>(count));
  const std::size_t room = destination_room(destination);
  std::set<std::string> seen;
  std::vector<std::vector<std::string>> all_parts;
  all_parts.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = names::stored_name_text((*raw)[static_cast<std::size_t>(i)]);
    ZL_TRY(std::string joined, checked_name(name, room));
    if (is_symbolic_link(archive.get(), static_cast<zip_uint64_t>(i))) return fail(std::string(text::UNSAFE_PATH_OR_LINK));
    if (!seen.insert(base::lower_case(joined)).second) return fail(std::string(text::DUPLICATE_PATHS));
    fs::path relative;
    auto parts = names::enclosed_name(name);
    for (const std::string& part : *parts) relative /= path_parts::from_utf8(part);
    all_parts.push_back(std::move(*parts));
    plan.push_back({std::move(relative), name.back() == '/' || name.back() == '\\'});
  }
  ZL_CHECK(no_alias_pairs(all_parts));

  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const Planned& planned = plan[static_cast<std::size_t>(i)];
    Entry entry(zip_fopen_index(archive.get(), index, 0));
    if (!entry) return fail(reader_text(source, zip_get_error(archive.get())));
    out.entries.push_back(planned.relative);
    const fs::path target = destination / planned.relative;

    if (planned.folder) {
      ZL_CHECK(base::files::create_folders(target));
      continue;
    }

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
      return fail(reader_text(source, zip_get_error(archive.get())));
    }
    const std::uint64_t declared = st.size;
    if (declared > MAX_TOTAL_SIZE - total) return fail(std::string(text::TOO_LARGE));
    total += declared;

    ZL_CHECK(base::files::create_folders(target.parent_path()));
    ZL_CHECK(write_entry(source, entry.get(), target, declared));
    out.files.push_back(planned.relative);
  }
  return out;
}

}  // namespace tovik_update::portable
