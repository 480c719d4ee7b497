// Recursive descent over the lexer's tokens. Every compound value (parentheses, brackets, braces,
// Some) is one nesting level; more than MAX_DEPTH levels fail the text instead of the stack.
#include <limits>

#include <fmt/format.h>

#include "lexer.hpp"
#include "tovik_notation/notation.hpp"
#include "base/utf8.hpp"

namespace tovik_notation {

using base::fail;
using detail::Lexer;
using detail::Token;
using Kind = Token::Kind;

namespace {

// Chooses the form of each value by its first token and hands over to the method for that form,
// which calls `value` again for what it holds. It makes one pass and keeps no state but the lexer,
// so an object serves for a single text.
class Reader {
 public:
  explicit Reader(std::string_view text) : lex_(text) {}

  // The order is fixed: attributes may stand only before the value, and the End check refuses
  // anything left over, so `1 2` fails at the 2.
  Result<Document> document() {
    Document doc;
    ZL_CHECK(attributes(doc.extensions));
    ZL_TRY(doc.value, value(0));
    ZL_TRY(const Token end, lex_.next());
    if (end.kind != Kind::End) {
      return fail(lex_.error_at(end, fmt::format("expected the end of the text, found {}", detail::token_name(end.kind))));
    }
    return doc;
  }

 private:
  Result<Token> expect(Kind kind) {
    ZL_TRY(Token t, lex_.next());
    if (t.kind != kind) {
      return fail(lex_.error_at(t, fmt::format("expected {}, found {}", detail::token_name(kind), detail::token_name(t.kind))));
    }
    return t;
  }

  // Looks without taking the token, yet can fail, since looking ahead may have to scan a malformed
  // token.
  Result<bool> next_is(Kind kind, std::size_t ahead = 0) {
    ZL_TRY(const Token* t, lex_.peek(ahead));
    return t->kind == kind;
  }

  // #![enable(name, ...)], any number of them, before the value.
  Status attributes(Extensions& ext) {
    // Each round reads one attribute and adds to `ext`, so several attributes combine and a
    // repeated name changes nothing. The flags are only recorded: the methods below do not consult
    // them, and the tree has the same form with or without them.
    while (true) {
      ZL_TRY(const bool hash, next_is(Kind::Hash));
      if (!hash) return {};
      ZL_CHECK(lex_.next());
      ZL_CHECK(expect(Kind::Bang));
      ZL_CHECK(expect(Kind::LBracket));
      ZL_TRY(const Token word, expect(Kind::Ident));
      if (word.text != "enable") return fail(lex_.error_at(word, fmt::format("unknown attribute `{}`", word.text)));
      ZL_CHECK(expect(Kind::LParen));
      while (true) {
        // Testing for `)` at the top of each round admits both an empty list and a comma after the
        // last name.
        ZL_TRY(const bool close, next_is(Kind::RParen));
        if (close) break;
        ZL_TRY(const Token name, expect(Kind::Ident));
        if (name.text == "implicit_some") {
          ext.implicit_some = true;
        } else if (name.text == "unwrap_newtypes") {
          ext.unwrap_newtypes = true;
        } else if (name.text == "unwrap_variant_newtypes") {
          ext.unwrap_variant_newtypes = true;
        } else if (name.text == "explicit_struct_names") {
          ext.explicit_struct_names = true;
        } else {
          return fail(lex_.error_at(name, fmt::format("unknown extension `{}`", name.text)));
        }
        ZL_TRY(const bool comma, next_is(Kind::Comma));
        if (!comma) break;
        ZL_CHECK(lex_.next());
      }
      ZL_CHECK(expect(Kind::RParen));
      ZL_CHECK(expect(Kind::RBracket));
    }
  }

  // Called at the opening token of a compound value, before its contents are read. The outermost
  // one is level 1, so 128 nested lists pass and the next one fails at its own bracket.
  Status enter(const Token& at, std::size_t depth) {
    if (depth > MAX_DEPTH) {
      return fail(lex_.error_at(at, fmt::format("nesting deeper than {} levels", MAX_DEPTH)));
    }
    return {};
  }

  // After an element: "," (then maybe the closing token) or the closing token. True when closed.
  Result<bool> separator(Kind close) {
    ZL_TRY(const Token t, lex_.next());
    if (t.kind == close) return true;
    if (t.kind != Kind::Comma) {
      return fail(lex_.error_at(t, fmt::format("expected `,` or {}, found {}", detail::token_name(close),
                                               detail::token_name(t.kind))));
    }
    // After a comma the closing token is looked for at once, so that in `[1,]` the caller does not
    // try to read another element.
    ZL_TRY(const bool closed, next_is(close));
    if (closed) ZL_CHECK(lex_.next());
    return closed;
  }

