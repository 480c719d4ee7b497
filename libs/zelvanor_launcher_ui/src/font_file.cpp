/*
 * Reads naming and vertical metrics out of TrueType and OpenType data, for single fonts as well as
 * collections. face_count recognises the container, and open relies on its checks before it
 * follows the face's table directory and slices out the tables it needs. Reads go through Bytes,
 * where a range outside the data gives no value instead of being read. The head and hhea tables
 * are required, while OS/2 and name are optional and a face opens without them. The Face methods
 * later choose which of the stored metrics apply.
 */
#include "zelvanor_launcher_ui/font_file.hpp"

#include <array>

#include "base/utf8.hpp"

namespace zelvanor_launcher_ui::font_file {
using base::fail;
using base::Result;
namespace utf8 = base::utf8;

namespace {

// Packs four characters in the same big-endian order as Bytes::u32, so the two compare directly:
// "ttcf" becomes 0x74746366. The array of five is the four letters and the closing NUL.
constexpr std::uint32_t tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// A bounds-checked big-endian view.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  // Subtracts instead of adding offset and length, since that sum could wrap for huge values. With
  // 10 bytes, offset 8 and length 4 fail because 4 > 2.
  bool has(std::size_t offset, std::size_t length) const { return offset <= b_.size() && length <= b_.size() - offset; }
  std::optional<std::uint16_t> u16(std::size_t o) const {
    if (!has(o, 2)) return std::nullopt;
    return std::uint16_t(b_[o] << 8 | b_[o + 1]);
  }
  std::optional<std::int16_t> i16(std::size_t o) const {
    // Same bits read as two's complement: 0xFF38 becomes -200.
    auto v = u16(o);
    if (!v) return std::nullopt;
    return std::int16_t(*v);
  }
  std::optional<std::uint32_t> u32(std::size_t o) const {
    if (!has(o, 4)) return std::nullopt;
    return std::uint32_t(b_[o]) << 24 | std::uint32_t(b_[o + 1]) << 16 | std::uint32_t(b_[o + 2]) << 8 | b_[o + 3];
  }
  // Offsets in the result count from its own start, and its reads can't leave it. It borrows the
  // bytes, so the file data must outlive it.
  std::optional<Bytes> sub(std::size_t offset, std::size_t length) const {
    if (!has(offset, length)) return std::nullopt;
    return Bytes(b_.subspan(offset, length));
  }
  std::size_t size() const { return b_.size(); }
  std::span<const std::uint8_t> span() const { return b_; }

 private:
  std::span<const std::uint8_t> b_;
};

// Upper limit on the face count a collection may claim; above it the file is treated as having no
// faces.
constexpr std::uint32_t MAX_COLLECTION = 1u << 16;

bool sfnt_version(std::uint32_t v) { return v == 0x00010000 || v == tag("OTTO") || v == tag("true"); }

// Mac Roman's upper half, as code points.
constexpr std::array<char16_t, 128> MAC_ROMAN = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0x2020, 0xB0, 0xA2, 0xA3, 0xA7, 0x2022, 0xB6, 0xDF, 0xAE, 0xA9, 0x2122, 0xB4, 0xA8, 0x2260, 0xC6, 0xD8,
    0x221E, 0xB1, 0x2264, 0x2265, 0xA5, 0xB5, 0x2202, 0x2211, 0x220F, 0x3C0, 0x222B, 0xAA, 0xBA, 0x3A9, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x221A, 0x192, 0x2248, 0x2206, 0xAB, 0xBB, 0x2026, 0xA0, 0xC0, 0xC3, 0xD5, 0x152, 0x153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0xF7, 0x25CA, 0xFF, 0x178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0xB7, 0x201A, 0x201E, 0x2030, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0xF8FF, 0xD2, 0xDA, 0xDB, 0xD9, 0x131, 0x2C6, 0x2DC, 0xAF, 0x2D8, 0x2D9, 0x2DA, 0xB8, 0x2DD, 0x2DB, 0x2C7,
};

// All or nothing: an odd byte count or an unpaired surrogate rejects the whole text, so no partly
// decoded name gets out.
std::optional<std::string> utf16be(Bytes b) {
  if (b.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 2) {
    char32_t c = *b.u16(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // At the end of the text this read gives no value, which catches a high surrogate with
      // nothing after it.
      auto low = b.u16(i + 2);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
      // step of i then skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    utf8::append(out, c);
  }
  return out;
}

// Can't fail, as each byte has a character: below 0x80 it is ASCII, and from there the table is
// indexed from zero, so 0x80 gives U+00C4.
std::string mac_roman(Bytes b) {
  std::string out;
  for (std::uint8_t c : b.span()) utf8::append(out, c < 0x80 ? char32_t(c) : char32_t(MAC_ROMAN[c - 0x80]));
  return out;
}

// Platform 0 is Unicode and platform 3 is Windows, whose encodings 0, 1 and 10 are stored as
// UTF-16BE; platform 1 with encoding 0 is Mac Roman. Other pairs give no text.
std::optional<std::string> decode(std::uint16_t platform, std::uint16_t encoding, Bytes text) {
  if (platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))) return utf16be(text);
  if (platform == 1 && encoding == 0) return mac_roman(text);
  return std::nullopt;
}

