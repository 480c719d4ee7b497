// The cases of scripts/path-text/crossings.query: each line that ends in "// crossing" must be
// found, and no other. Parsed only, never built.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
constexpr std::string_view FOLDER = "backup";

void cases(const std::string& text, std::string_view view, const char* bytes, fs::path p, const std::wstring& wide) {
  fs::path a(text);  // crossing
  fs::path b = text;  // crossing
  fs::path c{view};  // crossing
  fs::path d(bytes);  // crossing
  fs::path e(std::getenv("HOME"));  // crossing
  (void)(p / text);  // crossing
  p /= text;  // crossing
  p += view;  // crossing
  p = text;  // crossing
  p.replace_extension(text);  // crossing
  p.concat(text);  // crossing
  (void)p.string();  // crossing
  (void)p.generic_string();  // crossing
  (void)p.filename().string();  // crossing
  std::cout << p;  // crossing
  // Not crossings: literals and constexpr names are ASCII, wide and UTF-8 text convert exactly.
  fs::path f("literal");
  (void)(p / "name" / FOLDER);
  p += FOLDER;
  p /= "x";
  fs::path g(wide);
  fs::path h(u8"zo\u00EB");
  (void)p.native();
  (void)p.u8string();
  (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g, (void)h;
}
