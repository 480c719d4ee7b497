// Every link, tag and file-name rule, and the redirect tag, on arbitrary bytes. The input's first
// line is the repository or prefix, the rest the URL.
#include <string>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_core/links.hpp"

using namespace zelvanor_launcher_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all = zl_fuzz::text(data, size);
  const bool link = links::safe_web_link(all);
  ZL_FUZZ_CHECK(!link || all.starts_with("https://"));
  const bool tag = links::valid_tag(all);
  const bool launcher = links::valid_file_name(all);
  const bool library = links::valid_file_name(all, links::FileNameRule::UpdateLibrary);
  // The allow-list is the stricter rule.
  ZL_FUZZ_CHECK(!launcher || library);
  ZL_FUZZ_CHECK(!tag || all.find('/') == std::string_view::npos);

  const auto [first, rest] = zl_fuzz::split(all);
  if (links::download_url_under(rest, first)) {
    const std::string_view tail = rest.substr(first.size());
    const std::size_t slash = tail.find('/');
    ZL_FUZZ_CHECK(links::valid_tag(tail.substr(0, slash)) && links::valid_file_name(tail.substr(slash + 1)));
  }
  if (links::download_url_under_mirror(rest, first)) {
    const std::string_view tail = rest.substr(first.size());
    ZL_FUZZ_CHECK(tail != ".." && !tail.starts_with("../") && tail.find("/../") == std::string_view::npos &&
                  !tail.ends_with("/.."));
  }
  if (auto page = links::safe_release_html_url(first, rest)) {
    ZL_FUZZ_CHECK(*page == rest && links::safe_web_link(*page));
    // The repository comes from the catalog and is taken as it is; only what follows its
    // releases page came from outside.
    const std::string releases = links::releases_page(first);
    ZL_FUZZ_CHECK(page->starts_with(releases));
    const std::string_view below = std::string_view(*page).substr(releases.size());
    ZL_FUZZ_CHECK(below.find("/../") == std::string_view::npos && !below.ends_with("/..") &&
                  below.find('?') == std::string_view::npos && below.find('#') == std::string_view::npos &&
                  below.find("//") == std::string_view::npos && !below.ends_with('/'));
  }
  const std::string prefix = links::download_prefix(first);
  const std::string url = prefix + std::string(rest);
  ZL_FUZZ_CHECK(links::download_url_under(url, prefix) == links::download_url_under(rest, ""));
  if (auto t = github::tag_from_redirect(rest, first)) ZL_FUZZ_CHECK(links::valid_tag(*t));
  return 0;
}
