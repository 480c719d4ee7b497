// Times Http::download (with its SHA-256 check) against curl followed by sha256sum over a 1 GiB
// file served on 127.0.0.1, then pauses a download half-way and resumes it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testserver/temp_dir.hpp"
#include "testserver/testserver.hpp"
#include "tovik_update/http.hpp"
#include "tovik_update/sha256.hpp"

namespace fs = std::filesystem;
namespace http = tovik_update::http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t MIB = 1 << 20;
constexpr std::size_t BLOCK = MIB;

// The file is a 1 MiB pseudo-random block repeated, shifted by the block number so no two
// blocks are equal.
struct Pattern {
  std::vector<char> block = std::vector<char>(BLOCK);
  Pattern() {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& c : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
  }
  void fill(std::uint64_t offset, char* out, std::size_t n) const {
    while (n > 0) {
      auto in_block = static_cast<std::size_t>(offset % BLOCK);
      auto take = std::min(n, BLOCK - in_block);
      std::memcpy(out, block.data() + in_block, take);
      if (in_block == 0) out[0] = static_cast<char>(out[0] ^ static_cast<char>(offset / BLOCK));
      out += take;
      offset += take;
      n -= take;
    }
  }
};

// Peak resident memory of this process, from /proc.
double peak_rss_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 1024 * MIB;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--mib=", 0) == 0) size = std::stoull(a.substr(6)) * MIB;
    if (a.rfind("--rounds=", 0) == 0) rounds = std::stoi(a.substr(9));
  }

  Pattern pattern;
  auto generate = [&pattern](std::uint64_t offset, char* out, std::size_t n) { pattern.fill(offset, out, n); };
  std::string digest;
  {
    tovik_update::sha256::Hasher hasher;
    std::vector<char> buf(BLOCK);
    for (std::uint64_t off = 0; off < size; off += BLOCK) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - off));
      pattern.fill(off, buf.data(), n);
      hasher.update(buf.data(), n);
    }
    digest = hasher.finish_hex();
  }

  testserver::Server server([&](const testserver::Request& r) {
    auto reply = testserver::serve_range(r, size, generate);
    reply.chunk_size = BLOCK;
    return reply;
  });
  const std::string url = server.url("/suite-setup.msi");
  testserver::TempDir dir;
  const fs::path target = dir / "suite-setup.msi";
  const fs::path curl_file = dir / "curl-setup.msi";

  http::Options options;
  options.user_agent = "Zelvanor-Launcher/SelfUpdate";
  http::Http client(options);

  std::vector<double> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    auto t = Clock::now();
    auto r = client.download(url, target, size, digest, http::Stop(), {});
    ours.push_back(seconds_since(t));
    if (!r) {
      fmt::print(stderr, "download failed: {}\n", r.error());
      return 1;
    }
    fs::remove(target);

    auto command = fmt::format("curl -s -o '{}' '{}' && sha256sum '{}' > /dev/null", curl_file.string(), url,
                               curl_file.string());
    t = Clock::now();
    int rc = std::system(command.c_str());
    theirs.push_back(seconds_since(t));
    if (rc != 0) {
      fmt::print(stderr, "curl or sha256sum failed ({})\n", rc);
      return 1;
    }
    fs::remove(curl_file);
    fmt::print("round {}: ours {:.2f} s, curl+sha256sum {:.2f} s\n", round + 1, ours.back(), theirs.back());
  }
  const double ratio = median(ours) / median(theirs);

  // Pause half-way, then resume: the second run must fetch only what is missing.
  http::Stop stop;
  auto paused = client.download(url, target, size, digest, stop, [&](const http::Transfer& t) {
    if (t.done >= size / 2) stop.pause();
  });
  if (paused || paused.error() != "paused") {
    fmt::print(stderr, "the half-way pause did not take\n");
    return 1;
  }
  const auto kept = http::partial_bytes(target, size).value_or(0);
  server.reset_counters();
  auto t = Clock::now();
  auto resumed = client.download(url, target, size, digest, http::Stop(), {});
  const double resume_s = seconds_since(t);
  if (!resumed) {
    fmt::print(stderr, "resume failed: {}\n", resumed.error());
    return 1;
  }
  const double fetched = static_cast<double>(server.body_bytes_sent()) / MIB;
  fmt::print("paused with {:.1f} MiB on disk; the resume fetched {:.1f} MiB in {:.2f} s\n",
             static_cast<double>(kept) / MIB, fetched, resume_s);
  fmt::print("download: ratio={:.2f} peak_rss_mib={:.1f} resumed_fetched_mib={:.1f} total_mib={}\n", ratio,
             peak_rss_mib(), fetched, size / MIB);
  return 0;
}
