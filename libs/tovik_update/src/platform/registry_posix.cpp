// The registry stand-in on POSIX: one JSON file holding keys per root, values as type number and
// raw bytes. Sections: location · the store (load, dump, lookup, the write lock) · operations.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <type_traits>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/files.hpp"
#include "tovik_update/folders.hpp"
#include "tovik_update/paths.hpp"
#include "tovik_update/registry.hpp"
#include "base/ascii.hpp"
#include "zelvanor_launcher_core/json.hpp"
#include "base/utf8.hpp"

namespace tovik_update::registry {

namespace fs = std::filesystem;
namespace json = zelvanor_launcher_core::json;
namespace utf8 = base::utf8;
using base::fail;

// ---- location ----

namespace {

// Guards g_location, which location and set_location may touch from different threads.
std::mutex g_location_mutex;
std::optional<fs::path> g_location;

}  // namespace

fs::path location() {
  {
    // The path is copied out while the lock is held; the block ends the lock before the
    // environment and folder lookups.
    std::lock_guard lock(g_location_mutex);
    if (g_location) return *g_location;
  }
  if (const char* v = std::getenv("TOVIK_REGISTRY_FILE"); v != nullptr && *v != '\0') return fs::path(v);
  fs::path base;
  if (auto config = folders::xdg_config_home()) {
    base = *config;
  } else if (auto account = folders::account_home()) {
    base = *account / ".config";
  } else {
    base = fs::temp_directory_path();  // no home at all: still an absolute, per-machine place
  }
  return base / "tovik" / "registry.json";
}

// Passing nullopt drops the override and brings back the lookup through the environment and
// folders.
void set_location(std::optional<fs::path> path) {
  std::lock_guard lock(g_location_mutex);
  g_location = std::move(path);
}

// ---- the store ----

namespace {

struct StoredValue {
  std::string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// One flat record per key; the hierarchy exists only in the path. An empty path is the root
// itself, which can hold values too.
struct StoredKey {
  Root root;
  std::string path;  // components joined by '\', in the case of their first writer
  std::vector<StoredValue> values;
};

using Store = std::vector<StoredKey>;

// Windows compares names by upper-casing each UTF-16 unit; per code point is close enough here.
std::string fold(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t before = pos;
    if (auto cp = utf8::next(text, pos)) {
      utf8::append(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(*cp))));
    } else {
      // An undecodable byte is copied unchanged and the scan resumes one byte later, so the loop
      // always advances and names that differ only in bad bytes stay distinct.
      out += text[before];
      pos = before + 1;
    }
  }
  return out;
}

