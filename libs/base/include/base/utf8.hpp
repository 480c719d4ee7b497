#pragma once
// UTF-8 helpers shared by every reader of outside text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base::utf8 {

// The ellipsis appended to a text that was cut.
inline constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

bool valid(std::string_view bytes);

// Decodes the code point starting at `pos`; on success advances `pos`.
// Returns nothing (and leaves `pos`) at an invalid sequence or the end.
std::optional<char32_t> next(std::string_view bytes, std::size_t& pos);

// Like `next`, but an invalid sequence reads as one U+FFFD and is skipped whole (the maximal
// invalid subpart), so a loop over any bytes always advances. `pos` must be before the end.
char32_t next_lossy(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 form of a scalar value.
void append(std::string& out, char32_t cp);

// Replaces every maximal invalid subsequence with one U+FFFD.
std::string decode_lossy(std::string_view bytes);

// UTF-16 code units to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view units);
// UTF-8 to UTF-16 code units; each maximal invalid subsequence becomes U+FFFD.
std::u16string to_utf16(std::string_view bytes);
// Little-endian UTF-16 bytes to code units; an odd last byte is dropped.
std::u16string utf16le_units(std::string_view bytes);

// Longest prefix of at most `max_bytes` that ends on a character boundary; `text` must be valid UTF-8.
std::string_view prefix_within(std::string_view text, std::size_t max_bytes);

// `text` when it fits in `max_bytes`, else its longest prefix within the cap followed by "…".
std::string cap(std::string_view text, std::size_t max_bytes);

// U+0000..U+001F and U+007F..U+009F.
constexpr bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes White_Space characters from both ends; `text` must be valid UTF-8.
std::string_view trim(std::string_view text);
// Removes White_Space characters from the end only; stops at an invalid sequence.
std::string_view trim_end(std::string_view text);

}  // namespace base::utf8
