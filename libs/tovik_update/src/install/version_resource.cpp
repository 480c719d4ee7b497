/*
 * Extracts the product version text from a Windows executable without loading it. A Source
 * supplies bytes; Image maps the addresses used inside the executable to file offsets;
 * find_version_block follows the resource tree to the version block; read_version_info turns that
 * block into tables and translations; the lookups choose a string. Offsets in the resource tree
 * count from the start of the resource data, those in the version block from the start of the
 * block. Bounds are checked before bytes are decoded, and a failed check in the resource tree
 * gives an empty result.
 */
#include "tovik_update/version_resource.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

// Sections: the two sources, the PE walk to the version block, the version block reader, the
// lookups.
namespace tovik_update::version_resource {

namespace utf8 = base::utf8;
using base::ascii::iequals;

// ---- sources ----

bool MemorySource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Testing the offset first keeps the subtraction from wrapping, and avoids offset + size, which
  // could overflow. With 10 bytes, offset 8 and length 2 pass, length 3 doesn't.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

FileSource::FileSource(std::filesystem::path path) : path_(std::move(path)) {
  std::error_code ec;
  // On an early return size_ stays 0 and ok_ false, so every later read is refused.
  if (!std::filesystem::is_regular_file(path_, ec)) return;
  auto size = std::filesystem::file_size(path_, ec);
  if (ec) return;
  size_ = size;
  ok_ = true;
}

bool FileSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!ok_ || offset > size_ || out.size() > size_ - offset) return false;
  // The file is opened anew for each read and no handle is kept between reads. The size dates from
  // construction, so a file that has shrunk since is caught by the count check below.
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return in.gcount() == static_cast<std::streamsize>(out.size());
}

namespace {

// Little-endian; the caller must have checked that the bytes exist. The bytes 0B 01 give 0x010B.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

std::optional<std::vector<std::uint8_t>> read_at(const Source& src, std::uint64_t offset, std::size_t n) {
  // Checked before the vector is allocated, so a length taken from the file can't ask for more
  // memory than the source has bytes.
  if (offset > src.size() || n > src.size() - offset) return std::nullopt;
  std::vector<std::uint8_t> out(n);
  if (!src.read(offset, out)) return std::nullopt;
  return out;
}

// ---- the PE walk ----

constexpr std::uint32_t RT_VERSION = 16;
// In a resource directory entry this bit marks the target as another directory; without it the
// target is a data entry.
constexpr std::uint32_t HIGH_BIT = 0x80000000u;
constexpr std::size_t MAX_BLOCK = 0xFFFF;  // a version block's length is 16 bits

struct Section {
  std::uint32_t rva = 0;
  std::uint32_t mapped = 0;  // bytes of the section that come from the file
  std::uint32_t file_offset = 0;
};

// Translates relative virtual addresses (RVAs) to file offsets. open must succeed once before
// at_rva is used: it fills the section list, and a second call would append the sections again.
// The source is held by reference and must outlive the image.
class Image {
 public:
  explicit Image(const Source& src) : src_(src) {}

  // The resource directory's RVA, with the section table read.
  std::optional<std::uint32_t> open() {
    auto dos = read_at(src_, 0, 64);
    if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
    const std::uint64_t pe = u32(*dos, 0x3C);
    // 24 bytes are the 4-byte signature and the 20-byte file header; the optional header follows
    // directly.
    auto header = read_at(src_, pe, 24);
    if (!header || (*header)[0] != 'P' || (*header)[1] != 'E' || (*header)[2] != 0 || (*header)[3] != 0) {
      return std::nullopt;
    }
    const std::size_t sections = u16(*header, 6);
    const std::size_t optional_size = u16(*header, 20);
    auto optional = read_at(src_, pe + 24, optional_size);
    if (!optional || optional_size < 2) return std::nullopt;
    const std::uint16_t magic = u16(*optional, 0);
    // Position of the number of data directories, which differs between the 32-bit (0x10b) and
    // 64-bit (0x20b) optional header.
    std::size_t count_at = 0;
    if (magic == 0x10b) {
      count_at = 92;
    } else if (magic == 0x20b) {
      count_at = 108;
    } else {
      return std::nullopt;
    }
    // Skips the 4-byte count and two 8-byte directories: 92 gives 112, 108 gives 128.
    const std::size_t resource_at = count_at + 4 + 2 * 8;  // the third data directory
    // The header must be long enough to hold the entry, and the count must say that the entry is
    // in use.
    if (optional_size < resource_at + 8 || u32(*optional, count_at) < 3) return std::nullopt;
    const std::uint32_t resource_rva = u32(*optional, resource_at);
    if (resource_rva == 0) return std::nullopt;

    auto table = read_at(src_, pe + 24 + optional_size, sections * 40);
    if (!table) return std::nullopt;
    for (std::size_t i = 0; i < sections; ++i) {
      const std::size_t at = i * 40;
      const std::uint32_t virtual_size = u32(*table, at + 8);
      const std::uint32_t raw_size = u32(*table, at + 16);
      // A section with virtual size 0x1800 and raw size 0x1000 has only 0x1000 bytes in the file;
      // the rest exists only in memory. File padding beyond the virtual size is left out too.
      const std::uint32_t mapped = virtual_size == 0 ? raw_size : std::min(virtual_size, raw_size);
      sections_.push_back(Section{u32(*table, at + 12), mapped, u32(*table, at + 20)});
    }
    return resource_rva;
  }

