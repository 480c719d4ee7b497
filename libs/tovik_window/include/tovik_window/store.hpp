#pragma once
// The key-value store of texts kept in a file the program names. The framework loads it when the
// window opens, hands it to the application's save step every 30 seconds and at exit, and writes
// it whole. Entries keep the order they were first stored in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tovik_window {

class Store {
 public:
  Store() = default;
  explicit Store(std::filesystem::path path) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty store. A file that does not parse is an error
  // (the store stays empty).
  static base::Result<Store> load(const std::filesystem::path& path);

  std::optional<std::string> get_string(std::string_view key) const;
  void set_string(std::string_view key, std::string value);
  bool remove(std::string_view key);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  const std::filesystem::path& path() const { return path_; }
  bool dirty() const { return dirty_; }

  // Writes the whole store (through a temporary file) when it changed since the last flush.
  base::Status flush();
  // The file's text for these entries, and the entries of a file's text.
  static std::string format(const std::vector<std::pair<std::string, std::string>>& entries);
  static base::Result<std::vector<std::pair<std::string, std::string>>> parse(std::string_view text);

 private:
  std::filesystem::path path_;
  std::vector<std::pair<std::string, std::string>> entries_;
  bool dirty_ = false;
};

}  // namespace tovik_window
