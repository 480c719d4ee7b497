/*
 * Covers the checks that decide whether a link, tag or file name may be used. The tests are tables
 * of a text and the expected verdict, mostly in pairs just inside and just outside a rule. The
 * prefix builders are tested on their own first and then supply the base for the download and
 * release page cases. File names have two rules, a strict default and a wider one for the update
 * library.
 */
#include "zelvanor_launcher_core/links.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelvanor_launcher_core::links {
namespace {

struct Case {
  std::string text;
  bool ok;
};

TEST(Links, SafeWebLink) {
  const std::string host = "https://example.com/";
  // The host part is 20 bytes, so 1980 letters bring the link to exactly 2000, the longest
  // accepted. One letter more is refused.
  const std::string at_2000 = host + std::string(2000 - host.size(), 'a');
  // The scheme must be lowercase https and the host can't be empty. An at sign is fine in the path
  // but not before the host, where it would mark a user name. Percent signs, ampersands, quotes
  // and braces are refused even where a URL could hold them. The split literals keep the letter b
  // out of the hex escape before it, since b is itself a hex digit.
  const Case cases[] = {
      {"https://example.com", true},
      {"https://example.com/path?x=1#frag", true},
      {"https://example.com/a@b,c+d~e=f:g", true},
      {"https://exämple.com/ünï", true},
      {"https://", false},
      {"https:///path", false},
      {"http://example.com", false},
      {"HTTPS://example.com", false},
      {"https://user@example.com/", false},
      {"https://exa\\mple.com/", false},
      {at_2000, true},
      {at_2000 + "a", false},
      {"https://example.com/a%20b", false},
      {"https://example.com/?a=1&b=2", false},
      {"https://[::1]/", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\tb", false},
      {"https://example.com/a\xC2\xA0" "b", false},   // U+00A0
      {"https://example.com/a\xE3\x80\x80" "b", false},  // U+3000
      {"https://example.com/a\xC2\x85" "b", false},   // U+0085, a control and white space
      {"https://example.com/\x7f", false},
      {"https://example.com/\xff", false},            // not UTF-8
      {"https://example.com/a'b", false},
      {"https://example.com/a{b}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_web_link(c.text), c.ok) << c.text;
}

TEST(Links, ValidTag) {
  // The limit is 64 characters. A dot may end a tag but not start it, and letters outside ASCII
  // are refused.
  const Case cases[] = {
      {"v1.2.0", true}, {"1.2.0+build_5-x", true}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
      {"v1.", true},    {".v1", false},            {"", false},                  {"v1/2", false},
      {"v 1", false},   {"v1\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_tag(c.text), c.ok) << c.text;
}

TEST(Links, LauncherFileName) {
  // Windows device names are matched without regard to case and on the part before the first dot,
  // so nul.tar.gz is refused while file.CON passes. The whole part has to match: CONSOLE is fine,
  // and COM0 is not treated as a device.
  const Case cases[] = {
      {"orvo-1.2.0-windows-x64.msi", true},
      {"a..b", true},
      {"name.", false},
      {".name", false},
      {"lpt1", false},
      {"LpT1.txt", false},
      {"nul.tar.gz", false},
      {"Com7.x", false},
      {"CONSOLE.txt", true},
      {"COM0", true},
      {"file.CON", true},
      {"a b", false},
      {"a/b", false},
      {"a\\b", false},
      {"caf\xC3\xA9", false},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_file_name(c.text), c.ok) << c.text;
}

TEST(Links, UpdateLibraryFileName) {
  // Wider than the default: spaces, letters outside ASCII, a final dot and device names pass.
  // Separators, control characters, broken UTF-8, a leading dot and more than 200 bytes are still
  // refused.
  const Case cases[] = {
      {"Zelvanor Launcher Setup.msi", true},
      {"caf\xC3\xA9.zip", true},
      {"name.", true},
      {"CON", true},
      {"a:b", false},
      {"a|b", false},
      {"a\tb", false},
      {"a\xC2\x80" "b", false},  // U+0080 is a control character
      {"..", false},
      {".", false},
      {".hidden", false},
      {"a/b", false},
      {"\xff", false},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_file_name(c.text, FileNameRule::UpdateLibrary), c.ok) << c.text;
}

TEST(Links, PrefixesUseTheOrigin) {
  EXPECT_EQ(download_prefix("quenz/zelvanor"), "https://github.com/quenz/zelvanor/releases/download/");
  // The releases page has no final slash, whereas the download and tag prefixes end in one. Code
  // that appends to them depends on that.
  EXPECT_EQ(releases_page("quenz/zelvanor"), "https://github.com/quenz/zelvanor/releases");
  EXPECT_EQ(tag_page_prefix("quenz/zelvanor", "http://127.0.0.1:9"), "http://127.0.0.1:9/quenz/zelvanor/releases/tag/");
}

TEST(Links, DownloadUrlUnder) {
  const std::string p = download_prefix("quenz/zelvanor");
  // After the prefix there must be exactly a valid tag, one slash and a valid file name. Encoded
  // separators are refused in either letter case, because a server may decode them into a further
  // path step.
  const Case cases[] = {
      {p + "v1.0.0/orvo-1.0.0-windows-x64.msi", true},
      {p + "v1.0.0/orvo/extra.msi", false},
      {p + "/orvo.msi", false},
      {p + "v1.0.0/", false},
      {p + "v1.0.0", false},
      {p + "v1.0.0/orvo.msi?x", false},
      {p + "v1.0.0/orvo.msi#x", false},
      {p + "v1.0.0%2Forvo.msi", false},
      {p + "v1.0.0/a%2fb", false},
      {p + "v1.0.0/a%5Cb", false},
      {p + "v1.0.0/a\\b", false},
      {p + ".v1/orvo.msi", false},
      {p + "v1.0.0/NUL.msi", false},
      {"https://github.com/quenz/other/releases/download/v1.0.0/orvo.msi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(download_url_under(c.text, p), c.ok) << c.text;
}

TEST(Links, DownloadUrlUnderMirror) {
  const std::string m = "http://127.0.0.1:8080/mirror/";
  // A mirror may use folders of any depth, empty segments and a final slash, so no tag or file
  // name is checked. Something must follow the prefix, and no segment may be one or two dots, as
  // those could lead out of the mirror.
  const Case cases[] = {
      {m + "a/b/c/file.msi", true},
      {m + "a//file.msi", true},
      {m + "a/", true},
      {m, false},
      {m + "../file.msi", false},
      {m + "a/./file.msi", false},
      {m + "a/..", false},
      {m + "a/%5Cfile", false},
      {m + "a/%2ffile", false},
      {m + "a?x", false},
      {m + "a#x", false},
      {m + "a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(download_url_under_mirror(c.text, m), c.ok) << c.text;
  // The address does start with the prefix, but the prefix itself holds a query, so nothing under
  // it is accepted.
  EXPECT_FALSE(download_url_under_mirror("http://h/?q/file", "http://h/?q/"));
}

TEST(Links, SafeReleaseHtmlUrl) {
  const std::string page = releases_page("quenz/zelvanor");
  // Two shapes pass: the releases page itself, and that page with /tag/ and a tag. The repository
  // name is compared with case, so Zelvanor is another repository here.
  const Case cases[] = {
      {page, true},
      {page + "/tag/v1.2.0", true},
      {page + "/", false},
      {page + "/tag/v1.2.0/", false},
      {page + "//", false},
      {page + "/tag//v1", false},
      {page + "/tag/v1.2.0#notes", false},
      {page + "/tag/../../x", false},
      {page + "/tag/a%2Fb", false},
      {page + "x", false},
      {"https://github.com/quenz/other/releases", false},
      {"https://github.com/quenz/Zelvanor/releases", false},
      {"http://github.com/quenz/zelvanor/releases", false},
  };
  for (const auto& c : cases) {
    const auto got = safe_release_html_url("quenz/zelvanor", c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    // An accepted link comes back unchanged, not normalized.
    if (got) {
      EXPECT_EQ(*got, c.text);
    }
  }
}

}  // namespace
}  // namespace zelvanor_launcher_core::links
