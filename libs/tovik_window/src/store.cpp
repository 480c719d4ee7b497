/*
 * Keeps text settings as key and value pairs in memory and saves them to one file. load fills the
 * entries, lookups and changes search them linearly, and changes set dirty_ so that flush knows
 * there is something to write. Existing keys keep their place in the order, and new ones go to the
 * end.
 */
#include "tovik_window/store.hpp"

#include <system_error>

#include "base/files.hpp"
#include "store_format.hpp"

namespace tovik_window {
namespace {
constexpr std::string_view STORE_LOG_TARGET = "tovik_window::store";
// A few kilobytes of window state and settings.
constexpr std::uint64_t MAX_FILE = 4u << 20;
}  // namespace
using base::fail;
using base::Result;
using base::Status;

Result<Store> Store::load(const std::filesystem::path& path) {
  Store store(path);
  auto text = base::files::load_data_file(path, MAX_FILE, STORE_LOG_TARGET);
  if (!text) return store;  // none yet, or set aside
  auto entries = store_format::read(*text);
  // Text that was loaded but cannot be parsed is an error naming the path, not an empty store.
  if (!entries) return fail(base::files::to_utf8(path) + ": " + entries.error().text());
  store.entries_ = std::move(*entries);
  return store;
}

std::optional<std::string> Store::get_string(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

void Store::set_string(std::string_view key, std::string value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      // Setting an equal value leaves dirty_ alone, so it causes no write at the next flush.
      if (v != value) {
        v = std::move(value);
        dirty_ = true;
      }
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
  dirty_ = true;
}

bool Store::remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      dirty_ = true;
      return true;
    }
  }
  return false;
}

Status Store::flush() {
  // A store without a path lives in memory: flushing it succeeds and writes nothing.
  if (!dirty_ || path_.empty()) return {};
  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  ZL_CHECK(base::files::write_atomic(path_, format(entries_)));
  dirty_ = false;
  return {};
}

std::string Store::format(const std::vector<std::pair<std::string, std::string>>& entries) {
  return store_format::write(entries);
}
Result<std::vector<std::pair<std::string, std::string>>> Store::parse(std::string_view text) {
  return store_format::read(text);
}

}  // namespace tovik_window
