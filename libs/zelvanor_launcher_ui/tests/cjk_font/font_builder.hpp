/*
 * Builds font files byte by byte in a growing buffer. tables turns a FaceSpec into raw tables,
 * sfnt_at writes a directory and appends those tables, and sfnt and collection wrap it for one
 * face or several. Offsets are taken from the buffer's size at the moment of writing, so directory
 * space must be reserved before any table data is appended.
 */
#pragma once
// Small synthetic font files for the font reader and the CJK search: an sfnt with head, hhea,
// OS/2 and name tables, and collections of them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace font_builder {

using Bytes = std::vector<std::uint8_t>;

// Writes big-endian, as font files require, and grows the buffer with zeros when the place lies
// past its end. Bytes that exist already are overwritten.
inline void u16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
inline void u32(Bytes& b, std::size_t at, std::uint32_t v) {
  u16(b, at, v >> 16);
  u16(b, at + 2, v & 0xffff);
}

struct FaceSpec {
  std::vector<std::pair<std::uint16_t, std::string>> names;  // name id, ASCII text (Windows UTF-16)
  std::uint16_t upem = 1000;
  std::int16_t hhea_asc = 800, hhea_desc = -200, hhea_gap = 0;
  bool os2 = true;
  std::uint16_t fs_selection = 0;
  std::int16_t typo_asc = 0, typo_desc = 0, typo_gap = 0;
  std::uint16_t win_asc = 0, win_desc = 0;
};

inline std::vector<std::pair<std::uint32_t, Bytes>> tables(const FaceSpec& f) {
  Bytes head(54, 0);
  u16(head, 18, f.upem);
  Bytes hhea(36, 0);
  // The signed value goes in as two's complement: -200 becomes 0xFF38.
  u16(hhea, 4, std::uint16_t(f.hhea_asc));
  u16(hhea, 6, std::uint16_t(f.hhea_desc));
  u16(hhea, 8, std::uint16_t(f.hhea_gap));
  Bytes name;
  u16(name, 0, 0);
  u16(name, 2, std::uint32_t(f.names.size()));
  // The name table has a 6-byte header and 12 bytes per record before its text: two names put the
  // text at 30.
  std::size_t storage = 6 + 12 * f.names.size();
  u16(name, 4, std::uint32_t(storage));
  Bytes strings;
  for (std::size_t i = 0; i < f.names.size(); ++i) {
    std::size_t r = 6 + 12 * i;
    // Platform 3, encoding 1 and language 0x409 mark a Windows Unicode name in US English.
    u16(name, r, 3);
    u16(name, r + 2, 1);
    u16(name, r + 4, 0x409);
    u16(name, r + 6, f.names[i].first);
    // Length and offset count bytes, not characters: Regular takes 14.
    u16(name, r + 8, std::uint32_t(f.names[i].second.size() * 2));
    u16(name, r + 10, std::uint32_t(strings.size()));
    for (char c : f.names[i].second) {
      strings.push_back(0);
      strings.push_back(std::uint8_t(c));
    }
  }
  name.resize(storage);
  name.insert(name.end(), strings.begin(), strings.end());
  std::vector<std::pair<std::uint32_t, Bytes>> out{{0x68656164, head}, {0x68686561, hhea}, {0x6E616D65, name}};
  if (f.os2) {
    Bytes os2(96, 0);
    u16(os2, 62, f.fs_selection);
    u16(os2, 68, std::uint16_t(f.typo_asc));
    u16(os2, 70, std::uint16_t(f.typo_desc));
    u16(os2, 72, std::uint16_t(f.typo_gap));
    u16(os2, 74, f.win_asc);
    u16(os2, 76, f.win_desc);
    out.emplace_back(0x4F532F32, os2);
  }
  return out;
}

// One sfnt at `base` inside a larger file: the directory's table offsets count from the file start.
inline void sfnt_at(Bytes& file, std::size_t base, const FaceSpec& f) {
  auto t = tables(f);
  u32(file, base, 0x00010000);
  u16(file, base + 4, std::uint32_t(t.size()));
  // Table data starts after the directory, or at the file's end if the caller has already reserved
  // more.
  std::size_t data = file.size() > base + 12 + 16 * t.size() ? file.size() : base + 12 + 16 * t.size();
  file.resize(data);
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::size_t r = base + 12 + 16 * i;
    u32(file, r, t[i].first);
    // The offset must be taken before the table is appended, while the size still marks its start.
    // The checksum at r + 4 stays zero.
    u32(file, r + 8, std::uint32_t(file.size()));
    u32(file, r + 12, std::uint32_t(t[i].second.size()));
    file.insert(file.end(), t[i].second.begin(), t[i].second.end());
  }
}

inline Bytes sfnt(const FaceSpec& f) {
  Bytes file;
  sfnt_at(file, 0, f);
  return file;
}

inline Bytes collection(const std::vector<FaceSpec>& faces) {
  Bytes file;
  u32(file, 0, 0x74746366);  // "ttcf"
  u32(file, 4, 0x00010000);
  u32(file, 8, std::uint32_t(faces.size()));
  std::size_t dir = 12 + 4 * faces.size();
  // With two faces the offset table ends at 20, so the first face starts there and its tables at
  // 96.
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // Each face's directory at the end of the file so far.
    std::size_t base = std::max(file.size(), dir);
    file.resize(base + 12 + 16 * 4);
    u32(file, 12 + 4 * i, std::uint32_t(base));
    sfnt_at(file, base, faces[i]);
  }
  return file;
}

}  // namespace font_builder
