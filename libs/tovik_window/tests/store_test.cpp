/*
 * Checks the store of string keys and values from both sides: the exact text it writes, and what
 * it accepts when reading. The tests on disk load a path, change an entry, flush, and then look at
 * the file or load it again. A missing file or an obstacle at the path gives an empty store, while
 * a plain file with broken text is an error.
 */
#include <gtest/gtest.h>

#include "testsupport/obstacles.hpp"
#include "testsupport/testsupport.hpp"
#include "tovik_window/store.hpp"

namespace tovik_window {
namespace {
using namespace std::string_literals;

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(Store, WritesTheMapNotationWithCrLfInEntryOrder) {
  EXPECT_EQ(Store::format({}), "{}");
  // The keys are out of alphabetical order on purpose, so sorting them would fail here.
  Entries e{{"window", "(x: 1)"}, {"settings", "(theme: \"Dark\", tab:\t'x')"}};
  EXPECT_EQ(Store::format(e),
            "{\r\n    \"window\": \"(x: 1)\",\r\n    \"settings\": \"(theme: \\\"Dark\\\", tab:\\t\\'x\\')\",\r\n}");
}

// The value needs its s suffix, since a plain literal would end at the NUL inside it.
TEST(Store, EscapesControlsAndCombiningMarksAsCodes) {
  // U+0301 (combining acute) and U+0007 (bell) are written as code points; other text stays.
  EXPECT_EQ(Store::format({{"k", "e\xCC\x81\x07 \xD0\x96\n\0"s}}), "{\r\n    \"k\": \"e\\u{301}\\u{7} Ж\\n\\0\",\r\n}");
}

TEST(Store, ReadsWhatItWritesAndKeepsOtherKeys) {
  testsupport::TempDir dir;
  auto path = dir.path() / "app.ron";
  Entries e{{"egui", "memory \"blob\" \\ \u00e9"}, {"settings", "(a:1)"}};
  testsupport::write_file(path, Store::format(e));
  auto store = Store::load(path);
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->entries(), e);
  store->set_string("settings", "(a:2)");
  ASSERT_TRUE(store->flush());
  auto again = Store::load(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get_string("egui"), e[0].second);
  EXPECT_EQ(again->get_string("settings"), "(a:2)");
}

TEST(Store, MissingFileIsEmptyAndFlushCreatesIt) {
  testsupport::TempDir dir;
  // Nothing here makes "sub", so flush has to create the directory as well.
  auto path = dir.path() / "sub" / "app.ron";
  auto store = Store::load(path);
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->entries().empty());
  store->set_string("settings", "()");
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(testsupport::read_file(path), "{\r\n    \"settings\": \"()\",\r\n}");
}

TEST(Store, WhatIsNoPlainFileIsSetAsideAndLoadsEmpty) {
  for (const testsupport::Obstacle o : testsupport::all_obstacles()) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "app.ron";
    // The planted text is a valid map, so an empty store shows that load did not take its entries.
    testsupport::plant(o, path, dir.path() / "elsewhere.ron", "{\"a\": \"b\"}");
    auto store = Store::load(path);
    ASSERT_TRUE(store) << testsupport::name(o) << ": " << store.error();
    EXPECT_TRUE(store->entries().empty()) << testsupport::name(o);
    EXPECT_TRUE(testsupport::kept_as_planted(o, path.string() + ".damaged")) << testsupport::name(o);
  }
}

// The notation's own tests cover its syntax; the store refuses a file that is not one text map.
TEST(Store, RefusesAFileThatIsNotATextMap) {
  // In turn: an unclosed map, a list, a value that is no string, and text after the map's end.
  for (std::string_view text : {"{\"a\": \"b\"", "[\"a\"]", "{\"a\": 1}", "{}\n}"}) {
    EXPECT_FALSE(Store::parse(text)) << text;
  }
  EXPECT_TRUE(Store::parse("// comment\n{ \"a\" : \"b\" , /* x */ }"));
  testsupport::TempDir dir;
  testsupport::write_file(dir.path() / "app.ron", "{\"a\": ");
  EXPECT_FALSE(Store::load(dir.path() / "app.ron"));
}

}  // namespace
}  // namespace tovik_window