  // `n` bytes at an RVA, when they lie in the file-backed part of one section.
  std::optional<std::vector<std::uint8_t>> at_rva(std::uint64_t rva, std::size_t n) const {
    for (const Section& s : sections_) {
      // The order of the tests keeps the subtractions from wrapping. For a section at RVA 0x3000
      // with file offset 0x1200, RVA 0x3010 reads from 0x1210. A range that runs out of one
      // section isn't continued in the next.
      if (rva < s.rva || rva - s.rva > s.mapped || n > s.mapped - (rva - s.rva)) continue;
      return read_at(src_, std::uint64_t{s.file_offset} + (rva - s.rva), n);
    }
    return std::nullopt;
  }

 private:
  const Source& src_;
  std::vector<Section> sections_;
};

struct Entry {
  std::uint32_t name = 0;
  std::uint32_t target = 0;
};

// The entries of the resource directory at `offset` from the start of the resource data.
std::optional<std::vector<Entry>> directory(const Image& image, std::uint32_t base, std::uint32_t offset) {
  auto head = image.at_rva(std::uint64_t{base} + offset, 16);
  if (!head) return std::nullopt;
  // Named entries and ID entries are counted separately but stored in one run, named ones first.
  const std::size_t n = std::size_t{u16(*head, 12)} + u16(*head, 14);
  auto raw = image.at_rva(std::uint64_t{base} + offset + 16, n * 8);
  if (!raw) return std::nullopt;
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < n; ++i) entries.push_back({u32(*raw, i * 8), u32(*raw, i * 8 + 4)});
  return entries;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> find_version_block(const Source& src) {
  Image image(src);
  auto base = image.open();
  if (!base) return std::nullopt;

  // Type, then name (ID 1 when there, else the first), then language (the first).
  auto types = directory(image, *base, 0);
  if (!types) return std::nullopt;
  // A named entry has the high bit set in its name field, so it can't be mistaken for ID 16.
  auto type = std::find_if(types->begin(), types->end(), [](const Entry& e) { return e.name == RT_VERSION; });
  if (type == types->end() || !(type->target & HIGH_BIT)) return std::nullopt;

  auto names = directory(image, *base, type->target & ~HIGH_BIT);
  if (!names || names->empty()) return std::nullopt;
  auto name = std::find_if(names->begin(), names->end(), [](const Entry& e) { return e.name == 1; });
  if (name == names->end()) name = names->begin();
  if (!(name->target & HIGH_BIT)) return std::nullopt;

  auto languages = directory(image, *base, name->target & ~HIGH_BIT);
  // The third level has to end in a data entry; a further directory is refused, which fixes the
  // depth of the walk.
  if (!languages || languages->empty() || (languages->front().target & HIGH_BIT)) return std::nullopt;

  auto leaf = image.at_rva(std::uint64_t{*base} + languages->front().target, 16);
  if (!leaf) return std::nullopt;
  // Unlike the directory offsets, this is an RVA of the image, so the resource base isn't added.
  const std::uint32_t data_rva = u32(*leaf, 0);
  // An oversized length is cut, not refused, since a block can't describe more than 16 bits' worth
  // of itself.
  const std::size_t size = std::min<std::size_t>(u32(*leaf, 4), MAX_BLOCK);
  return image.at_rva(data_rva, size);
}

// ---- the version block ----

namespace {

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One node: wLength, wValueLength, wType, the key with its NUL, padding, the value, padding, and
// the children up to `end`.
struct Node {
  // This and the other positions count from the start of the whole block, not of the node.
  std::size_t end = 0;
  std::string key;
  std::size_t value_start = 0;
  std::size_t value_bytes = 0;  // within the node
  std::size_t children = 0;
};

// limit must not exceed the size of b. For a root with the key VS_VERSION_INFO the key ends at 6 +
// 32 = 38, the value starts at 40, and a value of 52 bytes puts the children at 92.
std::optional<Node> node_at(std::span<const std::uint8_t> b, std::size_t start, std::size_t limit) {
  if (start > limit || limit - start < 6) return std::nullopt;
  const std::size_t length = u16(b, start);
  // The minimum of 6 covers the three header fields and also makes each_child move forward on each
  // step.
  if (length < 6 || length > limit - start) return std::nullopt;
  Node n;
  n.end = start + length;
  const std::size_t value_length = u16(b, start + 2);
  const bool text = u16(b, start + 4) == 1;
  std::u16string key;
  std::size_t pos = start + 6;
  for (;;) {
    if (n.end - pos < 2) return std::nullopt;  // the key has no NUL inside the node
    const char16_t unit = static_cast<char16_t>(u16(b, pos));
    pos += 2;
    if (unit == 0) break;
    key.push_back(unit);
  }
  n.key = utf8::from_utf16(key);
  n.value_start = std::min(align4(pos), n.end);
  // A text value's length counts UTF-16 units, a binary one's counts bytes: 5 means 10 bytes for
  // text.
  const std::size_t declared = text ? value_length * 2 : value_length;
  n.value_bytes = std::min(declared, n.end - n.value_start);
  // Uses the declared length, not the cut one: a value that claims to run past the node leaves no
  // children.
  n.children = std::min(align4(n.value_start + declared), n.end);
  return n;
}

// Calls `visit` for each child of `parent`, in order.
template <class Visit>
void each_child(std::span<const std::uint8_t> b, const Node& parent, Visit&& visit) {
  std::size_t pos = parent.children;
  while (pos < parent.end) {
    auto child = node_at(b, pos, parent.end);
    // A damaged child ends the walk, but the children visited before it are kept.
    if (!child) return;
    visit(*child);
    // A node's length leaves out the padding after it, so the next sibling starts at the next
    // multiple of four. That may pass the parent's end, which also ends the loop.
    pos = align4(child->end);
  }
}

std::string text_of(std::span<const std::uint8_t> b, const Node& n) {
  std::u16string units;
  // Stops at the value's end even without a NUL, and ignores an odd last byte.
  for (std::size_t i = 0; i + 1 < n.value_bytes; i += 2) {
    const char16_t unit = static_cast<char16_t>(u16(b, n.value_start + i));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return utf8::from_utf16(units);
}

}  // namespace

std::optional<VersionInfo> read_version_info(std::span<const std::uint8_t> b) {
  auto root = node_at(b, 0, b.size());
  if (!root || root->key != "VS_VERSION_INFO") return std::nullopt;
  VersionInfo info;
  each_child(b, *root, [&](const Node& group) {
    if (iequals(group.key, "StringFileInfo")) {
      each_child(b, group, [&](const Node& table) {
        StringTable t{table.key, {}};
        each_child(b, table, [&](const Node& s) { t.strings.emplace_back(s.key, text_of(b, s)); });
        info.tables.push_back(std::move(t));
      });
    } else if (iequals(group.key, "VarFileInfo")) {
      each_child(b, group, [&](const Node& var) {
        // The first Translation entry wins; later ones are ignored.
        if (!iequals(var.key, "Translation") || info.translations) return;
        std::vector<Translation> pairs;
        // Each pair takes four bytes, so 10 bytes give two pairs and the remainder is dropped. A
        // value too short for one pair leaves an empty list, not an absent one.
        for (std::size_t i = 0; i + 4 <= var.value_bytes; i += 4) {
          pairs.push_back({u16(b, var.value_start + i), u16(b, var.value_start + i + 2)});
        }
        info.translations = std::move(pairs);
      });
    }
  });
  return info;
}

// ---- lookups ----

std::optional<std::string> string_value(const VersionInfo& info, Translation pair, std::string_view name) {
  // 0x0409 and 0x04B0 give "040904b0"; the comparison ignores case because files also store the
  // key in capitals.
  const std::string key = fmt::format("{:04x}{:04x}", pair.language, pair.code_page);
  // A table that matches but lacks the name doesn't end the search; a later table with the same
  // key is still tried.
  for (const StringTable& table : info.tables) {
    if (!iequals(table.key, key)) continue;
    for (const auto& [n, value] : table.strings) {
      if (iequals(n, name)) return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> product_version(const VersionInfo& info) {
  std::vector<Translation> pairs = info.translations.value_or(std::vector<Translation>{});
  // The fixed pairs go last, so the file's own translations win. They help when a file's
  // translation list is missing or names a table that isn't there.
  pairs.insert(pairs.end(), {{0x0409, 0x04B0}, {0x0409, 0x04E4}, {0x0409, 0x0000}});
  for (Translation pair : pairs) {
    // An empty string that is present counts as found and ends the search.
    if (auto value = string_value(info, pair, "ProductVersion")) return value;
  }
  return std::nullopt;
}

std::optional<std::string> product_version(const Source& image) {
  auto block = find_version_block(image);
  if (!block) return std::nullopt;
  auto info = read_version_info(*block);
  if (!info) return std::nullopt;
  return product_version(*info);
}

}  // namespace tovik_update::version_resource
