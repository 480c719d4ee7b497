/*
 * Turns the text of the settings notation into tokens and tracks line and column for error texts.
 * A scan skips blanks and comments, stamps the token with its start position, then picks a literal
 * scanner by the first bytes; that scanner takes the half-filled token by value and returns it
 * complete or fails. Tokens looked at early wait in a queue that `next` empties before it scans
 * again, so tokens keep the order of the text. Position, line and column move together, and only
 * through `take_char` and `take_bytes`.
 */
#include "lexer.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tovik_notation::detail {

namespace utf8 = base::utf8;
using base::fail;

namespace {

// Pattern_White_Space.
bool is_blank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
         c == 0x2029;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ident_start(char c) { return is_alpha(c) || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }
bool is_raw_ident_char(char c) { return is_ident_char(c) || c == '.' || c == '+' || c == '-'; }

int digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a whole number fits the type its suffix names (i8 ... u128).
bool fits_suffix(const Integer& v, std::string_view suffix) {
  const bool is_signed = suffix.front() == 'i';
  unsigned bits = 0;
  std::from_chars(suffix.data() + 1, suffix.data() + suffix.size(), bits);
  if (!is_signed && v.negative) return false;
  if (bits == 128) return true;  // every magnitude held fits
  // The test for 64 bits comes first because shifting a 64-bit value by 64 is undefined. For u8
  // the limit is 256 - 1 = 255.
  if (!is_signed) return bits == 64 || v.magnitude <= (std::uint64_t{1} << bits) - 1;
  // Two's complement has one more negative value than positive: for i8 `half` is 128, so -128 fits
  // and 128 does not.
  const std::uint64_t half = std::uint64_t{1} << (bits - 1);
  return v.negative ? v.magnitude <= half : v.magnitude < half;
}

bool is_integer_suffix(std::string_view s) {
  for (std::string_view known : {"i8", "i16", "i32", "i64", "i128", "u8", "u16", "u32", "u64", "u128"}) {
    if (s == known) return true;
  }
  return false;
}
bool is_float_suffix(std::string_view s) { return s == "f32" || s == "f64"; }

}  // namespace

std::string_view token_name(Token::Kind kind) {
  switch (kind) {
    case Token::Kind::End: return "the end of the text";
    case Token::Kind::LParen: return "`(`";
    case Token::Kind::RParen: return "`)`";
    case Token::Kind::LBracket: return "`[`";
    case Token::Kind::RBracket: return "`]`";
    case Token::Kind::LBrace: return "`{`";
    case Token::Kind::RBrace: return "`}`";
    case Token::Kind::Comma: return "`,`";
    case Token::Kind::Colon: return "`:`";
    case Token::Kind::Hash: return "`#`";
    case Token::Kind::Bang: return "`!`";
    case Token::Kind::Ident: return "an identifier";
    case Token::Kind::Integer: return "an integer";
    case Token::Kind::Float: return "a float";
    case Token::Kind::String: return "a text";
    case Token::Kind::Bytes: return "a byte text";
    case Token::Kind::Char: return "a character";
  }
  return "a token";
}

std::string Lexer::error_at(const Token& at, std::string_view what) const {
  return fmt::format("line {} column {}: {}", at.line, at.column, what);
}

std::string Lexer::error_here(std::string_view what) const {
  return fmt::format("line {} column {}: {}", line_, column_, what);
}

// Scans until the queue holds enough tokens, so a malformed token further on fails here, before
// the nearer ones are taken. The pointer refers into the queue: a deque keeps it valid while more
// tokens are appended, but it dies when `next` removes that token.
Result<const Token*> Lexer::peek(std::size_t ahead) {
  while (ahead_.size() <= ahead) {
    ZL_TRY(Token t, scan());
    ahead_.push_back(std::move(t));
  }
  return &ahead_[ahead];
}

Result<Token> Lexer::next() {
  if (ahead_.empty()) return scan();
  Token t = std::move(ahead_.front());
  ahead_.pop_front();
  return t;
}

// Counts one column per character whatever its byte length: é moves `pos_` by 2 and `column_` by
// 1. The caller must make sure that text remains, because the fallback reads `text_[pos_]`.
char32_t Lexer::take_char() {
  std::size_t p = pos_;
  const auto cp = utf8::next(text_, p);
  const char32_t c = cp.value_or(static_cast<unsigned char>(text_[pos_]));
  pos_ = cp ? p : pos_ + 1;
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
  return c;
}

// Counts one column per byte and does not look for line breaks, so using it over a newline or a
// multi-byte character would put later error positions off.
void Lexer::take_bytes(std::size_t n) {
  pos_ += n;
  column_ += n;
}

