// Times Http::download (with its SHA-256 check and its flush to the disk) against what a user
// would run and against the physical limit, over a file served on 127.0.0.1, side by side in
// one run; each side runs in a process of its own, so peak memory is each side's own:
//   ours      Http::download into the target folder
//   raw       curl -s -o F, then sync F: the transfer made durable
//   user      curl -s -o F && sha256sum F
// Then pauses a download half-way and resumes it, which must fetch only what is missing.
//
//   bench_download [--mib=N] [--rounds=N] [--dir=FOLDER]
//
// Each round runs the three sides in turn, starting with another side each time.
//
// Ends with "download: ratio=… ratio_raw=… mb_s=… cpu_s_per_gib=… peak_rss_mib=…": ratio is
// ours against curl plus sha256sum, ratio_raw ours against the raw durable transfer, both
// medians; mb_s, cpu_s_per_gib and peak_rss_mib are ours.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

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

http::Http client() {
  http::Options options;
  options.user_agent = "Zelvanor-Launcher/SelfUpdate";
  return http::Http(options);
}

// One side's run: wall time, CPU time and peak memory of its process.
struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  double system_seconds = 0;
  double peak_rss_mib = 0;
  bool ok = false;
};

Run run_process(const std::vector<std::string>& argv) {
  ::sync();  // what an earlier side left dirty must not slow this one
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Run run;
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.system_seconds = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

Run run_shell(const std::string& command) { return run_process({"/bin/sh", "-c", command}); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The side measured as ours, in a process of its own: one download, exit code 0 on success.
int child(int argc, char** argv) {
  if (argc != 6) return 2;
  auto r = client().download(argv[2], argv[3], std::stoull(argv[4]), argv[5], http::Stop(), {});
  if (!r) {
    fmt::print(stderr, "download failed: {}\n", r.error());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);

  std::uint64_t size = 512 * MIB;
  int rounds = 3;
  // A folder on the disk, not in memory: the flush is part of what is measured.
  fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "scratch";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--mib=", 0) == 0) size = std::stoull(a.substr(6)) * MIB;
    if (a.rfind("--rounds=", 0) == 0) rounds = std::stoi(a.substr(9));
    if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
  }
  fs::remove_all(dir);
  fs::create_directories(dir);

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
  const fs::path target = dir / "suite-setup.msi";
  const fs::path curl_file = dir / "curl-setup.msi";
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::vector<double> ours, raw, user;
  double cpu = 0;
  double peak = 0;
  // The side that goes first pays for what the system does after the last one (on a virtual
  // machine, memory handed back to the host when a large file is deleted), so each round starts
  // with another side and the medians compare like with like.
  struct Side {
    std::function<Run()> run;
    fs::path file;
    Run last;
  };
  Side sides[3] = {
      {[&] { return run_process({self, "--child", url, target.string(), std::to_string(size), digest}); }, target, {}},
      {[&] { return run_shell(fmt::format("curl -s -o {0} '{1}' && sync {0}", quote(curl_file), url)); }, curl_file, {}},
      {[&] { return run_shell(fmt::format("curl -s -o {0} '{1}' && sha256sum {0} > /dev/null", quote(curl_file), url)); },
       curl_file, {}},
  };
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      Side& side = sides[(round + k) % 3];
      side.last = side.run();
      const bool written = fs::exists(side.file);
      fs::remove(side.file);
      if (!side.last.ok || !written) {
        fmt::print(stderr, "round {} failed: side {}\n", round + 1, (round + k) % 3);
        return 1;
      }
    }
    const Run& o = sides[0].last;
    ours.push_back(o.seconds);
    raw.push_back(sides[1].last.seconds);
    user.push_back(sides[2].last.seconds);
    cpu += o.cpu_seconds;
    peak = std::max(peak, o.peak_rss_mib);
    fmt::print(
        "round {}: ours {:.2f} s ({:.2f} s CPU of which {:.2f} s system, {:.1f} MiB), curl+sync {:.2f} s, "
        "curl+sha256sum {:.2f} s\n",
        round + 1, o.seconds, o.cpu_seconds, o.system_seconds, o.peak_rss_mib, sides[1].last.seconds,
        sides[2].last.seconds);
  }

  // Pause half-way, then resume: the second run must fetch only what is missing.
  auto c = client();
  http::Stop stop;
  auto paused = c.download(url, target, size, digest, stop, [&](const http::Transfer& t) {
    if (t.done >= size / 2) stop.pause();
  });
  if (paused || paused.error().kind() != base::ErrorKind::Paused) {
    fmt::print(stderr, "the half-way pause did not take\n");
    return 1;
  }
  const auto kept = http::partial_bytes(target, size).value_or(0);
  server.reset_counters();
  auto t = Clock::now();
  auto resumed = c.download(url, target, size, digest, http::Stop(), {});
  const double resume_s = std::chrono::duration<double>(Clock::now() - t).count();
  if (!resumed) {
    fmt::print(stderr, "resume failed: {}\n", resumed.error());
    return 1;
  }
  const double fetched = static_cast<double>(server.body_bytes_sent()) / MIB;
  fmt::print("paused with {:.1f} MiB of {} MiB on disk; the resume fetched {:.1f} MiB in {:.2f} s\n",
             static_cast<double>(kept) / MIB, size / MIB, fetched, resume_s);
  fs::remove_all(dir);

  const double ours_s = median(ours);
  const double gib = static_cast<double>(size) / static_cast<double>(1024 * MIB);
  fmt::print("download: ratio={:.2f} ratio_raw={:.2f} mb_s={:.0f} cpu_s_per_gib={:.2f} peak_rss_mib={:.1f}\n",
             ours_s / median(user), ours_s / median(raw), static_cast<double>(size) / 1e6 / ours_s,
             cpu / rounds / gib, peak);
  return 0;
}