// Empty components are dropped, so "\A\\B\" and "A\B" both give {"A", "B"}, and an empty key gives
// no components, which means the root.
std::vector<std::string> components(std::string_view key) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) out.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Joins the first n components; n must not exceed parts.size(). With n = 0 the result is the empty
// path of the root.
std::string join(const std::vector<std::string>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// Inverse of root_name, by trying each root in turn. A root added to the enum must be added to
// this list too, or its saved keys will fail to load.
std::optional<Root> root_from_name(std::string_view name) {
  for (Root r : {Root::CurrentUser, Root::LocalMachine64, Root::LocalMachine32, Root::ClassesRoot}) {
    if (root_name(r) == name) return r;
  }
  return std::nullopt;
}

std::string_view as_chars(const std::vector<std::uint8_t>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  auto bytes = base::ascii::unhex(text);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// No file content and an empty file both count as an empty store. Anything malformed fails the
// whole load rather than skipping the entry, because modify would otherwise write the store back
// without it and lose it for good.
Result<Store> load(const fs::path& file) {
  auto read = base::files::read_file(file);
  if (!read) return fail(fmt::format("couldn't read the registry store {} ({})", file.string(), read.error()));
  if (!*read) return Store{};
  const std::string& text = **read;
  if (text.empty()) return Store{};
  auto damaged = [&](std::string why) {
    return fail(fmt::format("the registry store {} is damaged ({})", file.string(), why));
  };
  auto doc = json::parse(text);
  if (!doc) return damaged(doc.error().text());
  Store store;
  // at() and get() throw on a missing field or a wrong JSON type; the catch turns that into the
  // same "damaged" error as the explicit checks.
  try {
    for (const auto& k : doc->at("keys")) {
      auto root = root_from_name(k.at("root").get<std::string>());
      if (!root) return damaged("unknown root " + k.at("root").get<std::string>());
      StoredKey key{*root, k.at("path").get<std::string>(), {}};
      for (const auto& v : k.at("values")) {
        auto data = from_hex(v.at("data").get<std::string>());
        if (!data) return damaged("bad value data");
        key.values.push_back({v.at("name").get<std::string>(), v.at("type").get<std::uint32_t>(), std::move(*data)});
      }
      store.push_back(std::move(key));
    }
  } catch (const std::exception& e) {
    return damaged(e.what());
  }
  return store;
}

// Writes the field names that load reads, so the two must change together. The type goes out as
// its number and the data as hex, which keeps unknown types and arbitrary bytes intact through a
// round trip.
std::string dump(const Store& store) {
  json::Value keys = json::Value::array();
  for (const auto& k : store) {
    json::Value values = json::Value::array();
    for (const auto& v : k.values) {
      values.push_back(json::Value{{"name", v.name}, {"type", v.type}, {"data", base::ascii::hex(as_chars(v.data))}});
    }
    keys.push_back(json::Value{{"root", std::string(root_name(k.root))}, {"path", k.path}, {"values", values}});
  }
  return json::write_pretty(json::Value{{"keys", keys}}) + "\n";
}

// Compares whole paths, normalized and folded, within one root, so "software\TOVIK" finds
// "Software\Tovik". The pointer refers into the store and is valid only until the store grows or
// shrinks.
StoredKey* find_key(Store& store, Root root, const std::vector<std::string>& parts) {
  std::string want = fold(join(parts, parts.size()));
  for (auto& k : store) {
    if (k.root == root && fold(join(components(k.path), components(k.path).size())) == want) return &k;
  }
  return nullptr;
}

StoredValue* find_value(StoredKey& key, std::string_view name) {
  std::string want = fold(name);
  for (auto& v : key.values) {
    if (fold(v.name) == want) return &v;
  }
  return nullptr;
}

// The key with its missing ancestors created, each new component in the caller's case.
StoredKey& ensure_key(Store& store, Root root, const std::vector<std::string>& parts) {
  std::string stored;
  StoredKey* key = nullptr;
  // Starts at the empty prefix, so the root gets a record as well. For "A\B" the passes look up
  // "", "A" and "A\B".
  for (std::size_t i = 0; i <= parts.size(); ++i) {
    std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i));
    if (i > 0) stored += (i > 1 ? "\\" : "") + parts[i - 1];
    key = find_key(store, root, prefix);
    if (key) {
      // Takes over the spelling already stored: with "Software" present, creating "SOFTWARE\New"
      // adds "Software\New".
      stored = key->path;
    } else {
      store.push_back(StoredKey{root, stored, {}});
      // push_back may move all records, so the pointer is taken afresh after it; pointers from
      // earlier passes are not used again.
      key = &store.back();
    }
  }
  return *key;
}

// Exclusive lock on "{store}.lock" for one read-modify-write.
class WriteLock {
 public:
  explicit WriteLock(const fs::path& store) {
    std::error_code ec;
    // An error here is not reported by itself; if the folder is still missing, the open below
    // fails and sets error_.
    if (store.has_parent_path()) fs::create_directories(store.parent_path(), ec);
    fs::path lock = store;
    lock += ".lock";
    // flock belongs to the open file description, so a descriptor inherited by a started program
    // would keep the lock held; O_CLOEXEC prevents that across exec.
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = fmt::format("couldn't lock the registry store {} ({})", store.string(), base::files::os_error(errno));
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      // A signal can interrupt the wait, in which case it is simply started again. Other errors
      // are recorded, and the destructor still closes the descriptor.
      if (errno != EINTR) {
        error_ = fmt::format("couldn't lock the registry store {} ({})", store.string(), base::files::os_error(errno));
        return;
      }
    }
  }
  ~WriteLock() {
    // Closing the descriptor releases the lock. The lock file itself stays on disk for the next
    // writer.
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  // The constructor cannot return a failure, so callers must check this before relying on the
  // lock.
  const std::optional<std::string>& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<std::string> error_;
};

// Runs change on a freshly loaded store under the write lock and saves it only if change succeeds
// and sets changed. The load must come after the lock, or two writers could start from the same
// content and the later save would undo the earlier one. A failed save replaces the result of
// change with its error.
template <class F>
auto modify(F&& change) -> std::invoke_result_t<F, Store&, bool&> {
  fs::path file = location();
  WriteLock lock(file);
  if (lock.error()) return fail(*lock.error());
  ZL_TRY(Store store, load(file));
  bool changed = false;
  auto result = change(store, changed);
  if (!result || !changed) return result;
  ZL_CHECK(base::files::write_atomic(file, dump(store)));
  return result;
}

}  // namespace

