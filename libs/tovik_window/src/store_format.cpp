#include "store_format.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include <cctype>

#include "zelvanor_launcher_core/utf8.hpp"

namespace tovik_window::store_format {
namespace utf8 = zelvanor_launcher_core::utf8;
using zelvanor_launcher_core::fail;
using zelvanor_launcher_core::Result;

namespace {

std::uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return std::uint32_t(c - '0');
  if (c >= 'a' && c <= 'f') return std::uint32_t(c - 'a' + 10);
  return std::uint32_t(c - 'A' + 10);
}

bool escaped_as_code(char32_t c) {
  if (u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    case U_SPACE_SEPARATOR: return c != U' ';
    default: return false;
  }
}

void quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = utf8::next(text, i).value_or(0xFFFD);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (escaped_as_code(c)) {
          out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
        } else {
          utf8::append(out, c);
        }
    }
  }
  out += '"';
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<Entries> map() {
    Entries entries;
    skip();
    if (!eat('{')) return error("expected \"{\"");
    for (;;) {
      skip();
      if (eat('}')) break;
      ZL_TRY(std::string key, string());
      skip();
      if (!eat(':')) return error("expected \":\"");
      skip();
      ZL_TRY(std::string value, string());
      entries.emplace_back(std::move(key), std::move(value));
      skip();
      if (eat(',')) continue;
      skip();
      if (eat('}')) break;
      return error("expected \",\" or \"}\"");
    }
    skip();
    if (pos_ != text_.size()) return error("unexpected text after the map");
    return entries;
  }

 private:
  tl::unexpected<std::string> error(std::string_view what) const {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return fail(fmt::format("{}:{}: {}", line, col, what));
  }
  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void skip() {
    for (;;) {
      while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) ++pos_;
      if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.substr(pos_, 2) == "/*") {
        std::size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  Result<std::string> string() {
    if (!eat('"')) return error("expected a quoted text");
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) return error("unterminated text");
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return error("unterminated text");
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'u': {
          if (!eat('{')) return error("expected \"{\" after \\u");
          std::uint32_t code = 0;
          int digits = 0;
          while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_])) && digits < 6) {
            code = code * 16 + hex_value(text_[pos_]);
            ++pos_;
            ++digits;
          }
          if (digits == 0 || !eat('}') || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return error("invalid \\u escape");
          }
          utf8::append(out, char32_t(code));
          break;
        }
        default: return error("unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string write(const Entries& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{\r\n";
  for (const auto& [key, value] : entries) {
    out += "    ";
    quoted(out, key);
    out += ": ";
    quoted(out, value);
    out += ",\r\n";
  }
  out += "}";
  return out;
}

Result<Entries> read(std::string_view text) {
  if (!utf8::valid(text)) return fail("1:1: the file is not UTF-8");
  return Reader(text).map();
}

}  // namespace tovik_window::store_format
