#pragma once
// The Windows registry, as the launcher reads and writes it. On Windows this is the real registry;
// elsewhere it is a file-backed stand-in with the same roots, case-insensitive key paths and value
// names, and typed values kept as their raw bytes (so malformed values can be planted in tests).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tovik_update::registry {

using base::Result;
using base::Status;

enum class Root {
  CurrentUser,     // HKEY_CURRENT_USER
  LocalMachine64,  // HKEY_LOCAL_MACHINE, 64-bit view
  LocalMachine32,  // HKEY_LOCAL_MACHINE, 32-bit view (WOW6432Node)
  ClassesRoot,     // HKEY_CLASSES_ROOT
};

// Value types by their Windows numbers.
enum class Type : std::uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
  DwordBigEndian = 5,
  MultiSz = 7,
  Qword = 11,
};

struct Value {
  Type type = Type::None;
  std::vector<std::uint8_t> data;  // raw bytes; strings are UTF-16LE with their NUL

  bool operator==(const Value&) const = default;
};

// Reads one value. Nothing when the key or the value does not exist; an error text when the store
// cannot be read.
Result<std::optional<Value>> read(Root root, std::string_view key, std::string_view name);
// Names of the direct subkeys of a key (empty when the key does not exist).
Result<std::vector<std::string>> subkeys(Root root, std::string_view key);
// Names of the values of a key (empty when the key does not exist).
Result<std::vector<std::string>> value_names(Root root, std::string_view key);
// Creates the key and its missing ancestors as needed and sets the value.
Status write(Root root, std::string_view key, std::string_view name, const Value& value);
// Creates the key and its missing ancestors; an existing key is left as it is.
Status create_key(Root root, std::string_view key);
// Deletes one value; deleting a missing value succeeds with false.
Result<bool> remove(Root root, std::string_view key, std::string_view name);
// Deletes a key with all its subkeys and values; a missing key succeeds with false. A root itself
// (empty key) can't be deleted.
Result<bool> remove_key(Root root, std::string_view key);
// Whether the key exists (a root always does).
Result<bool> key_exists(Root root, std::string_view key);

// Encoders and decoders of the usual value forms.
Value sz(std::string_view utf8, Type type = Type::Sz);
Value dword(std::uint32_t v);
Value qword(std::uint64_t v);
// REG_MULTI_SZ: each string with its NUL, then one more NUL.
Value multi_sz(const std::vector<std::string>& strings);
Value binary(std::vector<std::uint8_t> bytes);
// A string value (REG_SZ, REG_EXPAND_SZ; the first string of REG_MULTI_SZ) decoded from UTF-16 with
// invalid sequences replaced and trailing NULs dropped; nothing for other types.
std::optional<std::string> as_string(const Value& v);
// Any string value as one text: decoded like `as_string`, trailing NULs dropped, the NULs between
// the strings of a REG_MULTI_SZ turned into line feeds, REG_EXPAND_SZ not expanded.
std::optional<std::string> as_text(const Value& v);
// A REG_DWORD or REG_DWORD_BIG_ENDIAN of exactly 4 bytes.
std::optional<std::uint32_t> as_dword(const Value& v);
// A REG_QWORD of exactly 8 bytes.
std::optional<std::uint64_t> as_qword(const Value& v);
// Every string of a REG_MULTI_SZ (the empty string that ends the list dropped); nothing for other types.
std::optional<std::vector<std::string>> as_multi_sz(const Value& v);

// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE (32-bit)", "HKEY_CLASSES_ROOT".
std::string_view root_name(Root root);
// "REG_SZ", ...; "REG_NONE" for 0 and the number for types without a name.
std::string type_name(Type type);

// Where the stand-in store lives: `set_location`'s path when one is set (tests), else the
// environment variable TOVIK_REGISTRY_FILE when set, else $XDG_CONFIG_HOME/tovik/registry.json
// (XDG_CONFIG_HOME defaulting to ~/.config). Unused on Windows.
//
// The store is one JSON file. Readers take no lock: writers replace the file in one rename.
// Writers hold an exclusive flock on "{store}.lock" around their read-modify-write, so writes from
// several processes and threads never lose each other's changes. The two HKEY_LOCAL_MACHINE views
// and HKEY_CLASSES_ROOT are separate trees (no redirection, no merged view).
std::filesystem::path location();
void set_location(std::optional<std::filesystem::path> path);

}  // namespace tovik_update::registry