// Leaves the position at the start of a token or at the end of the text. It loops because blanks
// and comments can alternate; the newline that ends a line comment is left to be skipped as a
// blank.
Status Lexer::skip_blanks_and_comments() {
  while (!at_end()) {
    if (peek_byte() == '/' && peek_byte(1) == '/') {
      while (!at_end() && peek_byte() != '\n') take_char();
      continue;
    }
    if (peek_byte() == '/' && peek_byte(1) == '*') {
      // Built before the opening marks are taken, so that the error points at the start of the
      // comment and not at the end of the text.
      const std::string start = error_here("unterminated block comment");
      take_bytes(2);
      std::size_t depth = 1;  // block comments nest
      while (depth > 0) {
        if (at_end()) return fail(start);
        if (peek_byte() == '/' && peek_byte(1) == '*') {
          take_bytes(2);
          ++depth;
        } else if (peek_byte() == '*' && peek_byte(1) == '/') {
          take_bytes(2);
          --depth;
        } else {
          take_char();
        }
      }
      continue;
    }
    std::size_t p = pos_;
    const auto cp = utf8::next(text_, p);
    if (!cp || !is_blank(*cp)) break;
    take_char();
  }
  return {};
}

// At the end of the text this gives End, and does so again on each further call. Raw and byte
// texts must be tried before plain identifiers, since r and b also start identifiers.
Result<Token> Lexer::scan() {
  ZL_CHECK(skip_blanks_and_comments());
  Token t;
  t.line = line_;
  t.column = column_;
  if (at_end()) return t;
  const char c = peek_byte();
  auto punct = [&](Token::Kind kind) -> Result<Token> {
    take_bytes(1);
    t.kind = kind;
    return t;
  };
  switch (c) {
    case '(': return punct(Token::Kind::LParen);
    case ')': return punct(Token::Kind::RParen);
    case '[': return punct(Token::Kind::LBracket);
    case ']': return punct(Token::Kind::RBracket);
    case '{': return punct(Token::Kind::LBrace);
    case '}': return punct(Token::Kind::RBrace);
    case ',': return punct(Token::Kind::Comma);
    case ':': return punct(Token::Kind::Colon);
    case '#': return punct(Token::Kind::Hash);
    case '!': return punct(Token::Kind::Bang);
    case '"': return scan_quoted(std::move(t), false);
    case '\'': return scan_char(std::move(t));
    default: break;
  }
  // A sign or dot starts a number only with a digit, a dot or an `i` after it; the `i` is for -inf
  // and +inf. An unsigned inf comes out as an identifier and gets its meaning in the reader.
  if (is_digit(c) || ((c == '+' || c == '-' || c == '.') && (is_digit(peek_byte(1)) || peek_byte(1) == '.' ||
                                                             peek_byte(1) == 'i'))) {
    return scan_number(std::move(t));
  }
  if (c == 'r' && (peek_byte(1) == '"' || peek_byte(1) == '#')) {
    // Looks past the hashes without taking them, because r#"a"# is a raw text and r#name a raw
    // identifier. When neither fits, r is read below as an ordinary identifier.
    std::size_t hashes = 1;
    while (peek_byte(hashes) == '#') ++hashes;
    if (peek_byte(hashes) == '"') return scan_raw_string(std::move(t), false);
    if (peek_byte(1) == '#' && is_raw_ident_char(peek_byte(2))) {
      take_bytes(2);
      const std::size_t start = pos_;
      while (is_raw_ident_char(peek_byte())) take_bytes(1);
      t.kind = Token::Kind::Ident;
      t.raw = true;
      t.text = std::string(text_.substr(start, pos_ - start));
      return t;
    }
  }
  if (c == 'b' && peek_byte(1) == '"') {
    take_bytes(1);
    return scan_quoted(std::move(t), true);
  }
  if (c == 'b' && peek_byte(1) == 'r' && (peek_byte(2) == '"' || peek_byte(2) == '#')) {
    std::size_t hashes = 2;
    while (peek_byte(hashes) == '#') ++hashes;
    if (peek_byte(hashes) == '"') return scan_raw_string(std::move(t), true);
  }
  if (is_ident_start(c)) {
    const std::size_t start = pos_;
    while (is_ident_char(peek_byte())) take_bytes(1);
    t.kind = Token::Kind::Ident;
    t.text = std::string(text_.substr(start, pos_ - start));
    return t;
  }
  std::size_t p = pos_;
  std::string shown;
  if (const auto cp = utf8::next(text_, p)) utf8::append(shown, *cp);
  return fail(error_here(fmt::format("unexpected character {}", quote_lossy(shown))));
}

