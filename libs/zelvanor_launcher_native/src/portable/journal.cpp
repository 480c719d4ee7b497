// The journal of an install or a removal in its staging folder, and the recovery that reads it
// after a kill.
//
// The install writes the journal before it touches the install folder and the "backed-up"
// marker once every old file has a flushed copy in the backup. So after a kill:
//   - no marker: no original is gone and nothing new is placed; the folder holds the old version
//     (and a folder the install made goes again when empty);
//   - marker, and "installed.json" holds the new record: the new files were all in place and on
//     the disk before the record was written; the update is finished;
//   - marker, and the old record (or none) in "installed.json": the new files go and the backup
//     comes back.
// A removal writes its journal, deletes the files (the executable last) and then drops the
// record: a journal whose record is still there is finished, one whose record is gone (or is
// another one by now) only leaves its folder.
//
// A journal is outside input like any file: it is acted on only when the folder it names is one
// the launcher installs the app to.
#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "portable/staging.hpp"
#include "base/files.hpp"
#include "tovik_update/path_parts.hpp"
#include "tovik_update/paths.hpp"
#include "base/process_id.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace zelvanor_launcher_native::portable {

namespace fs = std::filesystem;
namespace files = base::files;
namespace path_parts = tovik_update::path_parts;
namespace log = base::log;
using base::fail;
using zelvanor_launcher_core::platform::PackageKind;

namespace {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::portable";
constexpr std::string_view HEADER = "zelvanor-launcher staging journal 1";
constexpr std::string_view END = "end";
constexpr std::string_view REMOVAL = "remove";
constexpr std::string_view YES = "yes";

std::mutex& active_mutex() {
  static std::mutex m;
  return m;
}
std::set<fs::path>& active_folders() {
  static std::set<fs::path> folders;
  return folders;
}
bool is_active(const fs::path& path) {
  std::lock_guard lock(active_mutex());
  return active_folders().count(path) != 0;
}

// ---- the text form ----

// '%', control characters and DEL as %XX, so every value is one line.
std::string escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '%' || u < 0x20 || u == 0x7F) {
      out += fmt::format("%{:02X}", u);
    } else {
      out += c;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto u = static_cast<unsigned char>(value[i]);
    if (u < 0x20 || u == 0x7F) return std::nullopt;
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int hi = hex_digit(value[i + 1]);
    const int lo = hex_digit(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char decoded = static_cast<char>(hi * 16 + lo);
    const auto d = static_cast<unsigned char>(decoded);
    // Only what `escape` writes that way, so one journal has one text.
    if (!(decoded == '%' || d < 0x20 || d == 0x7F)) return std::nullopt;
    out += decoded;
    i += 2;
  }
  if (!base::utf8::valid(out)) return std::nullopt;
  return out;
}

Result<std::string> path_text(const fs::path& path) {
  try {
    const std::u8string u8 = path.u8string();
    std::string s(u8.begin(), u8.end());
    if (!base::utf8::valid(s)) return fail("the path is not valid Unicode");
    return s;
  } catch (const std::exception&) {
    return fail("the path is not valid Unicode");
  }
}

fs::path text_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::optional<std::int64_t> integer(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty() || text.front() == '+') return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  if (text.size() > 2 && text.substr(0, 2) == "-0") return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

bool plain_relative(const fs::path& p) { return !p.empty() && path_parts::is_plain_relative(p); }

}  // namespace

Result<std::string> journal_text(const Journal& j) {
  std::string out(HEADER);
  out += '\n';
  auto line = [&out](std::string_view key, std::string_view value) {
    out += key;
    out += ' ';
    out += escape(value);
    out += '\n';
  };
  auto path_line = [&](std::string_view key, const fs::path& p) -> Status {
    ZL_TRY(std::string t, path_text(p));
    line(key, t);
    return {};
  };
  auto stamp = [&](std::string_view prefix, const Stamp& s) -> Status {
    line(std::string(prefix) + "-version", s.version);
    line(std::string(prefix) + "-installed-at", std::to_string(s.installed_at));
    return path_line(std::string(prefix) + "-path", s.path);
  };
  const bool removal = j.step == Journal::Step::Removal;
  line("app", j.app);
  if (removal) line("step", REMOVAL);
  ZL_CHECK(path_line("folder", j.folder));
  if (!removal) ZL_CHECK(path_line("package", j.package));
  if (j.made_folder) line("made-folder", YES);
  if (j.previous) ZL_CHECK(stamp("previous", *j.previous));
  if (!removal) ZL_CHECK(stamp("next", j.next));
  for (const fs::path& p : j.placed) ZL_CHECK(path_line("placed", p));
  for (const fs::path& p : j.backed_up) ZL_CHECK(path_line("backed-up", p));
  out += END;
  out += '\n';
  if (out.size() > JOURNAL_LIMIT || j.placed.size() + j.backed_up.size() > JOURNAL_ENTRIES)
    return fail("the update is too large to keep a journal of");
  return out;
}

