/*
 * Pins down what the JSON reader accepts beyond plain syntax, and the exact text the writer gives
 * back. The reader's options decide about a byte-order mark, repeated keys and nesting depth, and
 * a table runs small texts against several settings. Error texts are compared in full, so
 * rewording one breaks these tests.
 */
#include "zelvanor_launcher_core/json.hpp"

#include <gtest/gtest.h>

namespace json = zelvanor_launcher_core::json;

TEST(Json, RefusesWhatNlohmannWouldAccept) {
  struct Case {
    const char* text;
    json::ReadOptions options;
    bool ok;
  };
  // The values are, in order, whether a byte-order mark is accepted, the rule for repeated keys
  // and the depth limit.
  const json::ReadOptions top{false, json::Duplicates::RejectTopLevel, 128};
  const json::ReadOptions last{false, json::Duplicates::LastWins, 128};
  // The 2 lifts the ban on repeated keys for objects at nesting level two only. Levels one and
  // three still refuse them, and an enclosing array counts as a level.
  const json::ReadOptions map_at_two{false, json::Duplicates::Reject, 128, 2};
  const Case cases[] = {
      {"{\"a\":1}", {}, true},
      {"\xEF\xBB\xBF{\"a\":1}", {}, false},
      {"\xEF\xBB\xBF{\"a\":1}", {true, json::Duplicates::Reject, 128}, true},
      {"{\"a\":1,\"a\":2}", {}, false},
      {"{\"b\":{\"a\":1,\"a\":2}}", {}, false},
      {"{\"b\":{\"a\":1,\"a\":2}}", top, true},
      {"{\"a\":1,\"a\":2}", top, false},
      {"{\"a\":1,\"a\":2}", last, true},
      {"[{\"a\":1},{\"a\":2}]", {}, true},  // same key in sibling objects is no repeat
      {"{\"a\":1} x", {}, false},
      {"{\"a\":1}  \n", {}, true},
      {"", {}, false},
      {"[1,]", {}, false},
      {"{\"b\":{\"a\":1,\"a\":2}}", map_at_two, true},
      {"[{\"a\":1,\"a\":2}]", map_at_two, true},
      {"{\"b\":1,\"b\":{}}", map_at_two, false},
      {"{\"b\":{\"a\":{\"c\":1,\"c\":2}}}", map_at_two, false},
  };
  for (const auto& c : cases) EXPECT_EQ(json::parse(c.text, c.options).has_value(), c.ok) << c.text;
}

TEST(Json, TextAfterANulByteIsTrailingText) {
  // nlohmann's lexer stops at a NUL as if the input ended there.
  using namespace std::literals;
  // The sv suffix keeps the bytes after a NUL; a plain literal converted to a view would end
  // there.
  for (const std::string_view text : {"{\"a\":1}\0garbage"sv, "1\0"sv, "[1]\n\0]"sv, "{\"a\":\0}"sv}) {
    EXPECT_FALSE(json::parse(text).has_value()) << text.size();
  }
  // Positions count from 1: three bytes of array and a space put the NUL at byte 5.
  EXPECT_EQ(json::parse("[1] \0x"sv).error().text(), "unexpected NUL byte at byte 5; expected end of input");
}

TEST(Json, DepthLimitAndErrorTexts) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto r = json::parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "recursion limit exceeded");
  EXPECT_EQ(json::parse("{\"tag\":1,\"tag\":2}").error().text(), "duplicate field `tag`");
}

TEST(Json, KeepsKeyOrderAndLastValue) {
  // The last value wins but keeps the place of the first occurrence, so z stays ahead of a.
  auto v = json::parse("{\"z\":1,\"a\":2,\"z\":3}", {false, json::Duplicates::LastWins, 128});
  ASSERT_TRUE(v);
  EXPECT_EQ(json::write_compact(*v), "{\"z\":3,\"a\":2}");
  json::Value o = json::Value::object();
  o["name"] = "x\xC3\xA9";
  o["list"] = json::Value::array();
  o["n"] = nullptr;
  EXPECT_EQ(json::write_compact(o), "{\"name\":\"x\xC3\xA9\",\"list\":[],\"n\":null}");
  EXPECT_EQ(json::write_pretty(o), "{\n  \"name\": \"x\xC3\xA9\",\n  \"list\": [],\n  \"n\": null\n}");
}
