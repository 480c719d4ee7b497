#include "zelvanor_launcher_core/github.hpp"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace zelvanor_launcher_core::github {
namespace {

const std::string HEX = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string REPO = "quenz/zelvanor";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Sha256Sums, ReadsTheLinesThatHaveTheForm) {
  const std::string text = upper(HEX) + "  *orvo-1.0.0-windows-x64.msi\r\n" +  //
                           HEX + "\torvo.zip\n" +                                //
                           HEX.substr(1) + "  short.msi\n" +                     //
                           HEX + "\n" +                                          // no white space
                           "# a comment\n"                                       //
                           "\n" +                                                //
                           HEX + " **a..b\n" +                                   //
                           "  " + HEX + "  trimmed.txt  \n" +                    //
                           HEX + "  orvo.zip";                                   // duplicate, no final line feed
  const std::vector<ChecksumPair> want = {
      {HEX, "orvo-1.0.0-windows-x64.msi"}, {HEX, "orvo.zip"}, {HEX, "a..b"}, {HEX, "trimmed.txt"}, {HEX, "orvo.zip"}};
  EXPECT_EQ(parse_sha256sums(text), want);
}

TEST(Sha256Sums, TheTwoNameRules) {
  const std::string text = HEX + "  Zelvanor Launcher Setup.msi\n" + HEX + "  caf\xC3\xA9.zip\n" + HEX + "  a:b\n";
  EXPECT_TRUE(parse_sha256sums(text).empty());
  const std::vector<ChecksumPair> lib = {{HEX, "Zelvanor Launcher Setup.msi"}, {HEX, "caf\xC3\xA9.zip"}};
  EXPECT_EQ(parse_sha256sums(text, links::FileNameRule::UpdateLibrary), lib);
}

TEST(Sha256Sums, BrokenUtf8CostsOnlyItsLine) {
  const std::string text = HEX + "  bad\xFF.zip\n" + HEX + "  good.zip\n";
  const std::vector<ChecksumPair> want = {{HEX, "good.zip"}};
  EXPECT_EQ(parse_sha256sums(text), want);
  EXPECT_EQ(parse_sha256sums(text, links::FileNameRule::UpdateLibrary).size(), 2u);
}

TEST(TagFromRedirect, OnlyATagPageOfTheRepository) {
  const std::string page = "https://github.com/quenz/zelvanor/releases/tag/";
  EXPECT_EQ(tag_from_redirect(page + "v1.2.0", REPO), "v1.2.0");
  EXPECT_EQ(tag_from_redirect("http://127.0.0.1:5/quenz/zelvanor/releases/tag/v1", REPO, "http://127.0.0.1:5"), "v1");
  for (const std::string& bad : {page + "v1.2.0/", page + "v1.2.0?x=1", page, std::string("https://github.com/quenz/zelvanor/releases"),
                                std::string("https://github.com/quenz/other/releases/tag/v1.2.0"), page + ".v1"}) {
    EXPECT_EQ(tag_from_redirect(bad, REPO), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zelvanor_launcher_core::github
