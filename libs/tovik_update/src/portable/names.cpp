#include "portable/names.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/utf8.hpp"

namespace tovik_update::portable::names {

namespace utf8 = base::utf8;

namespace {

// Code page 437 from 0x80 on; the lower half is ASCII.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string stored_name_text(std::string_view raw) {
  if (utf8::valid(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() * 2);
  for (char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      utf8::append(out, CP437_HIGH[byte - 0x80]);
    }
  }
  return out;
}

bool is_plain(std::string_view component) { return component != "." && component != ".."; }

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A device name, ASCII case ignored: "CON", "com1", "LPT¹".
bool is_device(std::string_view base) {
  std::string upper;
  for (char c : base) upper += ascii_upper(c);
  for (std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == name) return true;
  }
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  if (number.size() == 1) return is_digit(number[0]);
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool is_short_alias(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
  }
  if (base.size() > 8) return false;
  const std::size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 == base.size()) return false;
  for (char c : base.substr(tilde + 1)) {
    if (!is_digit(c)) return false;
  }
  return true;
}

namespace {

// A character an 8.3 name holds as it is.
bool fits_short(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F && std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

// A name that is an 8.3 name already (letter case aside) gets no short alias.
bool fits_8dot3(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 || (dot != std::string_view::npos && extension.empty())) {
    return false;
  }
  for (char c : base) {
    if (!fits_short(c)) return false;
  }
  for (char c : extension) {
    if (!fits_short(c)) return false;
  }
  return true;
}

// What an alias keeps of part of a long name: up to `most` characters, spaces and dots dropped,
// "_" for one 8.3 can't hold. From a non-ASCII character on the alias may hold anything (the
// code page's nearest letter, "_", a double-byte character), so `open` stops the comparison there.
struct Kept {
  std::string text;
  bool open = false;
};

Kept kept_of(std::string_view part, std::size_t most) {
  Kept kept;
  for (char c : part) {
    if (kept.text.size() >= most) break;
    if (static_cast<unsigned char>(c) >= 0x80) {
      kept.open = true;
      break;
    }
    if (c == ' ' || c == '.') continue;
    kept.text += fits_short(c) ? ascii_upper(c) : '_';
  }
  return kept;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool shows(std::string_view shown, const Kept& kept) {
  if (kept.open ? shown.size() < kept.text.size() : shown.size() != kept.text.size()) return false;
  return same_letters(shown.substr(0, kept.text.size()), kept.text);
}

bool is_hex(char c) { return is_digit(c) || (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'F'); }

}  // namespace

bool may_be_alias_of(std::string_view alias, std::string_view name) {
  if (same_letters(alias, name) || fits_8dot3(name)) return false;
  // Windows skips the name's leading dots (and spaces), takes the extension from after its last
  // dot, and writes the first characters of the rest, "~" and a number ("PROGRA~1", "PROGR~10"),
  // or, once those are taken, two characters, four hex digits of a hash, "~" and a number.
  const std::size_t start = name.find_first_not_of(". ");
  if (start == std::string_view::npos) return false;
  const std::string_view rest = name.substr(start);
  const std::size_t last_dot = rest.rfind('.');
  const std::size_t alias_dot = alias.find('.');
  if (last_dot == std::string_view::npos) {
    if (alias_dot != std::string_view::npos) return false;
  } else {
    const Kept extension = kept_of(rest.substr(last_dot + 1), 3);
    const std::string_view shown = alias_dot == std::string_view::npos ? std::string_view() : alias.substr(alias_dot + 1);
    if (!shows(shown, extension)) return false;
  }
  const std::string_view long_base = rest.substr(0, last_dot);
  const std::string_view base = alias.substr(0, alias_dot);
  const std::size_t tilde = base.rfind('~');
  const std::string_view prefix = base.substr(0, tilde);
  const std::size_t digits = base.size() - tilde - 1;
  if (shows(prefix, kept_of(long_base, digits >= 7 ? 0 : std::min<std::size_t>(6, 7 - digits)))) return true;
  const Kept two = kept_of(long_base, 2);
  if (two.open) return shows(prefix, two);
  if (prefix.size() != two.text.size() + 4 || !same_letters(prefix.substr(0, two.text.size()), two.text)) return false;
  for (char c : prefix.substr(two.text.size())) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool windows_keeps(std::string_view component) {
  if (component.empty() || component.back() == '.' || component.back() == ' ') return false;
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return !is_device(base);
}

std::optional<std::vector<std::string>> enclosed_name(std::string_view text) {
  // Windows can't store control characters in a file name, and a NUL would end the name early.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  // A root ("\x", "/x", "\\server\share", "\\?\C:\x") or a drive ("C:x", "C:\x").
  if (!text.empty() && is_separator(text.front())) return std::nullopt;
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return std::nullopt;

  std::vector<std::string> parts;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i])) continue;
    std::string_view part = text.substr(start, i - start);
    start = i + 1;
    if (part.empty()) continue;
    if (part == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (part != ".") {
      ++depth;
    }
    parts.emplace_back(part);
  }
  // A name that names no file inside the destination is not enclosed either.
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace tovik_update::portable::names