Result<Journal> read_journal(std::string_view text) {
  const auto bad = [](std::string_view why) { return fail(fmt::format("the journal is damaged ({})", why)); };
  if (text.size() > JOURNAL_LIMIT) return bad("too large");
  if (!text.starts_with(HEADER) || text.size() == HEADER.size() || text[HEADER.size()] != '\n')
    return bad("unknown format");
  text.remove_prefix(HEADER.size() + 1);

  Journal j;
  std::set<std::string, std::less<>> seen;
  std::optional<std::string> prev_version, prev_at, prev_path, next_version, next_at, next_path;
  bool ended = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) return bad("cut off");
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (line == END) {
      ended = true;
      break;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return bad("a line without a value");
    const std::string_view key = line.substr(0, space);
    auto value = unescape(line.substr(space + 1));
    if (!value) return bad("an unreadable value");

    if (key == "placed" || key == "backed-up") {
      if (j.placed.size() + j.backed_up.size() >= JOURNAL_ENTRIES) return bad("too many files");
      fs::path p = text_path(*value);
      if (!plain_relative(p)) return bad("an unsafe file path");
      (key == "placed" ? j.placed : j.backed_up).push_back(std::move(p));
      continue;
    }
    if (!seen.emplace(key).second) return bad("a repeated key");
    if (key == "app") {
      j.app = std::move(*value);
    } else if (key == "step") {
      if (*value != REMOVAL) return bad("an unknown step");
      j.step = Journal::Step::Removal;
    } else if (key == "made-folder") {
      if (*value != YES) return bad("an unreadable value");
      j.made_folder = true;
    } else if (key == "folder") {
      j.folder = text_path(*value);
    } else if (key == "package") {
      j.package = text_path(*value);
    } else if (key == "previous-version") {
      prev_version = std::move(*value);
    } else if (key == "previous-installed-at") {
      prev_at = std::move(*value);
    } else if (key == "previous-path") {
      prev_path = std::move(*value);
    } else if (key == "next-version") {
      next_version = std::move(*value);
    } else if (key == "next-installed-at") {
      next_at = std::move(*value);
    } else if (key == "next-path") {
      next_path = std::move(*value);
    } else {
      return bad("an unknown key");
    }
  }
  if (!ended) return bad("cut off");
  if (!text.empty()) return bad("text after its end");
  auto stamp = [](const std::string& version, const std::string& at, const std::string& path) -> std::optional<Stamp> {
    const auto t = integer(at);
    fs::path p = text_path(path);
    if (!t || !p.is_absolute()) return std::nullopt;
    return Stamp{version, *t, std::move(p)};
  };
  if (j.app.empty() || !j.folder.is_absolute()) return bad("missing the app or its folder");
  const int previous_keys = (prev_version ? 1 : 0) + (prev_at ? 1 : 0) + (prev_path ? 1 : 0);
  if (previous_keys == 3) {
    j.previous = stamp(*prev_version, *prev_at, *prev_path);
    if (!j.previous) return bad("an unreadable old record");
  } else if (previous_keys != 0) {
    return bad("a part of the old record");
  }
  if (j.step == Journal::Step::Removal) {
    // A removal names the record it removes and nothing of an install.
    if (!j.previous) return bad("missing the record it removes");
    if (seen.count("package") != 0 || next_version || next_at || next_path || j.made_folder || !j.placed.empty() ||
        !j.backed_up.empty())
      return bad("an install's value in a removal");
    return j;
  }
  if (!j.package.is_absolute()) return bad("missing the package");
  if (!next_version || !next_at || !next_path) return bad("missing the new record");
  auto next = stamp(*next_version, *next_at, *next_path);
  if (!next) return bad("an unreadable new record");
  j.next = std::move(*next);
  // Only a first install makes the folder.
  if (j.made_folder && j.previous) return bad("a made folder with an old record");
  return j;
}

// ---- staging folders ----

ActiveStaging::ActiveStaging(fs::path path) : path_(std::move(path)) {
  std::lock_guard lock(active_mutex());
  active_folders().insert(path_);
}

ActiveStaging::~ActiveStaging() {
  std::lock_guard lock(active_mutex());
  active_folders().erase(path_);
}

void remove_staging(const fs::path& path) {
  for (const fs::path& part : {path / "backup", path / "unpacked", path / BACKED_UP_FILE, path / JOURNAL_FILE, path}) {
    (void)files::remove_tree(part);
  }
}

// ---- recovery ----

