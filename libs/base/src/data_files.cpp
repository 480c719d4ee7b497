// Whole-file reads and atomic writes over the file layer.
//
//   texts          os_error, quoted
//   data files     read_file, read_data_file, set_aside, load_data_file
//   atomic writes  temporary names, the sweep of dead writers' temporaries, write_atomic
#include <limits>
#include <random>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/process_id.hpp"

namespace base::files {

namespace fs = std::filesystem;
using base::fail;
namespace log = base::log;

std::string os_error(int err) { return os_error(std::error_code(err, std::generic_category())); }

std::string os_error(const std::error_code& error) { return fmt::format("{} (os error {})", error.message(), error.value()); }

Result<std::optional<std::string>> read_file(const fs::path& path) {
  std::optional<std::string> text;
  if (auto ec = read_whole(path, text)) return fail(os_error(ec));
  return text;
}

Result<std::optional<std::string>> read_data_file(const fs::path& path, std::uint64_t limit) {
  std::optional<std::string> text;
  DataRefusal refused = DataRefusal::No;
  if (auto ec = read_regular(path, limit, text, refused)) return fail(os_error(ec));
  switch (refused) {
    case DataRefusal::No: return text;
    case DataRefusal::Link: return fail("it is a link, not a file");
    case DataRefusal::NotRegular: return fail("it is not a regular file");
    case DataRefusal::TooLarge: return fail(fmt::format("it is larger than {} bytes", limit));
  }
  return text;
}

bool set_aside(const fs::path& path, std::string_view why, std::string_view log_target) {
  fs::path kept = path;
  kept += DAMAGED_SUFFIX;
  std::error_code ec = rename_replacing(path, kept);
  if (ec && !not_found(ec)) {
    // An older copy that a rename can't replace (a folder, or a file where a folder goes): the
    // systems name that differently, so whatever is there goes and the rename is tried once more.
    auto there = own_attributes(kept);
    if (there && *there && remove_tree(kept)) ec = rename_replacing(path, kept);
  }
  if (ec && not_found(ec)) return true;
  if (ec) {
    log::warn(log_target, "{} can't be used ({}) and couldn't be moved aside to {} ({})", base::files::to_utf8(path), why,
              base::files::to_utf8(kept), error_text(ec));
    return false;
  }
  log::warn(log_target, "{} can't be used ({}); kept it as {}", base::files::to_utf8(path), why, base::files::to_utf8(kept));
  return true;
}

std::optional<std::string> load_data_file(const fs::path& path, std::uint64_t limit, std::string_view log_target) {
  auto text = read_data_file(path, limit);
  if (text) return std::move(*text);
  set_aside(path, text.error().text(), log_target);
  return std::nullopt;
}

std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (unsigned char c : base::files::to_utf8(path)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// ---- atomic writes ----

namespace {

using Native = fs::path::string_type;

constexpr unsigned MAX_NAMES = 65536;
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RANDOM_CHARS = 6;
// Between the target's name and the writer's process id.
constexpr std::string_view TEMP_MARKER = ".tmp-";
// Longer target names are cut so that the temporary name stays within the systems' 255.
constexpr std::size_t MAX_NAME_PART = 200;

Native native(std::string_view ascii) { return Native(ascii.begin(), ascii.end()); }

std::string random_chars() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < RANDOM_CHARS; ++i) out += ALPHABET[pick(gen)];
  return out;
}

bool alphanumeric(Native::value_type c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A target's temporary files are named "." + its name + ".tmp-" + the writer's process id + "-"
// + six random letters and digits, so that a later write can tell whose they are.
struct TempNames {
  Native prefix;  // "." + name + ".tmp-"

  explicit TempNames(const fs::path& name) {
    Native n = name.native();
    if (n.size() > MAX_NAME_PART) n.resize(MAX_NAME_PART);
    prefix = native(".") + n + native(TEMP_MARKER);
  }

  fs::path make(std::uint32_t writer) const {
    return fs::path(prefix + native(fmt::format("{}-{}", writer, random_chars())));  // native path text
  }

  // The writer's process id when `file_name` is one of these temporaries. Unique: the text
  // after the last marker holds no '.', so no other target's temporary reads as ours.
  std::optional<std::uint32_t> writer_of(const Native& file_name) const {
    if (file_name.size() <= prefix.size() || file_name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const Native rest = file_name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == Native::npos || dash == 0 || dash > 10 || rest.size() != dash + 1 + RANDOM_CHARS) return std::nullopt;
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < dash; ++i) {
      if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
      id = id * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    }
    for (std::size_t i = dash + 1; i < rest.size(); ++i)
      if (!alphanumeric(rest[i])) return std::nullopt;
    if (id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(id);
  }
};

// Removes the target's temporary files that a writer left behind when it was killed; those of
// live writers (this process included) stay. Failures are ignored: the write goes on.
void sweep_dead_writers(const fs::path& dir, const TempNames& names) {
  const std::uint32_t own = process::current_process_id();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto writer = names.writer_of(it->path().filename().native());
    if (!writer || *writer == own) continue;
    const auto kind = own_kind(it->path());
    if (!kind || *kind != Own::File) continue;
    if (process::process_running(*writer)) continue;
    (void)remove_file(it->path());
  }
}

// The target as a file path: separators at the end name the same file ("a/b/" is "a/b").
fs::path without_trailing_separators(const fs::path& target) {
  fs::path t = target;
  while (!t.has_filename() && t.has_relative_path()) t = t.parent_path();
  return t;
}

Result<fs::path> parent_folder(const fs::path& file) {
  // Only an empty path or a bare root has no parent; a bare name's parent is the current folder.
  if (!file.has_relative_path()) return fail("no parent folder");
  return file.parent_path();
}

Result<File> create_temporary(const fs::path& parent, const fs::path& dir, const TempNames& names) {
  const std::uint32_t writer = process::current_process_id();
  for (unsigned attempt = 0; attempt < MAX_NAMES; ++attempt) {
    fs::path candidate = dir / names.make(writer);
    File file;
    std::error_code ec = File::open(candidate, File::Mode::Temporary, file);
    if (!ec) return file;
    if (name_taken(ec)) continue;
    return fail(fmt::format("couldn't create a temporary file in {} ({} at path {})", base::files::to_utf8(parent), os_error(ec),
                            quoted(candidate)));
  }
  return fail(fmt::format("couldn't create a temporary file in {} (too many temporary files exist at path {})",
                          base::files::to_utf8(parent), quoted(dir)));
}

}  // namespace