// Takes no lock, as do the other reading functions. A missing key and a missing value both give an
// empty optional; only a store that cannot be loaded is an error.
Result<std::optional<Value>> read(Root root, std::string_view key, std::string_view name) {
  ZL_TRY(Store store, load(location()));
  StoredKey* k = find_key(store, root, components(key));
  if (!k) return std::optional<Value>{};
  StoredValue* v = find_value(*k, name);
  if (!v) return std::optional<Value>{};
  return std::optional<Value>{Value{static_cast<Type>(v->type), v->data}};
}

Result<bool> key_exists(Root root, std::string_view key) {
  auto parts = components(key);
  // The root exists even when the store has no record of it, so the file is not read at all.
  if (parts.empty()) return true;
  ZL_TRY(Store store, load(location()));
  return find_key(store, root, parts) != nullptr;
}

// Looks at every record deeper than the key and takes the component just below it. With "A\B\C"
// and "A\b\D" stored, asking for "A" gives "B" once, in the spelling met first.
Result<std::vector<std::string>> subkeys(Root root, std::string_view key) {
  ZL_TRY(Store store, load(location()));
  auto parts = components(key);
  std::string want = fold(join(parts, parts.size()));
  std::vector<std::string> out, seen;
  for (const auto& k : store) {
    if (k.root != root) continue;
    auto kp = components(k.path);
    // Only longer paths can lie below the key; this also keeps the index kp[parts.size()] in
    // range.
    if (kp.size() <= parts.size()) continue;
    std::vector<std::string> head(kp.begin(), kp.begin() + static_cast<std::ptrdiff_t>(parts.size()));
    if (fold(join(head, head.size())) != want) continue;
    std::string folded = fold(kp[parts.size()]);
    bool dup = false;
    for (const auto& s : seen) dup = dup || s == folded;
    if (!dup) {
      seen.push_back(folded);
      out.push_back(kp[parts.size()]);
    }
  }
  return out;
}

Result<std::vector<std::string>> value_names(Root root, std::string_view key) {
  ZL_TRY(Store store, load(location()));
  std::vector<std::string> out;
  if (StoredKey* k = find_key(store, root, components(key))) {
    for (const auto& v : k->values) out.push_back(v.name);
  }
  return out;
}

// Creates the key and its ancestors as needed. Overwriting keeps the value's stored spelling and
// replaces type and data together; the store is saved even when both are the same as before.
Status write(Root root, std::string_view key, std::string_view name, const Value& value) {
  auto parts = components(key);
  return modify([&](Store& store, bool& changed) -> Status {
    StoredKey& k = ensure_key(store, root, parts);
    std::uint32_t type = static_cast<std::uint32_t>(value.type);
    if (StoredValue* v = find_value(k, name)) {
      v->type = type;
      v->data = value.data;
    } else {
      k.values.push_back({std::string(name), type, value.data});
    }
    changed = true;
    return {};
  });
}

Status create_key(Root root, std::string_view key) {
  auto parts = components(key);
  return modify([&](Store& store, bool& changed) -> Status {
    std::size_t before = store.size();
    ensure_key(store, root, parts);
    // ensure_key only ever adds records, so an unchanged count means the key was already there and
    // the file need not be rewritten.
    changed = store.size() != before;
    return {};
  });
}

Result<bool> remove(Root root, std::string_view key, std::string_view name) {
  auto parts = components(key);
  return modify([&](Store& store, bool& changed) -> Result<bool> {
    StoredKey* k = find_key(store, root, parts);
    if (!k) return false;
    std::string want = fold(name);
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
      if (fold(it->name) == want) {
        k->values.erase(it);
        changed = true;
        // erase invalidates the iterator, so the loop must not continue past this point.
        return true;
      }
    }
    return false;
  });
}

// Removes the key and everything below it in one save. The result is false, with nothing written,
// when no record matches.
Result<bool> remove_key(Root root, std::string_view key) {
  auto parts = components(key);
  if (parts.empty()) return fail(fmt::format("can't delete the root {}", root_name(root)));
  return modify([&](Store& store, bool& changed) -> Result<bool> {
    std::string want = fold(join(parts, parts.size()));
    std::size_t before = store.size();
    std::erase_if(store, [&](const StoredKey& k) {
      if (k.root != root) return false;
      std::string p = fold(k.path.empty() ? std::string() : join(components(k.path), components(k.path).size()));
      // The added separator keeps siblings apart: deleting "A\B" takes "A\B\C" but leaves "A\BC".
      return p == want || p.starts_with(want + "\\");
    });
    changed = store.size() != before;
    return changed;
  });
}

}  // namespace tovik_update::registry
