#pragma once
// Tokens of the settings notation. The lexer skips blanks and comments and reads literals whole;
// the reader asks for one token at a time and may look two ahead.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "tovik_notation/notation.hpp"

namespace tovik_notation::detail {

struct Token {
  enum class Kind : std::uint8_t {
    End,
    LParen,
    RParen,
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    Comma,
    Colon,
    Hash,
    Bang,
    Ident,     // text; raw when written r#name
    Integer,   // integer
    Float,     // number
    String,    // text
    Bytes,     // text
    Char,      // character
  };
  Kind kind = Kind::End;
  bool raw = false;
  std::string text;
  Integer integer;
  double number = 0;
  char32_t character = 0;
  std::size_t line = 1;
  std::size_t column = 1;
};

// What a token kind is called in error texts: "`(`", "an identifier", "the end of the text".
std::string_view token_name(Token::Kind kind);

class Lexer {
 public:
  // `text` must be valid UTF-8 (the reader checks it first) and outlive the lexer.
  explicit Lexer(std::string_view text) : text_(text) {}

  // The token `ahead` places on (0 = the next one), read on demand.
  Result<const Token*> peek(std::size_t ahead = 0);
  Result<Token> next();

  // "line L column C: what" at a token, or at the current reading position.
  std::string error_at(const Token& at, std::string_view what) const;
  std::string error_here(std::string_view what) const;

 private:
  Result<Token> scan();
  Status skip_blanks_and_comments();
  Result<Token> scan_number(Token t);
  Result<Token> scan_quoted(Token t, bool bytes);
  Result<Token> scan_raw_string(Token t, bool bytes);
  Result<Token> scan_char(Token t);
  Result<char32_t> scan_escape(bool bytes, bool& is_byte);

  char peek_byte(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool at_end() const { return pos_ >= text_.size(); }
  char32_t take_char();  // advances by one character, keeping line and column
  void take_bytes(std::size_t n);  // ASCII only

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  std::deque<Token> ahead_;
};

}  // namespace tovik_notation::detail