namespace {

struct StagingName {
  std::string app;
  std::uint32_t process = 0;
};

// "{app}-{process id}-{nanoseconds}", the app one of the catalog's.
std::optional<StagingName> staging_name(const std::string& name) {
  const auto last = name.rfind('-');
  if (last == std::string::npos || last + 1 == name.size() || last == 0) return std::nullopt;
  const auto middle = name.rfind('-', last - 1);
  if (middle == std::string::npos || middle == 0 || middle + 1 == last) return std::nullopt;
  const auto digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  const std::string_view nanos = std::string_view(name).substr(last + 1);
  const std::string_view process = std::string_view(name).substr(middle + 1, last - middle - 1);
  if (!digits(nanos) || !digits(process)) return std::nullopt;
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(process.data(), process.data() + process.size(), id);
  if (ec != std::errc() || end != process.data() + process.size()) return std::nullopt;
  StagingName out{name.substr(0, middle), id};
  if (TovikApp::by_id(out.app) == nullptr) return std::nullopt;
  return out;
}

bool regular_file(const fs::path& path) {
  const auto kind = files::own_kind(path);
  return kind && *kind == files::Own::File;
}

// The journal, read without following a link and no further than its limit.
Result<std::optional<Journal>> load_journal(const fs::path& staging) {
  const fs::path file = staging / JOURNAL_FILE;
  const auto kind = files::own_kind(file);
  if (kind && *kind == files::Own::Nothing) return std::optional<Journal>();
  if (!kind || *kind != files::Own::File) return fail(fmt::format("{} is not a regular file", base::files::to_utf8(file)));
  ZL_TRY(files::File in, files::File::open_read(file));
  std::string text;
  char buffer[8192];
  for (;;) {
    ZL_TRY(std::size_t n, in.read(buffer, sizeof buffer));
    if (n == 0) break;
    if (text.size() + n > JOURNAL_LIMIT) return fail(fmt::format("{} is too large", base::files::to_utf8(file)));
    text.append(buffer, n);
  }
  ZL_TRY(Journal journal, read_journal(text));
  return std::optional<Journal>(std::move(journal));
}

// Takes the new files out of the install folder and puts the backup back.
Status undo(const Journal& j, const fs::path& staging) {
  const fs::path& folder = j.folder;
  for (const fs::path& file : j.placed) {
    const fs::path target = folder / file;
    ZL_CHECK(validate_owned_directory(folder, target.parent_path()));
    ZL_TRY(auto attributes, files::own_attributes(target));
    if (attributes && (*attributes & files::LINK_OR_FOLDER) == 0) ZL_CHECK(files::remove_file(target));
  }
  std::vector<fs::path> restored;
  for (const fs::path& file : j.backed_up) {
    const fs::path copy = staging / "backup" / file;
    if (!regular_file(copy)) continue;
    // Folders are made inside the install folder only; one that is gone stays gone.
    ZL_TRY(const auto there, files::own_attributes(folder));
    if (!there) return fail("the install folder is gone");
    const fs::path target = folder / file;
    ZL_CHECK(validate_owned_directory(folder, target.parent_path()));
    ZL_CHECK(files::create_folders(target.parent_path()));
    ZL_TRY(auto attributes, files::own_attributes(target));
    if (attributes && (*attributes & files::LINK_OR_FOLDER) != 0) return fail(std::string(text::RECORDED_FILE_REPLACED));
    ZL_CHECK(files::copy_file(copy, target, files::Copy::Overwrite));
    restored.push_back(target);
  }
  return files::flush(restored);
}

bool same_place(const fs::path& a, const fs::path& b) {
  return path_parts::components(a) == path_parts::components(b);
}

struct Context {
  const paths::Paths& paths;
  const manifest::Apps& records;
  const Location& location;
  const Forget& forget;
};

// Whether `folder` is where the launcher installs `app`: the folder of its record, or the app's
// folder under its install location or under the data folder's "apps", resolved as an install
// resolves them.
bool launcher_folder(const Context& c, const std::string& app, const fs::path& folder) {
  std::vector<fs::path> candidates;
  if (const auto it = c.records.find(app); it != c.records.end() && it->second.kind == PackageKind::PortableZip)
    candidates.push_back(it->second.path.parent_path());
  std::vector<fs::path> roots{c.paths.data / "apps"};
  if (c.location) {
    if (auto chosen = c.location(app)) roots.push_back(std::move(*chosen));
  }
  for (const fs::path& root : roots) {
    if (!validate_directory(root)) continue;
    if (auto resolved = resolve_missing(root)) candidates.push_back(*resolved / files::from_utf8(app));
  }
  return std::any_of(candidates.begin(), candidates.end(), [&](const fs::path& p) { return same_place(p, folder); });
}

// Moves the staging folder out of recovery's way, untouched inside, and says so.
Status set_aside(const fs::path& staging, const TovikApp& row, const fs::path& folder) {
  fs::path aside = staging;
  aside += ".set-aside";
  ZL_TRY(const bool moved, files::move_new(staging, aside));
  if (!moved) return fail("the journal couldn't be set aside");
  log::warn(LOG_TARGET, "{}: a staging journal names {}, which isn't a folder the launcher installs {} to; set it "
            "aside untouched as {}", row.name, base::files::to_utf8(folder), row.name, base::files::to_utf8(aside));
  return {};
}

Status recover_removal(const Context& c, const Journal& j, const fs::path& staging, const TovikApp& row,
                       const std::optional<Stamp>& current) {
  if (current && *current == *j.previous) {
    // Cut off before the record went: the rest of the files go, then the record.
    const Record& record = c.records.at(j.app);
    if (!same_place(record.path.parent_path(), j.folder)) return fail("the journal names another folder than the record");
    ZL_CHECK(delete_recorded(row, record));
    ZL_CHECK(c.forget(j.app));
    log::info(LOG_TARGET, "{}: the removal was cut off; finished it", row.name);
  }
  remove_staging(staging);
  return {};
}

Status recover_one(const Context& c, const fs::path& staging, const std::string& app) {
  ZL_TRY(std::optional<Journal> journal, load_journal(staging));
  if (!journal) {
    // Without a journal the install folder was never touched, or the step was settled and its
    // backup already gone. A backup without one is kept: recovery files left for the user.
    if (const auto kind = files::own_kind(staging / "backup"); kind && *kind == files::Own::Folder) {
      const auto kept = files::folder_entries(staging / "backup");
      if (!kept || !kept->empty()) return {};
    }
    remove_staging(staging);
    return {};
  }
  const Journal& j = *journal;
  if (j.app != app || j.folder.filename() != files::from_utf8(app)) return fail("the journal names another app");
  const TovikApp& row = *TovikApp::by_id(app);
  std::optional<Stamp> current;
  if (const auto it = c.records.find(app); it != c.records.end()) current = Stamp::of(it->second);
  // A removal whose record is gone (or was since replaced by a new install's) has nothing left
  // to do outside its staging folder.
  const bool settled = j.step == Journal::Step::Removal && (!current || *current != *j.previous);
  if (!settled && !launcher_folder(c, app, j.folder)) return set_aside(staging, row, j.folder);
  if (j.step == Journal::Step::Removal) return recover_removal(c, j, staging, row, current);

  if (current && *current == j.next) {
    // Committed: a successful install deletes its download.
    if (same_place(j.package.parent_path(), c.paths.cache / "downloads") && regular_file(j.package)) {
      std::error_code ignored;
      fs::remove(j.package, ignored);
    }
    log::info(LOG_TARGET, "{}: the update to {} was cut off after it was recorded; finished it", row.name,
              j.next.version);
  } else if (current == j.previous) {
    ZL_CHECK(validate_owned_directory(j.folder, j.folder));
    if (regular_file(staging / BACKED_UP_FILE)) {
      ZL_CHECK(undo(j, staging));
      // The folder is whole again: from here on the backup is not needed.
      ZL_CHECK(files::remove_file(staging / BACKED_UP_FILE));
      log::info(LOG_TARGET, "{}: the update to {} was cut off; put the previous files back", row.name,
                j.next.version);
    }
    // Folders the new files needed, and the install folder when the install made it.
    remove_empty_folders(j.folder, j.placed, j.made_folder);
  } else {
    return fail("the journal names neither the recorded version nor the one it installed");
  }
  remove_staging(staging);
  return {};
}

}  // namespace

