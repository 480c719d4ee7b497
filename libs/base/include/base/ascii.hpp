#pragma once
// ASCII-only text helpers for protocol texts (header names, schemes, host names, hex digits) where
// Unicode rules must not apply.
#include <optional>
#include <string>
#include <string_view>

namespace base::ascii {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

constexpr bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Removes ASCII white space from both ends.
constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

enum class HexCase { Lower, Upper };

// Two hex digits per byte, lower-case unless asked otherwise.
inline std::string hex(std::string_view bytes, HexCase letters = HexCase::Lower) {
  static constexpr char LOWER[] = "0123456789abcdef";
  static constexpr char UPPER[] = "0123456789ABCDEF";
  const char* digits = letters == HexCase::Upper ? UPPER : LOWER;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// The value of a hex digit of either case, or -1.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that pairs of hex digits (either case) spell; nothing for an odd count or a non-digit.
inline std::optional<std::string> unhex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_value(digits[i]);
    const int lo = hex_value(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// Base64 with padding (RFC 4648's standard alphabet), no line breaks.
inline std::string base64(std::string_view bytes) {
  static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    unsigned long block = static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) block |= static_cast<unsigned long>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) block |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(DIGITS[(block >> 18) & 63]);
    out.push_back(DIGITS[(block >> 12) & 63]);
    out.push_back(n > 1 ? DIGITS[(block >> 6) & 63] : '=');
    out.push_back(n > 2 ? DIGITS[block & 63] : '=');
  }
  return out;
}

// The bytes a `base64` text spells. Only the form `base64` writes is taken: a length that is a
// multiple of 4, '=' only as the last one or two digits, and zero bits under the padding, so that
// each byte string has one text. Nothing for any other text.
inline std::optional<std::string> unbase64(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    unsigned long block = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int d = 0;
      if (k < 4 - static_cast<std::size_t>(pad)) {
        d = digit(text[i + k]);
        if (d < 0) return std::nullopt;
      }
      block = block << 6 | static_cast<unsigned long>(d);
    }
    if ((pad == 1 && (block & 0xFF) != 0) || (pad == 2 && (block & 0xFFFF) != 0)) return std::nullopt;
    out.push_back(static_cast<char>(block >> 16 & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>(block >> 8 & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(block & 0xFF));
  }
  return out;
}

}  // namespace base::ascii
