// The feed reader followed by the answer for every catalog app, with and without a mirror, at a
// few times. Everything answered must have passed the gates.
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_core/feed.hpp"
#include "zelvanor_launcher_core/release_json.hpp"
#include "base/lower_case.hpp"
#include "base/utf8.hpp"

using namespace zelvanor_launcher_core;
namespace utf8 = base::utf8;

namespace {

void check_notices(const std::vector<feed::Notice>& notices) {
  ZL_FUZZ_CHECK(notices.size() <= feed::MAX_NOTICES);
  for (const auto& n : notices) {
    ZL_FUZZ_CHECK(!n.link || links::safe_web_link(*n.link));
    ZL_FUZZ_CHECK(utf8::valid(n.title) && utf8::valid(n.body) && utf8::valid(n.id));
  }
}

void check_answer(const feed::Feed& f, const catalog::TovikApp& app, std::int64_t now) {
  const auto a = f.answer(app, now);
  if (!a) return;
  const auto* found = a->get_if<protocol::LatestRelease::Found>();
  if (!found) return;
  const release::Release& r = found->release;
  ZL_FUZZ_CHECK(links::valid_tag(r.tag) && r.version.has_value());
  ZL_FUZZ_CHECK(links::safe_web_link(r.html_url));
  const std::string prefix = links::download_prefix(f.repo_for(app));
  for (const auto& asset : r.assets) {
    ZL_FUZZ_CHECK(links::valid_file_name(asset.name));
    ZL_FUZZ_CHECK(links::download_url_under(asset.url, prefix) ||
                  (f.mirror && links::download_url_under_mirror(asset.url, *f.mirror)));
    ZL_FUZZ_CHECK(!asset.sha256 || asset.sha256->size() == 64);
  }
  auto again = release::release_from_json(release::to_json(r));
  ZL_FUZZ_CHECK(again && *again == r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zl_fuzz::text(data, size);
  const auto parsed = feed::Feed::parse(text);
  if (!parsed) return 0;
  // Only well-formed JSON without a byte-order mark is ever accepted.
  // (nlohmann takes a NUL byte for the end of the input, so it cannot judge text holding one.)
  ZL_FUZZ_CHECK(nlohmann::json::accept(text) && !text.starts_with("\xEF\xBB\xBF") &&
                text.find('\0') == std::string_view::npos);
  check_notices(parsed->announcements);
  check_notices(parsed->alerts);
  ZL_FUZZ_CHECK(!parsed->mirror);
  for (const auto& [id, entry] : parsed->apps) ZL_FUZZ_CHECK(base::lower_case(id) == id);
  const feed::Feed mirrored = parsed->with_mirror("http://127.0.0.1:8080/mirror/");
  for (const auto& app : catalog::TovikApp::all()) {
    for (std::int64_t now : {std::int64_t{1709294400}, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()}) {
      check_answer(*parsed, app, now);
      check_answer(mirrored, app, now);
    }
    ZL_FUZZ_CHECK(!parsed->repo_for(app).empty());
  }
  return 0;
}