// The table has a 6-byte header and then 12-byte records, whose text offsets count from the
// storage area. A record whose text is out of range or can't be decoded is still kept, with its
// ids and no text.
std::vector<NameRecord> read_names(Bytes t) {
  std::vector<NameRecord> out;
  auto count = t.u16(2);
  auto storage = t.u16(4);
  if (!count || !storage) return out;
  for (std::size_t i = 0; i < *count; ++i) {
    std::size_t r = 6 + i * 12;
    auto platform = t.u16(r), encoding = t.u16(r + 2), language = t.u16(r + 4), id = t.u16(r + 6);
    auto length = t.u16(r + 8), offset = t.u16(r + 10);
    // The offset is the record's last field, so if it could be read, the five before it can be
    // dereferenced.
    if (!offset) break;  // the record table runs past the table
    NameRecord rec{*platform, *encoding, *language, *id, std::nullopt};
    if (auto text = t.sub(std::size_t(*storage) + *offset, *length)) rec.text = decode(*platform, *encoding, *text);
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace

// Picks the metric source in a fixed order: OS/2 typo values if the font asks for them (bit 7 of
// fs_selection), then hhea, and if both hhea values are zero, typo again or finally the win
// values. descender and line_gap repeat the same tests, so the three numbers come from one source;
// change them together.
std::int16_t Face::ascender() const {
  if (os2 && (os2->fs_selection & 0x80) != 0) return os2->typo_ascender;
  if (hhea_ascender == 0 && hhea_descender == 0 && os2) {
    if (os2->typo_ascender != 0 || os2->typo_descender != 0) return os2->typo_ascender;
    return std::int16_t(os2->win_ascent);
  }
  return hhea_ascender;
}

std::int16_t Face::descender() const {
  if (os2 && (os2->fs_selection & 0x80) != 0) return os2->typo_descender;
  if (hhea_ascender == 0 && hhea_descender == 0 && os2) {
    if (os2->typo_ascender != 0 || os2->typo_descender != 0) return os2->typo_descender;
    // win_descent counts downward as a positive number, while the other descenders are negative
    // below the baseline: 250 becomes -250.
    return std::int16_t(-int(os2->win_descent));
  }
  return hhea_descender;
}

std::int16_t Face::line_gap() const {
  if (os2 && (os2->fs_selection & 0x80) != 0) return os2->typo_line_gap;
  if (hhea_ascender == 0 && hhea_descender == 0 && os2) {
    if (os2->typo_ascender != 0 || os2->typo_descender != 0) return os2->typo_line_gap;
    // The win metrics have no line gap of their own.
    return 0;
  }
  return hhea_line_gap;
}

// Gives 0 for data it doesn't recognise or that is cut short, 1 for a single font, and the stored
// count for a collection.
std::uint32_t face_count(std::span<const std::uint8_t> file) {
  Bytes b(file);
  auto version = b.u32(0);
  if (!version) return 0;
  if (*version == tag("ttcf")) {
    auto n = b.u32(8);
    // The complete array of 4-byte face offsets must be present; open dereferences its entry
    // without testing it again.
    if (!n || *n > MAX_COLLECTION || !b.has(12, std::size_t(*n) * 4)) return 0;
    return *n;
  }
  return sfnt_version(*version) ? 1 : 0;
}

Result<Face> open(std::span<const std::uint8_t> file, std::uint32_t index) {
  Bytes b(file);
  std::uint32_t count = face_count(file);
  // Also covers unrecognised data, whose count is 0. Past this line the first four bytes are known
  // to exist.
  if (index >= count) return fail("no such face in the font file");
  std::size_t start = 0;
  if (*b.u32(0) == tag("ttcf")) {
    start = *b.u32(12 + std::size_t(index) * 4);
    auto v = b.u32(start);
    if (!v || !sfnt_version(*v)) return fail("damaged font collection");
  }
  auto tables = b.u16(start + 4);
  // The directory is a 12-byte header with 16 bytes for each table. Checking it as a whole here is
  // what allows the unchecked dereferences in the loop.
  if (!tables || !b.has(start + 12, std::size_t(*tables) * 16)) return fail("damaged table directory");
  std::optional<Bytes> head, hhea, os2, name;
  for (std::size_t i = 0; i < *tables; ++i) {
    std::size_t r = start + 12 + i * 16;
    std::uint32_t t = *b.u32(r);
    // Table offsets count from the start of the file, even within a collection, so they are
    // applied to b without adding start. A table that lies outside the file ends up as if absent,
    // and of repeated tags the last one counts.
    auto table = b.sub(*b.u32(r + 8), *b.u32(r + 12));
    if (t == tag("head")) head = table;
    if (t == tag("hhea")) hhea = table;
    if (t == tag("OS/2")) os2 = table;
    if (t == tag("name")) name = table;
  }
  if (!head || !hhea) return fail("the font has no head or hhea table");
  Face face;
  auto upem = head->u16(18);
  auto asc = hhea->i16(4), desc = hhea->i16(6), gap = hhea->i16(8);
  if (!upem || !asc || !desc || !gap) return fail("damaged head or hhea table");
  face.units_per_em = *upem;
  face.hhea_ascender = *asc;
  face.hhea_descender = *desc;
  face.hhea_line_gap = *gap;
  if (os2) {
    auto sel = os2->u16(62), wa = os2->u16(74), wd = os2->u16(76);
    auto ta = os2->i16(68), td = os2->i16(70), tg = os2->i16(72);
    // Taken whole or not at all: an OS/2 table too short for any of these fields is ignored, and
    // the Face methods then use hhea.
    if (sel && ta && td && tg && wa && wd) face.os2 = Os2{*sel, *ta, *td, *tg, *wa, *wd};
  }
  if (name) face.names = read_names(*name);
  return face;
}

}  // namespace zelvanor_launcher_ui::font_file
