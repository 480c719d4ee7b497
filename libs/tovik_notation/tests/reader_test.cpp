/*
 * Pins down which texts the notation reader accepts, which it refuses and what its errors say.
 * Accepted forms are pairs of a text and the value expected from it, compared with `Value`
 * equality, while most malformed texts only have to fail. Separate tests cover the extension
 * attributes, the nesting limit and the position given in an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace std::string_literals;

#include "print.hpp"
#include "tovik_notation/notation.hpp"

namespace tn = tovik_notation;
using tn::Value;

namespace {

// A text that does not read is recorded as a failure and stands in as a unit value, so the
// remaining rows of a table still run.
Value read_value(std::string_view text) {
  auto doc = tn::read(text);
  EXPECT_TRUE(doc) << text << ": " << (doc ? "" : doc.error().text());
  return doc ? doc->value : Value();
}

// `nested(2)` gives `[[]]`; the innermost list is empty but still counts as a level.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

TEST(NotationReader, ReadsEveryValueForm) {
  struct Case {
    std::string text;
    Value want;
  };
  // Rows with another spelling of a number expect the same value as the plain one: `0x1F` is 31
  // and `0b1010_1010` is 128 + 32 + 8 + 2 = 170. An exponent or an `f32` suffix makes a float even
  // without a point, and `1e999` is too large for a double and becomes infinity. A repeated map
  // key keeps both entries at this level.
  const Case cases[] = {
      {"()", Value::unit()},
      {"true", Value::of_bool(true)},
      {"'x'", Value::of_char('x')},
      {"'\\''", Value::of_char('\'')},
      {"'\\u{1F600}'", Value::of_char(0x1F600)},
      {"0", num(0)},
      {"-0", num(0)},
      {"+17", num(17)},
      {"-9223372036854775808", num(std::numeric_limits<std::int64_t>::min())},
      {"18446744073709551615", Value::of_integer(tn::Integer::from_unsigned(UINT64_MAX))},
      {"1_000_000", num(1000000)},
      {"0x1F", num(31)},
      {"0o17", num(15)},
      {"0b1010_1010", num(170)},
      {"255u8", num(255)},
      {"-128i8", num(-128)},
      {"1.5", Value::of_float(1.5)},
      {"-2e3", Value::of_float(-2000)},
      {".25", Value::of_float(0.25)},
      {"1e+2", Value::of_float(100)},
      {"3f32", Value::of_float(3)},
      {"1e999", Value::of_float(std::numeric_limits<double>::infinity())},
      {"-inf", Value::of_float(-std::numeric_limits<double>::infinity())},
      {"NaN", Value::of_float(std::nan(""))},
      {"\"a\\\\b\\\"c\\n\\t\\r\\0\\'\\/\"", str("a\\b\"c\n\t\r\0'/"s)},
      {"\"\\x41\\u00e9\\u{e9}\\ud83d\\ude00\"", str("A\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80")},
      {"\"two\nlines\"", str("two\nlines")},
      {"r\"C:\\raw\"", str("C:\\raw")},
      {"r##\"a \"# b\"##", str("a \"# b")},
      {"b\"\\xff\\x00A\"", Value::of_bytes(std::string("\xff\0A", 3))},
      {"br#\"x\"#", Value::of_bytes("x")},
      {"None", Value::none()},
      {"Some(Some(1))", Value::some(Value::some(num(1)))},
      {"Grid", Value::identifier("Grid")},
      {"r#Some", Value::identifier("Some")},
      {"r#a.b-c", Value::identifier("a.b-c")},
      {"[1, 2,]", Value::list({num(1), num(2)})},
      {"[]", Value::list({})},
      {"{\"a\": 1, \"a\": 2}", Value::map({{str("a"), num(1)}, {str("a"), num(2)}})},
      {"(1, \"x\")", Value::tuple(std::nullopt, {num(1), str("x")})},
      {"Pinned(\"v1\")", Value::tuple("Pinned", {str("v1")})},
      {"Settings()", Value::tuple("Settings", {})},
      {"(a: 1, r#b: [],)", Value::record(std::nullopt, {{"a", num(1)}, {"b", Value::list({})}})},
      {"Name (a: Grid)", Value::record("Name", {{"a", Value::identifier("Grid")}})},
      // Blanks, line breaks and comments between any two tokens; block comments nest.
      {" // lead\n( /* a /* nested */ comment */ a\t:\r\n1 // tail\n, ) /**/ ",
       Value::record(std::nullopt, {{"a", num(1)}})},
  };
  for (const auto& c : cases) EXPECT_EQ(read_value(c.text), c.want) << c.text;
}

