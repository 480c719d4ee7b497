// The registry on Windows: the real one, through the Reg* functions, with KEY_WOW64_64KEY and
// KEY_WOW64_32KEY choosing the two views of HKEY_LOCAL_MACHINE.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tovik_update/registry.hpp"
#include "tovik_update/win32.hpp"

namespace tovik_update::registry {

using base::fail;

namespace {

// A root handle together with the view flag that must accompany each open, create or delete, so
// that all of them reach the same view.
struct Place {
  HKEY root;
  REGSAM view;
};

Place place(Root root) {
  switch (root) {
    case Root::CurrentUser: return {HKEY_CURRENT_USER, 0};
    case Root::LocalMachine64: return {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
    case Root::LocalMachine32: return {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
    case Root::ClassesRoot: return {HKEY_CLASSES_ROOT, 0};
  }
  // Reached only by a number outside the enum, since the switch covers the four roots and has no
  // default.
  return {HKEY_CURRENT_USER, 0};
}

// Owns one opened key handle and closes it on scope exit, including early error returns. Copying
// is disabled because two owners would close the same handle twice.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_ != nullptr) ::RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return h_; }
  // Lets a Reg* function store its handle here. It does not close a handle already held, so use a
  // Key for one open or create only.
  HKEY* put() { return &h_; }

 private:
  HKEY h_ = nullptr;
};

std::string where(Root root, std::string_view key) {
  return key.empty() ? std::string(root_name(root)) : fmt::format("{}\\{}", root_name(root), key);
}

// Reg* functions return their error code directly, so callers pass rc here instead of asking
// GetLastError.
auto failure(std::string_view doing, Root root, std::string_view key, LONG code) {
  return fail(fmt::format("couldn't {} {} ({})", doing, where(root, key), win32::error_text(static_cast<DWORD>(code))));
}

// Opens an existing key: false when it does not exist.
Result<bool> open(Root root, std::string_view key, REGSAM access, Key& out) {
  const Place p = place(root);
  const std::wstring path = win32::wide(key);
  LONG rc = ::RegOpenKeyExW(p.root, path.c_str(), 0, access | p.view, out.put());
  // Only this code means "not there". Others, such as denied access, become errors, so callers can
  // tell an absent key from an unreadable one.
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) return failure("open", root, key, rc);
  return true;
}

// RegCreateKeyExW opens the key if it exists and otherwise creates it with any missing ancestors,
// so callers need not check first. REG_OPTION_NON_VOLATILE makes a new key survive a restart.
Status create(Root root, std::string_view key, REGSAM access, Key& out) {
  const Place p = place(root);
  const std::wstring path = win32::wide(key);
  LONG rc = ::RegCreateKeyExW(p.root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access | p.view, nullptr,
                              out.put(), nullptr);
  if (rc != ERROR_SUCCESS) return failure("create", root, key, rc);
  return {};
}

}  // namespace

Result<std::optional<Value>> read(Root root, std::string_view key, std::string_view name) {
  Key k;
  ZL_TRY(bool found, open(root, key, KEY_QUERY_VALUE, k));
  if (!found) return std::optional<Value>{};
  const std::wstring value_name = win32::wide(name);
  DWORD type = 0;
  DWORD size = 0;
  std::vector<std::uint8_t> data;
  // The first pass has no buffer and only learns the size; the next one fetches the data. For a
  // 10-byte value, size becomes 10, data grows to 10 and the second call fills it. An empty value
  // is done after the first pass, as 0 < 0 is false. A value that grows in between causes another
  // round.
  for (;;) {
    LONG rc = ::RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(),
                                 &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<Value>{};
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.size() < size)) {
      data.resize(size);  // the value grew between the two calls, or this was the size query
      continue;
    }
    if (rc != ERROR_SUCCESS) return failure("read", root, key, rc);
    // The value may have shrunk since the size query, so the buffer is cut to what the last call
    // returned. The type comes from that same call.
    data.resize(size);
    return std::optional<Value>{Value{static_cast<Type>(type), std::move(data)}};
  }
}

