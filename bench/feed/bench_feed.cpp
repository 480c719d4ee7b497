// Feed::parse plus the answers for the four apps, against a plain nlohmann-json parse of the same
// text, on a generated feed of the largest size the launcher accepts (4 MiB).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "zelvanor_launcher_core/feed.hpp"

using namespace zelvanor_launcher_core;

namespace {

constexpr std::size_t MAX_FEED_BYTES = 4 * 1024 * 1024;
// Fixed instead of read from the clock, so that each run asks for its answers with the same time.
constexpr std::int64_t NOW = 1709294400;
const std::string HEX = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// The arguments go into the JSON without escaping, so they must hold no quotes or backslashes.
// Doubled braces in the format strings come out as single ones.
std::string release_json(const std::string& stem, const std::string& repo, int assets, std::size_t notes) {
  const std::string tag = "v1.4.0";
  std::string out = fmt::format(
      R"({{"tag":"{}","name":"{} 1.4.0","published_at":"2024-02-28T10:00:00Z","html_url":"https://github.com/{}/releases/tag/{}","prerelease":false,"notes_markdown":"{}","assets":[)",
      tag, stem, repo, tag, std::string(notes, 'n'));
  for (int i = 0; i < assets; ++i) {
    if (i) out += ',';
    const std::string name = fmt::format("{}-1.4.0-part{}-windows-x64.msi", stem, i);
    out += fmt::format(R"({{"name":"{}","size_bytes":{},"download_url":"https://github.com/{}/releases/download/{}/{}","sha256":"{}"}})",
                       name, 1000000 + i, repo, tag, name, HEX);
  }
  return out + "]}";
}

// Gives one member of the "apps" object without a comma; the callers place the separators.
std::string app_json(const std::string& id, const std::string& repo, int assets, std::size_t notes) {
  return fmt::format(R"("{}":{{"repo":"{}","app_last_fetched":"2024-03-01T11:00:00Z","latest_release":{}}})", id, repo,
                     release_json(id, repo, assets, notes));
}

// The four suite apps with full releases, then further apps until the document reaches the cap.
std::string generate() {
  std::string notices;
  for (int i = 0; i < 25; ++i) {
    if (i) notices += ',';
    notices += fmt::format(R"({{"title":"  Notice {}  ","body":"{}","maybe_web_link":"https://example.com/n/{}","created_at":"2024-03-01T12:00:00Z"}})",
                           i, std::string(500, 'b'), i);
  }
  std::string renames;
  for (int i = 0; i < 3; ++i) {
    if (i) renames += ',';
    renames += fmt::format(R"({{"old_name":"Old {}","old_name_lower":"old {}","new_name":"Ny {}","new_name_lower":"NY {}","description":"d","renamed_at":"2024-01-01T00:00:00Z"}})",
                           i, i, i, i);
  }
  // The first two closing braces end "apps" and "release_info", which the head below leaves open.
  // The same notices serve as announcements and as alerts, so the feed holds 50 in all.
  const std::string tail = fmt::format(
      R"(}}}},"app_renames":[{}],"repo_renames":[{{"old_name":"quenz/old","new_name":"quenz/zelvanor"}}],"important_notices":{{"announcements":[{}],"alerts":[{}]}}}})",
      renames, notices, notices);
  std::string apps;
  for (const auto& app : catalog::TovikApp::all()) {
    if (!apps.empty()) apps += ',';
    // The check in main expects exactly these 300 assets per app, so the two numbers must change
    // together.
    apps += app_json(std::string(app.id), std::string(app.repo), 300, 60000);
  }
  const std::string head = R"({"release_info":{"last_fetched":"2024-03-01T12:00:00Z","apps":{)";
  // The sum counts the head and the tail as well, so the finished document stays within the cap
  // and the padding length below can't wrap around. Every filler starts with a comma because the
  // suite apps come before it.
  for (int i = 0;; ++i) {
    const std::string more = "," + app_json(fmt::format("extra{:05}", i), "quenz/extra", 40, 2000);
    if (head.size() + apps.size() + more.size() + tail.size() > MAX_FEED_BYTES) break;
    apps += more;
  }
  std::string text = head + apps + tail;
  text.append(MAX_FEED_BYTES - text.size(), ' ');  // trailing white space is allowed
  return text;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this is the upper of the middle two; the default 21 rounds give the 11th
  // value. The list must not be empty.
  return v[v.size() / 2];
}

template <class F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that isn't a number becomes 0 and is raised to 1, so the medians always have a
  // value.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const std::string text = generate();
  // Collects a result from each timed call and is printed at the end, so the compiler can't drop
  // the work as unused.
  std::size_t sink = 0;

  // Check once that the work is real: every app answers with its 300 assets.
  {
    const auto feed = feed::Feed::parse(text);
    if (!feed) {
      std::fprintf(stderr, "generated feed was rejected\n");
      return 1;
    }
    for (const auto& app : catalog::TovikApp::all()) {
      const auto a = feed->answer(app, NOW);
      const auto* found = a ? a->get_if<protocol::LatestRelease::Found>() : nullptr;
      if (!found || found->release.assets.size() != 300) {
        std::fprintf(stderr, "%s did not answer with its release\n", std::string(app.id).c_str());
        return 1;
      }
    }
    std::printf("feed: %zu bytes, %zu apps, %zu announcements\n", text.size(), feed->apps.size(), feed->announcements.size());
  }

  std::vector<double> ours;
  std::vector<double> plain;
  for (int i = 0; i < rounds; ++i) {
    // The size is the number of top-level members, 4 here. The four answers below add 4 more, so
    // 21 rounds give a checksum of 168.
    plain.push_back(time_ms([&] { sink += nlohmann::json::parse(text).size(); }));
    // Both timings include freeing the parsed data, as it goes out of scope inside the timed call.
    // The feed is used unchecked because the same text was already accepted above.
    ours.push_back(time_ms([&] {
      const auto feed = feed::Feed::parse(text);
      for (const auto& app : catalog::TovikApp::all()) sink += feed->answer(app, NOW).has_value();
    }));
  }
  const double parse_ms = median(ours);
  const double plain_ms = median(plain);
  std::printf("(%d rounds, checksum %zu)\n", rounds, sink);
  std::printf("feed: parse_ms=%.2f plain_ms=%.2f ratio=%.2f\n", parse_ms, plain_ms, parse_ms / plain_ms);
  return 0;
}
