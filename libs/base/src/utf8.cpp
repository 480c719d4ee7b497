/*
 * Converts between UTF-8 and UTF-16 and cuts or trims UTF-8 text without splitting a character.
 * Decoding rests on one scanner that checks a sequence and reports how much of it was well formed;
 * the strict reader stops at damage, while the lossy one puts U+FFFD in its place and goes on.
 * Encoding rests on a single append. Positions are byte offsets that the readers advance, so
 * callers loop until the end of the text.
 */
#include "base/utf8.hpp"

namespace base::utf8 {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Length of the valid prefix of an encoded sequence starting at `pos` (0 when the lead byte is invalid),
// and whether it is complete. Follows the well-formed byte table of the Unicode standard.
struct Scan {
  // When complete is false, this counts the bytes accepted before the fault, and cp is 0.
  std::size_t length;
  bool complete;
  char32_t cp;
};

Scan scan(std::string_view s, std::size_t pos) {
  const unsigned char b0 = byte_at(s, pos);
  if (b0 < 0x80) return {1, true, b0};
  std::size_t need;
  // Bounds for the next continuation byte. Some lead bytes narrow them for the second byte: E0 and
  // F0 to refuse overlong forms, ED to refuse surrogates, F4 to refuse values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, false, 0};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + len >= s.size()) return {len, false, 0};
    const unsigned char b = byte_at(s, pos + len);
    if (b < lo || b > hi) return {len, false, 0};
    // The narrowed bounds hold for the second byte only.
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits: C3 AB gives 0x03, then 0x03 << 6 | 0x2B = 0xEB.
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {len, true, cp};
}

}  // namespace

// On malformed input or at the end, pos stays where it was.
std::optional<char32_t> next(std::string_view bytes, std::size_t& pos) {
  if (pos >= bytes.size()) return std::nullopt;
  const Scan sc = scan(bytes, pos);
  if (!sc.complete) return std::nullopt;
  pos += sc.length;
  return sc.cp;
}

// Needs pos < bytes.size(). A broken sequence yields one U+FFFD for its whole valid prefix: E2 82
// 41 reads as U+FFFD, then "A".
char32_t next_lossy(std::string_view bytes, std::size_t& pos) {
  const Scan sc = scan(bytes, pos);
  // An invalid lead byte has length 0; skipping one byte keeps callers' loops moving.
  pos += sc.length == 0 ? 1 : sc.length;
  return sc.complete ? sc.cp : REPLACEMENT;
}

bool valid(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (byte_at(bytes, pos) < 0x80) {
      ++pos;
      continue;
    }
    if (!next(bytes, pos)) return false;
  }
  return true;
}

// Doesn't check cp: surrogates and values above U+10FFFF must be kept out by the caller.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string from_utf16(std::u16string_view u) {
  std::string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      // D83D DC22 gives 0x10000 + (0x3D << 10) + 0x22 = 0x1F422.
      append(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      append(out, 0xFFFD);
    } else {
      append(out, c);
    }
  }
  return out;
}

std::u16string to_utf16(std::string_view bytes) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const char32_t c = next_lossy(bytes, pos);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string utf16le_units(std::string_view bytes) {
  std::u16string u;
  u.reserve(bytes.size() / 2);
  // An odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    u.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return u;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) append(out, next_lossy(bytes, pos));
  return out;
}

std::string_view prefix_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // If the first byte cut off is a continuation byte, the cut falls inside a character, so it
  // moves back to the lead byte. With "a" C3 AB and a limit of 2, end goes from 2 to 1, leaving
  // "a".
  std::size_t end = max_bytes;
  while (end > 0 && (byte_at(text, end) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string cap(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::string out(prefix_within(text, max_bytes));
  // The ellipsis comes on top of max_bytes, so the result can be longer than the limit.
  out.append(ELLIPSIS);
  return out;
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t b = end - 1;
    while (b > 0 && (byte_at(text, b) & 0xC0) == 0x80) --b;
    std::size_t p = b;
    const auto cp = next(text, p);
    // The character must decode and end exactly at end; malformed bytes stop the trimming and are
    // kept.
    if (!cp || p != end || !is_white_space(*cp)) break;
    end = b;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t p = start;
    const auto cp = next(text, p);
    if (!cp || !is_white_space(*cp)) break;
    start = p;
  }
  return trim_end(text.substr(start));
}

}  // namespace base::utf8