  // `depth` is the number of levels already open around this value. Bracketed forms pass one more;
  // an identifier passes it unchanged, because only a `(` after it opens a level.
  Result<Value> value(std::size_t depth) {
    ZL_TRY(Token t, lex_.next());
    switch (t.kind) {
      case Kind::Integer: return Value::of_integer(t.integer);
      case Kind::Float: return Value::of_float(t.number);
      case Kind::String: return Value::of_string(std::move(t.text));
      case Kind::Bytes: return Value::of_bytes(std::move(t.text));
      case Kind::Char: return Value::of_char(t.character);
      case Kind::LBracket: return list(t, depth + 1);
      case Kind::LBrace: return map(t, depth + 1);
      case Kind::LParen: return parenthesised(t, std::nullopt, depth + 1);
      case Kind::Ident: return named(std::move(t), depth);
      default: break;
    }
    return fail(lex_.error_at(t, fmt::format("expected a value, found {}", detail::token_name(t.kind))));
  }

  Result<Value> named(Token t, std::size_t depth) {
    // Raw identifiers skip the reserved words: r#true gives a Name with the text true, and
    // r#Some(1) a named tuple instead of an Option.
    if (!t.raw) {
      if (t.text == "true" || t.text == "false") return Value::of_bool(t.text == "true");
      if (t.text == "None") return Value::none();
      if (t.text == "inf") return Value::of_float(std::numeric_limits<double>::infinity());
      if (t.text == "NaN") return Value::of_float(std::numeric_limits<double>::quiet_NaN());
      if (t.text == "Some") {
        ZL_TRY(const Token open, expect(Kind::LParen));
        ZL_CHECK(enter(open, depth + 1));
        ZL_TRY(Value inner, value(depth + 1));
        ZL_CHECK(expect(Kind::RParen));
        return Value::some(std::move(inner));
      }
    }
    // The parenthesis decides the kind: Grid alone is a Name, Grid() a named tuple without
    // elements.
    ZL_TRY(const bool call, next_is(Kind::LParen));
    if (!call) return Value::identifier(std::move(t.text));
    ZL_TRY(const Token open, lex_.next());
    return parenthesised(open, std::move(t.text), depth + 1);
  }

  // Elements up to `close`, separated by commas, a trailing comma allowed.
  template <class F>
  Status sequence(Kind close, F&& element) {
    // An empty sequence is closed here. Otherwise an element must come before any comma, so `[,]`
    // fails in `value`.
    ZL_TRY(bool closed, next_is(close));
    if (closed) ZL_CHECK(lex_.next());
    while (!closed) {
      ZL_CHECK(element());
      ZL_TRY(closed, separator(close));
    }
    return {};
  }

  Result<Value> list(const Token& open, std::size_t depth) {
    ZL_CHECK(enter(open, depth));
    std::vector<Value> items;
    ZL_CHECK(sequence(Kind::RBracket, [&]() -> Status {
      ZL_TRY(Value v, value(depth));
      items.push_back(std::move(v));
      return {};
    }));
    return Value::list(std::move(items));
  }

  Result<Value> map(const Token& open, std::size_t depth) {
    ZL_CHECK(enter(open, depth));
    std::vector<Entry> entries;
    ZL_CHECK(sequence(Kind::RBrace, [&]() -> Status {
      ZL_TRY(Value key, value(depth));
      ZL_CHECK(expect(Kind::Colon));
      ZL_TRY(Value v, value(depth));
      entries.push_back({std::move(key), std::move(v)});
      return {};
    }));
    return Value::map(std::move(entries));
  }

  // After "(": a struct when an identifier and ":" come first, else a tuple; "()" is the unit
  // value, or an empty tuple when named.
  Result<Value> parenthesised(const Token& open, std::optional<std::string> name, std::size_t depth) {
    ZL_CHECK(enter(open, depth));
    ZL_TRY(const bool closed, next_is(Kind::RParen));
    if (closed) {
      ZL_CHECK(lex_.next());
      return name ? Value::tuple(std::move(name), {}) : Value::unit();
    }
    ZL_TRY(const bool ident, next_is(Kind::Ident));
    // Two tokens are needed: `(a: 1)` is a struct and `(a, 1)` a tuple, though both start with an
    // identifier. The choice holds for the whole sequence, so `(a: 1, 2)` fails at the 2.
    ZL_TRY(const bool colon, next_is(Kind::Colon, 1));
    if (ident && colon) {
      std::vector<Field> fields;
      ZL_CHECK(sequence(Kind::RParen, [&]() -> Status {
        ZL_TRY(Token field, expect(Kind::Ident));
        ZL_CHECK(expect(Kind::Colon));
        ZL_TRY(Value v, value(depth));
        fields.push_back({std::move(field.text), std::move(v)});
        return {};
      }));
      return Value::record(std::move(name), std::move(fields));
    }
    std::vector<Value> items;
    ZL_CHECK(sequence(Kind::RParen, [&]() -> Status {
      ZL_TRY(Value v, value(depth));
      items.push_back(std::move(v));
      return {};
    }));
    return Value::tuple(std::move(name), std::move(items));
  }

  // Holds a view of the text, so the text must outlive the reader; the finished tree owns its
  // strings.
  Lexer lex_;
};

}  // namespace

Result<Document> read(std::string_view text) {
  // The lexer relies on valid UTF-8, so this check comes before any token is read. Its error
  // carries no line or column.
  if (!base::utf8::valid(text)) return fail("the text is not valid UTF-8");
  return Reader(text).document();
}

}  // namespace tovik_notation
