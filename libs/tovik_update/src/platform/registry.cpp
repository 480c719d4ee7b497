// The registry's value forms and names, the same on every system. The store itself is the
// system's: the real registry in registry_win32.cpp, the file-backed stand-in in registry_posix.cpp.
#include "tovik_update/registry.hpp"

#include "base/utf8.hpp"

namespace tovik_update::registry {

namespace utf8 = base::utf8;

// ---- value forms ----

namespace {

// Appends text as UTF-16LE bytes plus one NUL unit. sz and multi_sz build on that terminator, so
// it is written even for an empty text.
void put_utf16(std::vector<std::uint8_t>& out, std::string_view text) {
  // The loop below stops at the first undecodable byte, so invalid input is repaired first;
  // otherwise the rest of the text would be lost.
  std::string clean = utf8::valid(text) ? std::string(text) : utf8::decode_lossy(text);
  std::size_t pos = 0;
  while (pos < clean.size()) {
    auto cp = utf8::next(clean, pos);
    if (!cp) break;  // cannot happen on valid text
    auto unit = [&](std::uint16_t u) {
      out.push_back(static_cast<std::uint8_t>(u & 0xFF));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    // Code points above the BMP need a surrogate pair. U+1F600 leaves 0xF600, which gives D83D and
    // DE00, stored as the bytes 3D D8 00 DE.
    if (*cp >= 0x10000) {
      char32_t v = *cp - 0x10000;
      unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      unit(static_cast<std::uint16_t>(*cp));
    }
  }
  out.push_back(0);
  out.push_back(0);
}

// UTF-16LE to UTF-8; unpaired surrogates and an odd last byte become U+FFFD.
std::u16string units(const std::vector<std::uint8_t>& data) {
  return utf8::utf16le_units(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Byte pairs cannot show a dangling last byte, so the caller reports it through odd_byte and it
// appears as one trailing U+FFFD.
std::string decode(std::u16string_view u, bool odd_byte) {
  std::string out = utf8::from_utf16(u);
  if (odd_byte) utf8::append(out, 0xFFFD);
  return out;
}

}  // namespace

Value sz(std::string_view text, Type type) {
  Value v{type, {}};
  put_utf16(v.data, text);
  return v;
}

// Little-endian whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
Value dword(std::uint32_t n) {
  Value v{Type::Dword, {}};
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  return v;
}

Value qword(std::uint64_t n) {
  Value v{Type::Qword, {}};
  for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  return v;
}

// Each string brings its own NUL and one more closes the list, so {"a", "b"} takes 10 bytes and an
// empty list takes 2.
Value multi_sz(const std::vector<std::string>& strings) {
  Value v{Type::MultiSz, {}};
  for (const auto& s : strings) put_utf16(v.data, s);
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

Value binary(std::vector<std::uint8_t> bytes) { return Value{Type::Binary, std::move(bytes)}; }

// For a MultiSz this yields only the first string. Sz and ExpandSz lose trailing NULs but keep
// inner ones; other types give nullopt.
std::optional<std::string> as_string(const Value& v) {
  if (v.type != Type::Sz && v.type != Type::ExpandSz && v.type != Type::MultiSz) return std::nullopt;
  std::u16string u = units(v.data);
  if (v.type == Type::MultiSz) {
    if (auto nul = u.find(u'\0'); nul != std::u16string::npos) u.resize(nul);
  }
  while (!u.empty() && u.back() == u'\0') u.pop_back();
  return decode(u, v.data.size() % 2 != 0);
}

// Unlike as_string, keeps every string of a MultiSz, one per line. Trailing NULs must go before
// the replacement, or "a\0b\0\0" would end in blank lines instead of giving "a\nb".
std::optional<std::string> as_text(const Value& v) {
  if (v.type != Type::Sz && v.type != Type::ExpandSz && v.type != Type::MultiSz) return std::nullopt;
  std::u16string u = units(v.data);
  while (!u.empty() && u.back() == u'\0') u.pop_back();
  for (char16_t& c : u) {
    if (c == u'\0') c = u'\n';
  }
  return decode(u, v.data.size() % 2 != 0);
}

// The stored type picks the byte order: 00 00 00 01 is 1 as DwordBigEndian and 0x01000000 as
// Dword. Any size other than 4 gives nullopt.
std::optional<std::uint32_t> as_dword(const Value& v) {
  if (v.data.size() != 4) return std::nullopt;
  if (v.type == Type::Dword) {
    return std::uint32_t{v.data[0]} | std::uint32_t{v.data[1]} << 8 | std::uint32_t{v.data[2]} << 16 |
           std::uint32_t{v.data[3]} << 24;
  }
  if (v.type == Type::DwordBigEndian) {
    return std::uint32_t{v.data[3]} | std::uint32_t{v.data[2]} << 8 | std::uint32_t{v.data[1]} << 16 |
           std::uint32_t{v.data[0]} << 24;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_qword(const Value& v) {
  if (v.type != Type::Qword || v.data.size() != 8) return std::nullopt;
  std::uint64_t n = 0;
  // Starts from the highest byte, so each shift makes room for the next lower one; this reverses
  // the order written by qword.
  for (int i = 7; i >= 0; --i) n = n << 8 | v.data[static_cast<std::size_t>(i)];
  return n;
}

std::optional<std::vector<std::string>> as_multi_sz(const Value& v) {
  if (v.type != Type::MultiSz) return std::nullopt;
  std::u16string u = units(v.data);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < u.size()) {
    std::size_t nul = u.find(u'\0', start);
    // A last string without its NUL still counts. start then becomes size + 1, which ends the
    // loop.
    if (nul == std::u16string::npos) nul = u.size();
    if (nul == start) break;  // the empty string ends the list
    out.push_back(decode(std::u16string_view(u).substr(start, nul - start), false));
    start = nul + 1;
  }
  return out;
}

// These strings are also what the POSIX store saves as each key's root and matches on loading, so
// changing one makes existing store files unreadable.
std::string_view root_name(Root root) {
  switch (root) {
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    case Root::LocalMachine64: return "HKEY_LOCAL_MACHINE";
    case Root::LocalMachine32: return "HKEY_LOCAL_MACHINE (32-bit)";
    case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "?";
}

std::string type_name(Type type) {
  switch (type) {
    case Type::None: return "REG_NONE";
    case Type::Sz: return "REG_SZ";
    case Type::ExpandSz: return "REG_EXPAND_SZ";
    case Type::Binary: return "REG_BINARY";
    case Type::Dword: return "REG_DWORD";
    case Type::DwordBigEndian: return "REG_DWORD_BIG_ENDIAN";
    case Type::MultiSz: return "REG_MULTI_SZ";
    case Type::Qword: return "REG_QWORD";
  }
  // Types are cast from raw stored numbers without a check, so a value outside the enum is
  // possible and prints as its decimal number.
  return std::to_string(static_cast<std::uint32_t>(type));
}

}  // namespace tovik_update::registry