// Collects `digits` without sign, radix prefix or `_`, then converts them as a float or an
// integer. For 0x1_Fu8 the radix is 16, the digits are 1F and the suffix is u8, which gives 31.
Result<Token> Lexer::scan_number(Token t) {
  bool negative = false;
  if (peek_byte() == '+' || peek_byte() == '-') {
    negative = peek_byte() == '-';
    take_bytes(1);
  }
  if (text_.substr(pos_).starts_with("inf") && !is_ident_char(peek_byte(3))) {
    take_bytes(3);
    t.kind = Token::Kind::Float;
    t.number = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return t;
  }
  int radix = 10;
  if (peek_byte() == '0' && (peek_byte(1) == 'x' || peek_byte(1) == 'o' || peek_byte(1) == 'b')) {
    radix = peek_byte(1) == 'x' ? 16 : peek_byte(1) == 'o' ? 8 : 2;
    take_bytes(2);
  }
  std::string digits;  // without separators
  auto take_digits = [&](int base) {
    while (true) {
      const char d = peek_byte();
      const int v = digit_value(d);
      if (v >= 0 && v < base) {
        digits.push_back(d);
      } else if (d != '_' || digits.empty()) {
        break;
      }
      take_bytes(1);
    }
  };
  bool is_float = false;
  if (radix != 10) {
    take_digits(radix);
    if (digits.empty()) return fail(error_at(t, "a number needs at least one digit"));
  } else {
    take_digits(10);
    // A dot may start or end the digits, as in .5 and 1., but not when a letter or `_` follows, so
    // the dot in 1.e5 is not taken into the number.
    if (peek_byte() == '.' && (is_digit(peek_byte(1)) || !digits.empty()) && !is_ident_start(peek_byte(1))) {
      is_float = true;
      take_bytes(1);
      digits.push_back('.');
      while (is_digit(peek_byte()) || (peek_byte() == '_' && digits.back() != '.')) {
        if (peek_byte() != '_') digits.push_back(peek_byte());
        take_bytes(1);
      }
    }
    if (digits.empty() || digits == ".") return fail(error_at(t, "a number needs at least one digit"));
    if ((peek_byte() == 'e' || peek_byte() == 'E') &&
        (is_digit(peek_byte(1)) || ((peek_byte(1) == '+' || peek_byte(1) == '-') && is_digit(peek_byte(2))))) {
      is_float = true;
      digits.push_back('e');
      take_bytes(1);
      if (peek_byte() == '+' || peek_byte() == '-') {
        digits.push_back(peek_byte());
        take_bytes(1);
      }
      while (is_digit(peek_byte()) || peek_byte() == '_') {
        if (peek_byte() != '_') digits.push_back(peek_byte());
        take_bytes(1);
      }
    }
  }
  std::string suffix;
  while (is_ident_char(peek_byte())) {
    suffix.push_back(peek_byte());
    take_bytes(1);
  }
  if (!suffix.empty()) {
    // A float suffix also turns whole digits into a float, so 1f32 gives 1.0, but only in radix
    // 10. An integer suffix after a dot or exponent is refused.
    const bool ok = is_float_suffix(suffix) ? radix == 10 : (!is_float && is_integer_suffix(suffix));
    if (!ok) return fail(error_at(t, fmt::format("invalid number suffix `{}`", suffix)));
    if (is_float_suffix(suffix)) is_float = true;
  }
  if (is_float) {
    double v = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) {
      // Too large becomes infinite and too small zero, as the notation's own readers do.
      const std::size_t e = digits.find('e');
      const bool tiny = e != std::string::npos && digits[e + 1] == '-';
      v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != last) {
      return fail(error_at(t, "invalid float"));
    }
    t.kind = Token::Kind::Float;
    // The sign is applied last, so -0.0 keeps its sign, unlike the integer -0.
    t.number = negative ? -v : v;
    return t;
  }
  std::uint64_t magnitude = 0;
  for (char d : digits) {
    const auto v = static_cast<std::uint64_t>(digit_value(d));
    // Tests before multiplying, as unsigned overflow would wrap silently. In radix 10 with
    // 1844674407370955161 held, a next digit of 5 reaches exactly 2^64 - 1, while 6 is refused.
    // The same bound holds for numbers with the suffix i128 or u128.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - v) / static_cast<std::uint64_t>(radix)) {
      return fail(error_at(t, "integer too large"));
    }
    magnitude = magnitude * static_cast<std::uint64_t>(radix) + v;
  }
  t.kind = Token::Kind::Integer;
  // Zero is stored without a sign to keep the rule of `Integer`, so -0 equals 0 and -0u8 passes
  // the range check.
  t.integer = {negative && magnitude != 0, magnitude};
  if (!suffix.empty() && !fits_suffix(t.integer, suffix)) {
    return fail(error_at(t, fmt::format("integer does not fit `{}`", suffix)));
  }
  return t;
}

