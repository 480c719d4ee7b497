#include "tovik_update/version_resource.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "winroot/kit.hpp"

namespace vr = tovik_update::version_resource;

namespace {

std::vector<std::uint8_t> bytes_of(const char* fixture) {
  std::string s = testsupport::read_file(winroot::Kit::fixture(std::string(fixture) + ".exe"));
  return {s.begin(), s.end()};
}

std::optional<std::string> version_of(const std::vector<std::uint8_t>& image) {
  return vr::product_version(vr::MemorySource(image));
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

TEST(VersionResource, ProductVersionOfBuiltExecutables) {
  struct Case {
    const char* fixture;
    std::optional<std::string> version;
  } cases[] = {
      {"orvo-2.1.0", "2.1.0"},
      {"no-translation", " 1.4.0 "},  // English (United States) Unicode table, no translation table; as stored
      {"windows-1252", "1.5.0"},      // found through the 0409/04E4 fallback
      {"german", "2.2.0"},            // found through the translation table alone
      {"two-languages", "Version drei"},  // the first listed pair decides, readable or not
      {"no-version", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(version_of(bytes_of(c.fixture)), c.version) << c.fixture;
    vr::FileSource file(winroot::Kit::fixture(std::string(c.fixture) + ".exe"));
    EXPECT_EQ(vr::product_version(file), c.version) << c.fixture;
  }
  auto info = vr::read_version_info(*vr::find_version_block(vr::MemorySource(bytes_of("two-languages"))));
  ASSERT_TRUE(info && info->translations);
  EXPECT_EQ(*info->translations, (std::vector<vr::Translation>{{0x0407, 0x04B0}, {0x0409, 0x04B0}}));
}

TEST(VersionResource, CutShortAnywhereGivesNothingOrTheWholeAnswer) {
  const auto whole = bytes_of("orvo-2.1.0");
  const auto block = vr::find_version_block(vr::MemorySource(whole));
  ASSERT_TRUE(block);
  std::size_t good = 0;
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    auto v = version_of(cut);
    ASSERT_TRUE(!v || *v == "2.1.0") << n;
    good += v.has_value();
  }
  EXPECT_LT(good, whole.size());  // cutting into the headers or the block loses the answer
}

TEST(VersionResource, FieldsPointingOutsideTheFile) {
  const auto whole = bytes_of("orvo-2.1.0");
  const std::uint32_t block_size = static_cast<std::uint32_t>(vr::find_version_block(vr::MemorySource(whole))->size());
  // The resource data entry: the block's RVA, then its size.
  std::size_t entry = 0;
  for (std::size_t at = 4; at + 4 <= whole.size(); at += 4) {
    if (get32(whole, at) == block_size && get32(whole, at - 4) >= 0x1000) entry = at - 4;
  }
  ASSERT_NE(entry, 0u);
  for (std::uint32_t size : {0xFFFFu, 0xFFFFFFFFu, block_size + 4096}) {
    auto b = whole;
    put32(b, entry + 4, size);
    EXPECT_EQ(version_of(b), std::nullopt) << size;
  }
  for (std::uint32_t rva : {0u, 0xFFFFFFF0u, get32(whole, entry) + 0x10000}) {
    auto b = whole;
    put32(b, entry, rva);
    EXPECT_EQ(version_of(b), std::nullopt) << rva;
  }
  // The block's own length larger than the data the resource gives it.
  auto block = *vr::find_version_block(vr::MemorySource(whole));
  block[0] = 0xFF;
  block[1] = 0xFF;
  EXPECT_EQ(vr::read_version_info(block), std::nullopt);

  // Every 32-bit field set to a huge or zero value in turn: never a read out of bounds.
  for (std::size_t at = 0; at + 4 <= whole.size(); at += 4) {
    for (std::uint32_t v : {0u, 0x7FFFFFF0u, 0xFFFFFFFFu}) {
      auto b = whole;
      put32(b, at, v);
      auto r = version_of(b);
      EXPECT_TRUE(!r || r->size() < 64) << at;
    }
  }
}

TEST(VersionResource, BlockWalkStopsAtBadChildren) {
  // VS_VERSION_INFO with one StringFileInfo whose child claims more than its parent holds.
  auto u16 = [](std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto key = [&](std::vector<std::uint8_t>& b, const char* k) {
    for (const char* p = k; *p; ++p) u16(b, static_cast<std::uint16_t>(*p));
    u16(b, 0);
    while (b.size() % 4) b.push_back(0);
  };
  std::vector<std::uint8_t> b;
  u16(b, 0);  // length, patched below
  u16(b, 0);
  u16(b, 0);
  key(b, "VS_VERSION_INFO");
  const std::size_t sfi = b.size();
  u16(b, 40);
  u16(b, 0);
  u16(b, 1);
  key(b, "StringFileInfo");
  u16(b, 0xFFF0);  // a child far longer than the group
  u16(b, 0);
  u16(b, 1);
  key(b, "040904b0");
  b.resize(sfi + 40, 0);
  b[0] = static_cast<std::uint8_t>(b.size());
  auto info = vr::read_version_info(b);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->tables.empty());
  EXPECT_FALSE(info->translations);
}
