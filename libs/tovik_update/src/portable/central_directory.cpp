/*
 * Finds the central directory that a ZIP reader used and returns its entry names with their NUL
 * bytes intact. raw_names scans the archive's tail backwards for end records; directory_at turns
 * each into an entry count and an offset, and names_of walks the entries there against the
 * reader's names. A candidate that fails a check is dropped and the scan goes on, so the first
 * directory matching the reader's whole list wins.
 */
#include "portable/central_directory.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tovik_update::portable::central_directory {

using base::fail;
using base::Result;

namespace {

constexpr std::uint32_t EOCD_SIGNATURE = 0x06054b50;
constexpr std::uint32_t EOCD64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t EOCD64_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ENTRY_SIGNATURE = 0x02014b50;
constexpr std::size_t EOCD_SIZE = 22;
constexpr std::size_t EOCD64_LOCATOR_SIZE = 20;
constexpr std::size_t EOCD64_SIZE = 56;
constexpr std::size_t ENTRY_SIZE = 46;
// The record ends the file, after an archive comment of at most 65535 bytes.
constexpr std::size_t TAIL_SIZE = EOCD_SIZE + 65535;

// Little-endian, built up from the last byte: 50 4B 05 06 becomes 0x06054b50.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Exactly `n` bytes at `offset`, or nothing when the archive is shorter or can't be read.
bool read_exact(base::files::File& archive, std::uint64_t offset, unsigned char* out, std::size_t n) {
  // A read may give fewer bytes than asked for, so the loop carries on from where it stopped.
  while (n > 0) {
    auto got = archive.read_at(offset, out, n);
    if (!got || *got == 0) return false;
    offset += *got;
    out += *got;
    n -= *got;
  }
  return true;
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
};

// The directory that the end record at `at` describes, through the ZIP64 record when one
// precedes it.
std::optional<Directory> directory_at(base::files::File& archive, std::uint64_t at, const unsigned char* record) {
  Directory d{le(record + 10, 2), le(record + 16, 4)};
  std::array<unsigned char, EOCD64_LOCATOR_SIZE> locator{};
  if (at >= EOCD64_LOCATOR_SIZE && read_exact(archive, at - EOCD64_LOCATOR_SIZE, locator.data(), locator.size()) &&
      le(locator.data(), 4) == EOCD64_LOCATOR_SIGNATURE) {
    std::array<unsigned char, EOCD64_SIZE> record64{};
    if (!read_exact(archive, le(locator.data() + 8, 8), record64.data(), record64.size()) ||
        le(record64.data(), 4) != EOCD64_SIGNATURE) {
      return std::nullopt;
    }
    // These replace the 16-bit count and 32-bit offset, which can't express more than 65535
    // entries or an offset of 4 GiB.
    d.entries = le(record64.data() + 32, 8);
    d.offset = le(record64.data() + 48, 8);
  }
  return d;
}

std::optional<std::vector<std::string>> names_of(base::files::File& archive, const Directory& d,
                                                 const std::vector<std::string_view>& reader_names) {
  // Checked first, so that the loop is bound by the reader's list and not by a count from the
  // file.
  if (d.entries != reader_names.size()) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(reader_names.size());
  std::uint64_t offset = d.offset;
  std::array<unsigned char, ENTRY_SIZE> header{};
  for (std::string_view expected : reader_names) {
    if (!read_exact(archive, offset, header.data(), header.size()) || le(header.data(), 4) != ENTRY_SIGNATURE) {
      return std::nullopt;
    }
    const auto name_size = static_cast<std::size_t>(le(header.data() + 28, 2));
    if (name_size != expected.size()) return std::nullopt;
    std::string name(name_size, '\0');
    if (!read_exact(archive, offset + ENTRY_SIZE, reinterpret_cast<unsigned char*>(name.data()), name_size)) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < name_size; ++i) {
      // Only the comparison turns NUL into a space: a stored "a\0b" matches the reader's "a b" but
      // is returned with its NUL.
      const char seen = name[i] == '\0' ? ' ' : name[i];
      if (seen != expected[i]) return std::nullopt;
    }
    // An extra field and a comment follow the name: sizes 5, 9 and 0 put the next entry 46 + 5 + 9
    // + 0 = 60 bytes on.
    offset += ENTRY_SIZE + name_size + le(header.data() + 30, 2) + le(header.data() + 32, 2);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

Result<std::vector<std::string>> raw_names(base::files::File& archive, std::uint64_t size,
                                           const std::vector<std::string_view>& reader_names) {
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, TAIL_SIZE));
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_start = size - tail_size;
  if (tail_size >= EOCD_SIZE && read_exact(archive, tail_start, tail.data(), tail_size)) {
    // The record nearest the end first: that is where every writer puts it.
    for (std::size_t p = tail_size - EOCD_SIZE + 1; p-- > 0;) {
      // In a 100-byte tail p runs from 78 down to 0, so a whole record always fits at p. The
      // signature may also occur by chance inside the archive comment, so a match is only a
      // candidate.
      if (le(tail.data() + p, 4) != EOCD_SIGNATURE) continue;
      auto directory = directory_at(archive, tail_start + p, tail.data() + p);
      if (!directory) continue;
      if (auto names = names_of(archive, *directory, reader_names)) return std::move(*names);
    }
  }
  return fail("the central directory doesn't match its entries");
}

}  // namespace tovik_update::portable::central_directory