// Starts at the backslash and leaves the position just after the escape. `is_byte` is set only for
// \x in byte texts and tells the caller to store the value as one raw byte: \xFF must stay one
// byte there, while the character FF takes two in UTF-8.
Result<char32_t> Lexer::scan_escape(bool bytes, bool& is_byte) {
  const std::string where = error_here("invalid escape");
  take_bytes(1);  // the backslash
  is_byte = false;
  if (at_end()) return fail(where);
  const char e = peek_byte();
  auto simple = [&](char32_t c) -> Result<char32_t> {
    take_bytes(1);
    return c;
  };
  switch (e) {
    case '\\': return simple('\\');
    case '"': return simple('"');
    case '\'': return simple('\'');
    case '/': return simple('/');
    case 'n': return simple('\n');
    case 'r': return simple('\r');
    case 't': return simple('\t');
    case '0': return simple(0);
    case 'b': return simple(0x08);
    case 'f': return simple(0x0C);
    default: break;
  }
  auto hex_run = [&](std::size_t count) -> std::optional<char32_t> {
    char32_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int d = digit_value(peek_byte(i));
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(d);
    }
    take_bytes(count);
    return v;
  };
  if (e == 'x') {
    take_bytes(1);
    const auto v = hex_run(2);
    if (!v) return fail(where);
    if (bytes) {
      is_byte = true;
    } else if (*v > 0x7F) {
      return fail(where);  // only ASCII may be written this way in a text
    }
    return *v;
  }
  if (e == 'u' && !bytes) {
    take_bytes(1);
    if (peek_byte() == '{') {
      take_bytes(1);
      char32_t v = 0;
      std::size_t count = 0;
      while (digit_value(peek_byte()) >= 0 && count < 6) {
        v = v * 16 + static_cast<char32_t>(digit_value(peek_byte()));
        take_bytes(1);
        ++count;
      }
      if (count == 0 || peek_byte() != '}') return fail(where);
      take_bytes(1);
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail(where);
      return v;
    }
    const auto high = hex_run(4);
    if (!high) return fail(where);
    if (*high >= 0xDC00 && *high <= 0xDFFF) return fail(where);
    if (*high < 0xD800 || *high > 0xDBFF) return *high;
    if (peek_byte() != '\\' || peek_byte(1) != 'u') return fail(where);
    take_bytes(2);
    const auto low = hex_run(4);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail(where);
    return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
  }
  return fail(where);
}

Result<Token> Lexer::scan_quoted(Token t, bool bytes) {
  take_bytes(1);  // the opening quote
  t.kind = bytes ? Token::Kind::Bytes : Token::Kind::String;
  while (true) {
    if (at_end()) return fail(error_at(t, "unterminated text"));
    const char c = peek_byte();
    if (c == '"') {
      take_bytes(1);
      return t;
    }
    if (c == '\\') {
      bool is_byte = false;
      ZL_TRY(const char32_t v, scan_escape(bytes, is_byte));
      if (is_byte) {
        t.text.push_back(static_cast<char>(v));
      } else {
        utf8::append(t.text, v);
      }
      continue;
    }
    const std::size_t start = pos_;
    take_char();
    t.text.append(text_.substr(start, pos_ - start));
  }
}

Result<Token> Lexer::scan_raw_string(Token t, bool bytes) {
  take_bytes(bytes ? 2 : 1);  // r or br
  std::size_t hashes = 0;
  while (peek_byte() == '#') {
    take_bytes(1);
    ++hashes;
  }
  take_bytes(1);  // the opening quote
  // The text ends at the first quote followed by as many hashes as opened it, so r#"a"b"# holds
  // a"b.
  const std::string closing = "\"" + std::string(hashes, '#');
  const std::size_t end = text_.find(closing, pos_);
  if (end == std::string_view::npos) return fail(error_at(t, "unterminated raw text"));
  t.kind = bytes ? Token::Kind::Bytes : Token::Kind::String;
  // Copied whole, with no escapes. The position then walks there character by character, because a
  // jump would lose the line and column count.
  t.text = std::string(text_.substr(pos_, end - pos_));
  while (pos_ < end) take_char();
  take_bytes(closing.size());
  return t;
}

Result<Token> Lexer::scan_char(Token t) {
  take_bytes(1);
  if (at_end() || peek_byte() == '\'') return fail(error_at(t, "empty or unterminated character"));
  char32_t c;
  if (peek_byte() == '\\') {
    bool is_byte = false;
    ZL_TRY(c, scan_escape(false, is_byte));
  } else {
    c = take_char();
  }
  // Also catches an end of the text right after the character, where `peek_byte` gives 0.
  if (peek_byte() != '\'') return fail(error_at(t, "a character holds exactly one character"));
  take_bytes(1);
  t.kind = Token::Kind::Char;
  t.character = c;
  return t;
}

}  // namespace tovik_notation::detail