Status write_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path file = without_trailing_separators(target);
  ZL_TRY(const fs::path parent, parent_folder(file));

  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(fmt::format("couldn't create {} ({})", base::files::to_utf8(parent), os_error(ec)));
  }

  fs::path dir = parent;
  if (!dir.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail(fmt::format("couldn't create a temporary file in {} ({})", base::files::to_utf8(parent), os_error(ec)));
    dir = cwd / parent;
  }

  const TempNames names(file.filename());
  sweep_dead_writers(dir, names);
  ZL_TRY(File tmp, create_temporary(parent, dir, names));

  if (auto ec = tmp.write_all(bytes)) {
    tmp.remove();
    return fail(fmt::format("couldn't write {} ({} at path {})", base::files::to_utf8(tmp.path()), os_error(ec), quoted(tmp.path())));
  }
  if (auto ec = tmp.flush()) {
    tmp.remove();
    return fail(fmt::format("couldn't sync {} ({})", base::files::to_utf8(tmp.path()), os_error(ec)));
  }
  if (auto ec = tmp.replace(target)) {
    tmp.remove();
    return fail(fmt::format("couldn't replace {} (failed to persist temporary file: {})", base::files::to_utf8(target), os_error(ec)));
  }
  (void)tmp.close();
  return {};
}

}  // namespace base::files