std::vector<std::string> recover(const paths::Paths& paths, const manifest::Apps& records,
                                 const Location& location, const Forget& forget,
                                 std::optional<std::string_view> only) {
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  const Context context{paths, records, location, forget};
  std::vector<std::string> failures;
  const fs::path folder = paths.cache / "staging";
  std::vector<std::pair<fs::path, StagingName>> found;
  for (const fs::path& entry : files::folder_entries(folder).value_or(std::vector<fs::path>{})) {
    const auto kind = files::own_kind(entry);
    if (!kind || *kind != files::Own::Folder) continue;
    auto name = staging_name(files::to_utf8(entry.filename()));
    if (!name || (only && name->app != *only)) continue;
    found.emplace_back(entry, std::move(*name));
  }
  const std::uint32_t own = base::process::current_process_id();
  for (const auto& [path, name] : found) {
    if (name.process == own ? is_active(path) : base::process::process_running(name.process)) continue;
    if (auto done = recover_one(context, path, name.app); !done) {
      const std::string text = fmt::format("{}: an update cut off earlier couldn't be put right ({}). Its files are in {}",
                                           TovikApp::by_id(name.app)->name, done.error(), base::files::to_utf8(path));
      log::warn(LOG_TARGET, "{}", text);
      failures.push_back(text);
    }
  }
  return failures;
}

}  // namespace zelvanor_launcher_native::portable