TEST(NotationReader, ExtensionAttributesOpenTheText) {
  // Two attributes with a comment between them: the flags of both add up, and a trailing comma in
  // the list is allowed.
  auto doc = tn::read("#![enable(implicit_some)] /* c */ #![enable(unwrap_newtypes, explicit_struct_names,)]\n()");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->extensions.implicit_some);
  EXPECT_TRUE(doc->extensions.unwrap_newtypes);
  EXPECT_TRUE(doc->extensions.explicit_struct_names);
  EXPECT_FALSE(doc->extensions.unwrap_variant_newtypes);
  EXPECT_FALSE(tn::read("()")->extensions.any());
}

TEST(NotationReader, RejectsMalformedTexts) {
  // Several rows sit just past a limit: 18446744073709551616 is one above the unsigned 64-bit
  // maximum, 256 one above `u8` and 128 one above `i8`. Others take an accepted form and break one
  // thing, such as a missing colon, comma or closing bracket.
  const std::string cases[] = {
      "",
      "   // only a comment",
      "(",
      "(a: 1",
      "(a 1)",
      "(a: 1, 2)",
      "[1 2]",
      "[,]",
      "{\"a\" 1}",
      "() ()",                    // a second value after the first
      "(install_locations:(root:None,per_app:{}))(x:1)",
      "\"unterminated",
      "r#\"unterminated\"",
      "'ab'",
      "''",
      "\"\\q\"",                 // unknown escape
      "\"\\x80\"",               // only ASCII as \x in a text
      "\"\\u{110000}\"",
      "\"\\ud800\"",             // lone surrogate
      "/* open comment",
      "Some",
      "Some 1",
      "Some(1, 2)",
      "18446744073709551616",
      "256u8",
      "-1u32",
      "128i8",
      "1.5u8",
      "12abc",
      "0x",
      "0b2",
      "- 1",
      "@",
      "#![enable(no_such_extension)] ()",
      "#![allow(implicit_some)] ()",
      "() #![enable(implicit_some)]",
      "\"bad \xC3\x28 utf8\"",
      "\xEF\xBB\xBF()",           // a byte-order mark is no blank
  };
  for (const auto& text : cases) EXPECT_FALSE(tn::read(text)) << text;
}

TEST(NotationReader, NestingIsBoundedAtOneHundredTwentyEightLevels) {
  // The limit itself has to pass, so that the failure one level deeper below shows where the bound
  // lies.
  EXPECT_TRUE(tn::read(nested(tn::MAX_DEPTH)));
  // The long runs are never closed, yet the error must name the depth: the reader has to stop on
  // the way down, not recurse to the end and then miss the brackets.
  for (const std::string& deep : {nested(tn::MAX_DEPTH + 1), std::string(100000, '['), std::string(100000, '('),
                                  std::string(50000, '{') , [] {
                                    std::string s;
                                    for (int i = 0; i < 100000; ++i) s += "Some(";
                                    return s;
                                  }()}) {
    const auto r = tn::read(deep);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("nesting deeper than 128 levels"), std::string::npos) << r.error();
  }
  // Every compound counts, mixed as they come.
  std::string mixed;
  // Each round opens a struct, a list and a map, so 43 rounds make 129 levels, one more than the
  // 128 allowed.
  for (int i = 0; i < 43; ++i) mixed += "(a:[{\"k\":";
  EXPECT_FALSE(tn::read(mixed + "1"));
}

TEST(NotationReader, ErrorsSayWhere) {
  const auto r = tn::read("(a: 1,\n  b 2)");
  ASSERT_FALSE(r);
  // Lines and columns count from 1: on the second line two blanks, `b` and another blank come
  // before the `2`, which puts it in column 5.
  EXPECT_EQ(r.error().text(), "line 2 column 5: expected `:`, found an integer");
  // A lead byte without its continuation byte makes the whole text invalid, and this error carries
  // no line or column.
  const auto u = tn::read("\"\xC3\"");
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().text(), "the text is not valid UTF-8");
}
