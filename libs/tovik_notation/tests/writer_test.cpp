/*
 * Checks the exact text the writer produces and, for escapes, numbers and names, that the reader
 * turns it back into an equal value. Further tests write one tree that mixes many kinds, try the
 * nesting limit from both sides and take documents and maps of texts through writing and reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "print.hpp"
#include "tovik_notation/notation.hpp"

namespace tn = tovik_notation;
using tn::Value;

namespace {

// After a recorded failure this gives an empty string, so the error result is not dereferenced and
// the caller's comparison can still run.
std::string written(const Value& v) {
  auto r = tn::write(v);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return r ? *r : std::string();
}

}  // namespace

TEST(NotationWriter, EscapesTextsCharacterByCharacter) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Expected outputs are raw strings, so their backslashes are the ones really written. Where an
  // input literal is split, as before the `b`, the split ends the hex escape, which would
  // otherwise take the letter as another digit. The last row holds printable characters beyond
  // ASCII, which stay unescaped.
  const Case cases[] = {
      {"D:\\Apps", R"("D:\\Apps")"},
      {"say \"hi\" it's", R"("say \"hi\" it\'s")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},                      // Cc
      {"e\xCC\x81", R"("e\u{301}")"},                         // a combining accent; the letter stays
      {"a\xE2\x80\x8B" "b", R"("a\u{200b}b")"},               // Cf
      {"\xC2\xA0 \xE3\x80\x80", R"("\u{a0} \u{3000}")"},      // Zs but the space
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},  // Zl, Zp
      {"\xEE\x80\x80", R"("\u{e000}")"},                      // Co
      {"\xCD\xB8\xEF\xBF\xBF\xF3\xA0\x80\x81", R"("\u{378}\u{ffff}\u{e0001}")"},  // Cn, Cn, Cf
      {"\xC3\xA9\xE2\x80\xA6\xE4\xB8\xAD\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA6\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tn::quote(c.in), c.out) << c.out;
    EXPECT_EQ(written(str(c.in)), c.out);
    // Every escape reads back to the character it stands for.
    EXPECT_EQ(tn::read(c.out)->value, str(c.in)) << c.out;
  }
  EXPECT_FALSE(tn::quote("\xFF"));
  EXPECT_FALSE(tn::write(str("\xC3")));
  // The invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD; that character is printable and
  // so is not escaped.
  EXPECT_EQ(tn::quote_lossy("a\xFF"), "\"a\xEF\xBF\xBD\"");
}

TEST(NotationWriter, WritesTheCompactForm) {
  // The last field has the same word as name and value: as a field name `true` stays plain, as a
  // value it needs `r#` so as not to read as the bool.
  const Value tree = Value::record(
      std::nullopt,
      {{"root", Value::some(str("x"))},
       {"none", Value::none()},
       {"map", Value::map({{str("a"), num(-5)}, {str("b"), Value::tuple("Pinned", {str("v1")})}})},
       {"list", Value::list({Value::identifier("Msi"), Value::identifier("PortableZip")})},
       {"empty", Value::list({})},
       {"unit", Value::unit()},
       {"named", Value::record("InstallLocations", {{"per_app", Value::map({})}})},
       {"tuple", Value::tuple(std::nullopt, {Value::of_bool(true), Value::of_char('\'')})},
       {"bytes", Value::of_bytes(std::string("a\"\xff\0", 4))},
       {"true", Value::identifier("true")}});
  EXPECT_EQ(written(tree),
            R"((root:Some("x"),none:None,map:{"a":-5,"b":Pinned("v1")},list:[Msi,PortableZip],empty:[],unit:(),)"
            R"(named:InstallLocations(per_app:{}),tuple:(true,'\''),bytes:b"a\"\xff\0",true:r#true))");
}

TEST(NotationWriter, NumbersAndNamesReadBackAsWritten) {
  struct Case {
    Value v;
    std::string out;
  };
  const Case cases[] = {
      {num(0), "0"},
      {num(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value::of_integer(tn::Integer::from_unsigned(UINT64_MAX)), "18446744073709551615"},
      {Value::of_float(1), "1.0"},
      {Value::of_float(-0.0), "-0.0"},
      {Value::of_float(0.1), "0.1"},
      {Value::of_float(1e100), "1e+100"},
      {Value::of_float(5e-324), "5e-324"},
      {Value::of_float(std::numeric_limits<double>::infinity()), "inf"},
      {Value::of_float(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value::of_float(std::nan("")), "NaN"},
      {Value::identifier("Some"), "r#Some"},
      {Value::identifier("a.b"), "r#a.b"},
      {Value::tuple("None", {num(1)}), "r#None(1)"},
  };
  // The NaN and -0.0 rows depend on `Value` equality, which matches two NaNs and tells the zeros
  // apart by sign.
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.v), c.out);
    auto back = tn::read(c.out);
    ASSERT_TRUE(back) << c.out << ": " << back.error();
    EXPECT_EQ(back->value, c.v) << c.out;
  }
  // The `r#` form does not help with an empty name or one with a blank, so these fail, for field
  // names too. 0xD800 is a surrogate and not a character of its own.
  EXPECT_FALSE(tn::write(Value::identifier("")));
  EXPECT_FALSE(tn::write(Value::identifier("two words")));
  EXPECT_FALSE(tn::write(Value::record(std::nullopt, {{"a b", num(1)}})));
  EXPECT_FALSE(tn::write(Value::of_char(0xD800)));
}

TEST(NotationWriter, RefusesToNestDeeperThanItReads) {
  Value v = num(1);
  // The number adds no level, so the loop leaves exactly `MAX_DEPTH` lists. The `Some` put around
  // them below is one level too many, which shows that options count as well.
  for (std::size_t i = 0; i < tn::MAX_DEPTH; ++i) v = Value::list({std::move(v)});
  EXPECT_TRUE(tn::write(v));
  EXPECT_FALSE(tn::write(Value::some(std::move(v))));
}

TEST(NotationWriter, DocumentsKeepTheirExtensions) {
  // Written the way the writer does it, with its order of names and no blanks, so the round trip
  // can be compared as text.
  const std::string text = "#![enable(implicit_some,explicit_struct_names)](a:1)";
  auto doc = tn::read(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(tn::write(*doc), text);
  EXPECT_EQ(tn::write(tn::Document{{}, Value::unit()}), "()");
}

TEST(NotationTextMap, ReadsAndWritesTheStoreFile) {
  // The entries are listed out of order on purpose of the comparison below, which expects them
  // sorted by key: `a\b`, `egui`, `settings`.
  const tn::TextMap map = {{"settings", "(view:Table)"}, {"egui", "x"}, {"a\\b", "\"q\""}};
  const auto text = tn::write_text_map(map);
  ASSERT_TRUE(text);
  // The raw string needs the delimiter `x` because its content contains `)"`, which would end a
  // plain one early.
  EXPECT_EQ(*text, R"x({"a\\b":"\"q\"","egui":"x","settings":"(view:Table)"})x");
  EXPECT_EQ(tn::read_text_map(*text), map);
  // Pretty forms with blanks and comments read too; a repeated key takes its last value.
  const auto pretty = tn::read_text_map("{\n    \"k\": \"1\", // first\n    \"k\": \"2\",\n}\n");
  ASSERT_TRUE(pretty);
  EXPECT_EQ(pretty->at("k"), "2");
  // In turn: not a map, a value that is no text, a key that is a bare name, a missing closing
  // brace and an empty text.
  for (const char* bad : {"[]", "{\"k\": 1}", "{k: \"v\"}", "{\"k\": \"v\"", ""}) EXPECT_FALSE(tn::read_text_map(bad)) << bad;
}
