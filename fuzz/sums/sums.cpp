// Both checksum-list readers, and the release built from a list. A first line that is a valid
// tag names the release.
#include <string>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_core/github.hpp"

using namespace zelvanor_launcher_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zl_fuzz::text(data, size);
  for (auto rule : {links::FileNameRule::Launcher, links::FileNameRule::UpdateLibrary}) {
    const auto pairs = github::parse_sha256sums(text, rule);
    for (const auto& p : pairs) {
      ZL_FUZZ_CHECK(p.sha256.size() == 64 &&
                    p.sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
      ZL_FUZZ_CHECK(links::valid_file_name(p.name, rule));
    }
    if (rule == links::FileNameRule::Launcher) {
      // Every name the launcher keeps, the library keeps too.
      ZL_FUZZ_CHECK(github::parse_sha256sums(text, links::FileNameRule::UpdateLibrary).size() >= pairs.size());
      const auto tag = zl_fuzz::split(text).first;
      if (links::valid_tag(tag)) {
        const auto r = github::release_from_sums("quenz/zelvanor", tag, pairs);
        ZL_FUZZ_CHECK(r.assets.size() == pairs.size() + 1 && github::sums_asset(r) != nullptr);
        const std::string prefix = links::download_prefix("quenz/zelvanor");
        for (const auto& a : r.assets) ZL_FUZZ_CHECK(links::download_url_under(a.url, prefix));
      }
    }
  }
  return 0;
}
