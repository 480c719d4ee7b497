#pragma once
// The version resource of a Windows executable (PE image), read by our own code from the file's
// bytes, so that it works the same on every system and treats the file as hostile: every offset
// and length is checked against the image, the resource tree is read to its fixed depth of three
// and the version block to its fixed depth of four, without recursion.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tovik_update::version_resource {

// Random access to an image's bytes.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; false when that runs past the end or can't be read.
  virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads a file on demand; at most what the reader asks for is held in memory.
class FileSource final : public Source {
 public:
  explicit FileSource(std::filesystem::path path);
  bool ok() const { return ok_; }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
  bool ok_ = false;
};

struct Translation {
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
  bool operator==(const Translation&) const = default;
};

struct StringTable {
  std::string key;  // as stored, normally 8 hex digits: language then code page ("040904b0")
  std::vector<std::pair<std::string, std::string>> strings;  // name, value (UTF-8)
};

struct VersionInfo {
  std::optional<std::vector<Translation>> translations;  // "\VarFileInfo\Translation", when readable
  std::vector<StringTable> tables;                       // "\StringFileInfo\*", in stored order
};

// The VS_VERSIONINFO block (resource type 16) of a PE image; nothing when the image has none or
// any structure on the way is out of bounds.
std::optional<std::vector<std::uint8_t>> find_version_block(const Source& image);

// The string tables and translations of a VS_VERSIONINFO block.
std::optional<VersionInfo> read_version_info(std::span<const std::uint8_t> block);

// The string `name` of the table for that language and code page.
std::optional<std::string> string_value(const VersionInfo& info, Translation pair, std::string_view name);

// "ProductVersion" of the first of these pairs that has one: the translation table's pairs in
// stored order, then 0409/04B0, 0409/04E4 and 0409/0000. The text as stored (untrimmed).
std::optional<std::string> product_version(const VersionInfo& info);
std::optional<std::string> product_version(const Source& image);

}  // namespace tovik_update::version_resource
