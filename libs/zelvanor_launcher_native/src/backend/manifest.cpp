/*
 * Turns the records of installed apps into JSON text and back, and looks after the file that holds
 * them. Reading finds the apps object in either of two layouts and builds one record per entry;
 * the first value that doesn't fit fails the whole read. Loading has no error to return: a file it
 * can't use gives an empty manifest, and that file is moved aside at once or, failing that,
 * remembered for the save. Saving keeps a fixed order: build the text, check its size, move the
 * remembered file away, then write.
 */
#include "zelvanor_launcher_native/manifest.hpp"

#include <cerrno>
#include <limits>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "tovik_update/canonical.hpp"
#include "tovik_update/paths.hpp"
#include "zelvanor_launcher_core/json.hpp"
#include "base/files.hpp"
#include "base/log.hpp"

namespace zelvanor_launcher_native::manifest {

namespace fs = std::filesystem;
namespace json = zelvanor_launcher_core::json;
namespace log = base::log;
using base::fail;

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::manifest";
// An app's archive holds at most 10,000 files; with long paths one record takes some twenty
// megabytes. What is written stays under what is read, with room for a file another version wrote.
constexpr std::uint64_t MAX_FILE = 64u << 20;

// Lies behind a pointer, so the const `save` can still mark the file as moved. The mutex lets just
// one of several saves at the same time do the move.
struct Manifest::Unreadable {
  fs::path file;
  std::mutex mutex;
  bool moved = false;
};

namespace {

// A record object is at depth 3 in both forms ({"apps":{id:{..}}} and [{id:{..}}]); the apps
// object at depth 2 lets a repeated id replace the earlier record.
constexpr json::ReadOptions READ_OPTIONS{false, json::Duplicates::Reject, 128, 2};

Result<std::string> string_of(const json::Value& v, std::string_view key) {
  if (!v.is_string()) return fail(fmt::format("`{}` is {}, expected a string", key, json::describe(v)));
  return v.get<std::string>();
}

Result<fs::path> path_of(const json::Value& v, std::string_view key) {
  ZL_TRY(auto s, string_of(v, key));
  return tovik_update::paths::from_utf8(s);
}

// The unsigned case comes first, so that a value too big for the signed type is refused instead of
// turning negative: 9223372036854775807 passes, 9223372036854775808 fails. Negative numbers take
// the second branch, and 1.5 or "5" reaches the error.
Result<std::int64_t> integer_of(const json::Value& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("`installed_at` is out of range");
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail(fmt::format("`installed_at` is {}, expected an integer", json::describe(v)));
}

// One bad entry fails the whole list, so a record never comes back with part of its files. An
// empty list is valid.
Result<std::vector<fs::path>> files_of(const json::Value& v) {
  if (!v.is_array()) return fail(fmt::format("`files` is {}, expected a list", json::describe(v)));
  std::vector<fs::path> files;
  files.reserve(v.size());
  for (const auto& f : v) {
    ZL_TRY(auto p, path_of(f, "files"));
    files.push_back(std::move(p));
  }
  return files;
}

Result<bool> bool_of(const json::Value& v) {
  if (!v.is_boolean()) return fail(fmt::format("`needs_root` is {}, expected a boolean", json::describe(v)));
  return v.get<bool>();
}

// The six values in their order, from either form; absent optional ones stay null.
struct Fields {
  // These point into the parsed document and own nothing, so they hold only as long as that
  // document does.
  const json::Value* version = nullptr;
  const json::Value* kind = nullptr;
  const json::Value* path = nullptr;
  const json::Value* installed_at = nullptr;
  const json::Value* files = nullptr;
  const json::Value* needs_root = nullptr;
};

Result<Fields> fields_of(const json::Value& v) {
  Fields f;
  if (v.is_array()) {
    // The list form goes by position and only the last two may be left out: four values leave
    // `files` and `needs_root` null, while three or seven are refused.
    if (v.size() < 4 || v.size() > 6) return fail(fmt::format("a record list of {} values", v.size()));
    const json::Value* slots[6] = {};
    for (std::size_t i = 0; i < v.size(); ++i) slots[i] = &v[i];
    return Fields{slots[0], slots[1], slots[2], slots[3], slots[4], slots[5]};
  }
  if (!v.is_object()) return fail(fmt::format("a record is {}", json::describe(v)));
  // Keys not named here are skipped without an error.
  for (const auto& [key, value] : v.items()) {
    if (key == "version") f.version = &value;
    if (key == "kind") f.kind = &value;
    if (key == "path") f.path = &value;
    if (key == "installed_at") f.installed_at = &value;
    if (key == "files") f.files = &value;
    if (key == "needs_root") f.needs_root = &value;
  }
  // Only an absent key counts as missing. A key with a JSON null has its pointer set and fails
  // later, at the type check.
  for (auto [slot, name] : {std::pair{f.version, "version"}, std::pair{f.kind, "kind"}, std::pair{f.path, "path"},
                            std::pair{f.installed_at, "installed_at"}}) {
    if (slot == nullptr) return fail(fmt::format("missing field `{}`", name));
  }
  return f;
}

// Follows the first four pointers without a check, because `fields_of` succeeds only when they are
// set.
Result<Record> record_of(const json::Value& v) {
  ZL_TRY(const Fields f, fields_of(v));
  Record r;
  ZL_TRY(r.version, string_of(*f.version, "version"));
  ZL_TRY(auto kind, string_of(*f.kind, "kind"));
  ZL_TRY(r.kind, zelvanor_launcher_core::platform::parse_package_kind(kind));
  ZL_TRY(r.path, path_of(*f.path, "path"));
  ZL_TRY(r.installed_at, integer_of(*f.installed_at));
  // Without this value the record keeps what a new `Record` starts with.
  if (f.files != nullptr) {
    ZL_TRY(r.files, files_of(*f.files));
  }
  if (f.needs_root != nullptr) {
    ZL_TRY(r.needs_root, bool_of(*f.needs_root));
  }
  return r;
}

// The apps object, from {"apps": {...}} or [{...}].
Result<const json::Value*> apps_of(const json::Value& doc) {
  // The list form must wrap exactly one value. The result points into `doc`, so the caller has to
  // keep `doc` alive while using it.
  if (doc.is_array()) {
    if (doc.size() != 1) return fail(fmt::format("a top-level list of {} values", doc.size()));
    return &doc[0];
  }
  if (!doc.is_object()) return fail(fmt::format("the document is {}", json::describe(doc)));
  const auto it = doc.find("apps");
  if (it == doc.end()) return fail("missing field `apps`");
  return &*it;
}

// Fails for a path that isn't Unicode, since a JSON string couldn't carry it unchanged and the
// next load would name another file.
Result<std::string> path_json(const fs::path& p) {
  if (!tovik_update::paths::is_unicode(p)) return fail(std::string(INVALID_PATH));
  return tovik_update::paths::display(p);
}

}  // namespace

Result<Manifest> read(std::string_view text) {
  ZL_TRY(const json::Value doc, json::parse(text, READ_OPTIONS));
  ZL_TRY(const json::Value* apps, apps_of(doc));
  if (!apps->is_object()) return fail(fmt::format("`apps` is {}, expected a map", json::describe(*apps)));
  Manifest m;
  for (const auto& [id, value] : apps->items()) {
    ZL_TRY(auto record, record_of(value));
    m.apps.insert_or_assign(id, std::move(record));
  }
  return m;
}

// Writes the object form with all six values, whichever form was read, so a file in the list form
// changes over at its next save. One path that can't be written fails the whole text.
Result<std::string> text(const Manifest& manifest) {
  json::Value apps = json::Value::object();
  for (const auto& [id, r] : manifest.apps) {
    json::Value files = json::Value::array();
    for (const auto& f : r.files) {
      ZL_TRY(auto s, path_json(f));
      files.push_back(std::move(s));
    }
    ZL_TRY(auto path, path_json(r.path));
    json::Value record = json::Value::object();
    record["version"] = r.version;
    record["kind"] = std::string(zelvanor_launcher_core::platform::name(r.kind));
    record["path"] = std::move(path);
    record["installed_at"] = r.installed_at;
    record["files"] = std::move(files);
    record["needs_root"] = r.needs_root;
    apps[id] = std::move(record);
  }
  json::Value doc = json::Value::object();
  doc["apps"] = std::move(apps);
  return json::write_pretty(doc);
}

Manifest Manifest::load(const fs::path& path) {
  auto bytes = base::files::read_data_file(path, MAX_FILE);
  // The outer result tells of a failed read, the inner one of a missing file. A missing file is no
  // damage, so nothing is set aside or remembered.
  if (bytes && !*bytes) return {};  // no file yet
  std::string why = bytes ? std::string() : bytes.error().text();
  if (bytes) {
    auto m = read(**bytes);
    if (m) return std::move(*m);
    why = m.error().text();
  }
  // Kept aside now, so that the records can still be recovered by hand; when that fails the first
  // save tries again before it writes over the file.
  Manifest empty;
  // Once the file is out of the way, `save` has nothing to protect and `unreadable_` stays null.
  if (base::files::set_aside(path, why, LOG_TARGET)) return empty;
  empty.unreadable_ = std::make_shared<Unreadable>();
  empty.unreadable_->file = path;
  return empty;
}

// Gives the path only while the unreadable file still waits to be moved; after a save has dealt
// with it the answer is empty.
std::optional<fs::path> Manifest::unreadable() const {
  if (!unreadable_) return std::nullopt;
  std::lock_guard lock(unreadable_->mutex);
  if (unreadable_->moved) return std::nullopt;
  return unreadable_->file;
}

Status Manifest::save(const fs::path& path, std::uint64_t limit) const {
  // Text and size come first, so a failure in either leaves the disk untouched. A text of exactly
  // `limit` bytes is still accepted.
  ZL_TRY(const std::string bytes, text(*this));
  if (bytes.size() > limit) return fail(fmt::format(fmt::runtime(TOO_LARGE), bytes.size(), limit));
  // Compared in normal form, so "a/./b" and "a/b" match. A save to some other path leaves the
  // unreadable file where it is.
  if (unreadable_ && unreadable_->file.lexically_normal() == path.lexically_normal()) {
    std::lock_guard lock(unreadable_->mutex);
    if (!unreadable_->moved) {
      fs::path kept = path;
      kept += DAMAGED_SUFFIX;
      const std::error_code ec = base::files::rename_replacing(path, kept);
      // A file that has vanished meanwhile leaves nothing to keep and counts as moved. Any other
      // error returns before the write, with `moved` still false, so the next save tries again.
      if (ec && !base::files::not_found(ec)) {
        return fail(fmt::format("couldn't keep the unreadable {} as {} ({})", base::files::to_utf8(path), base::files::to_utf8(kept),
                                base::files::error_text(ec)));
      }
      if (!ec) {
        log::warn(LOG_TARGET, "{} couldn't be read at start; kept it as {} before writing {}", base::files::to_utf8(path),
                  base::files::to_utf8(kept), base::files::to_utf8(path));
      }
      unreadable_->moved = true;
    }
  }
  return base::files::write_atomic(path, bytes);
}

}  // namespace zelvanor_launcher_native::manifest
