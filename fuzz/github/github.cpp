// The GitHub release, release list and versions readers on one answer text, then the version
// choice over what they read. Whatever they keep must have passed the gates.
#include <string>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_core/release_json.hpp"

using namespace zelvanor_launcher_core;

namespace {

constexpr std::string_view REPO = "quenz/zelvanor";

void check(const release::Release& r) {
  ZL_FUZZ_CHECK(links::valid_tag(r.tag));
  ZL_FUZZ_CHECK(links::safe_web_link(r.html_url));
  ZL_FUZZ_CHECK(r.name.size() <= 123 && r.notes.size() <= 65539);
  const std::string prefix = links::download_prefix(REPO);
  for (const auto& a : r.assets) {
    ZL_FUZZ_CHECK(links::valid_file_name(a.name));
    ZL_FUZZ_CHECK(a.url == prefix + r.tag + "/" + a.name);
    ZL_FUZZ_CHECK(!a.sha256 || a.sha256->size() == 64);
  }
  // What the readers give can be stored in the release cache and read back.
  auto again = release::release_from_json(release::to_json(r));
  ZL_FUZZ_CHECK(again && *again == r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zl_fuzz::text(data, size);
  if (auto r = github::parse_github_release(text, REPO)) {
    check(*r);
  } else {
    ZL_FUZZ_CHECK(!r.error().text().empty());
  }
  if (auto best = github::parse_github_release_list(text, REPO); best && *best) {
    check(**best);
    ZL_FUZZ_CHECK((*best)->version.has_value());
  }
  if (auto list = github::parse_github_versions(text, REPO)) {
    ZL_FUZZ_CHECK(list->size() <= 100);
    for (const auto& r : *list) {
      check(r);
      ZL_FUZZ_CHECK(r.version.has_value());
    }
    using protocol::VersionTrack;
    if (auto s = github::choose_version(*list, VersionTrack::Stable{})) ZL_FUZZ_CHECK(!s->prerelease && s->version->pre.empty());
    if (auto n = github::choose_version(*list, VersionTrack::Nightly{})) ZL_FUZZ_CHECK(release::is_nightly(*n));
    if (!list->empty()) {
      auto p = github::choose_version(*list, VersionTrack::Pinned{list->back().tag});
      ZL_FUZZ_CHECK(p && p->tag == list->back().tag);
    }
  }
  return 0;
}