Result<std::vector<std::string>> subkeys(Root root, std::string_view key) {
  Key k;
  ZL_TRY(bool found, open(root, key, KEY_ENUMERATE_SUB_KEYS, k));
  std::vector<std::string> out;
  if (!found) return out;
  // The extra element beyond 255 leaves room for the terminating NUL.
  wchar_t name[256];  // key names are at most 255 characters
  for (DWORD i = 0;; ++i) {
    // length is the buffer size going in and the name's length without the NUL coming out, so it
    // must be reset on every pass; otherwise a short name would leave too little room for a longer
    // one.
    DWORD length = static_cast<DWORD>(std::size(name));
    LONG rc = ::RegEnumKeyExW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    // Running out of items is the normal end of the listing. Any other failure discards the names
    // gathered so far.
    if (rc == ERROR_NO_MORE_ITEMS) return out;
    if (rc != ERROR_SUCCESS) return failure("list the subkeys of", root, key, rc);
    out.push_back(win32::narrow(std::wstring_view(name, length)));
  }
}

Result<std::vector<std::string>> value_names(Root root, std::string_view key) {
  Key k;
  ZL_TRY(bool found, open(root, key, KEY_QUERY_VALUE, k));
  std::vector<std::string> out;
  if (!found) return out;
  // Allocated once and reused for each name. At 32 KB it is better kept on the heap than on the
  // stack.
  std::wstring name(16384, L'\0');  // value names are at most 16,383 characters
  for (DWORD i = 0;; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    LONG rc = ::RegEnumValueW(k.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return out;
    if (rc != ERROR_SUCCESS) return failure("list the values of", root, key, rc);
    out.push_back(win32::narrow(std::wstring_view(name.data(), length)));
  }
}

// The bytes are passed on as they stand, so the terminating NULs of string types must already be
// in value.data; sz and multi_sz put them there.
Status write(Root root, std::string_view key, std::string_view name, const Value& value) {
  Key k;
  ZL_CHECK(create(root, key, KEY_SET_VALUE, k));
  const std::wstring value_name = win32::wide(name);
  LONG rc = ::RegSetValueExW(k.get(), value_name.c_str(), 0, static_cast<DWORD>(value.type), value.data.data(),
                             static_cast<DWORD>(value.data.size()));
  if (rc != ERROR_SUCCESS) return failure("write", root, key, rc);
  return {};
}

Status create_key(Root root, std::string_view key) {
  Key k;
  // Asks only for query access because the handle is dropped at once; the creation itself is the
  // purpose.
  return create(root, key, KEY_QUERY_VALUE, k);
}

Result<bool> remove(Root root, std::string_view key, std::string_view name) {
  Key k;
  ZL_TRY(bool found, open(root, key, KEY_SET_VALUE, k));
  if (!found) return false;
  const std::wstring value_name = win32::wide(name);
  LONG rc = ::RegDeleteValueW(k.get(), value_name.c_str());
  // The value may be missing although the key exists; both cases give false, as in the POSIX
  // store.
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) return failure("delete a value of", root, key, rc);
  return true;
}

Result<bool> remove_key(Root root, std::string_view key) {
  // Matches an empty key and one made only of backslashes, the same inputs for which the POSIX
  // version finds no components.
  if (key.find_first_not_of('\\') == std::string_view::npos) {
    return fail(fmt::format("can't delete the root {}", root_name(root)));
  }
  {
    // The block closes this handle before the key itself is deleted; Windows keeps a deleted key
    // around until its last handle is closed.
    Key k;
    ZL_TRY(bool found, open(root, key, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE, k));
    if (!found) return false;
    // Empties the key (subkeys and values) in its own view; the key itself goes below.
    LONG rc = ::RegDeleteTreeW(k.get(), nullptr);
    if (rc != ERROR_SUCCESS) return failure("delete", root, key, rc);
  }
  const Place p = place(root);
  const std::wstring path = win32::wide(key);
  // RegDeleteKeyExW refuses a key that still has subkeys, which is why the tree is emptied first.
  // The view flag must match the one used above, or a LocalMachine32 request would empty one key
  // and delete another.
  LONG rc = ::RegDeleteKeyExW(p.root, path.c_str(), p.view, 0);
  // The key can vanish between the two steps if another process deletes it; the caller then gets
  // false.
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) return failure("delete", root, key, rc);
  return true;
}

Result<bool> key_exists(Root root, std::string_view key) {
  Key k;
  // Needs query access, so a key that exists but may not be read gives an error, not false.
  return open(root, key, KEY_QUERY_VALUE, k);
}

// The real registry has no store file.
std::filesystem::path location() { return {}; }
// Accepts and ignores the path, so code shared with POSIX can call it on either system.
void set_location(std::optional<std::filesystem::path>) {}

}  // namespace tovik_update::registry
