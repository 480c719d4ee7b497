// Times tovik_update::portable::extract against Debian's `unzip -q -o` on a generated archive of
// about 256 MiB in 2,000 files (text that compresses, deflated, and random data, stored), each
// side in a process of its own into a fresh folder, alternating; reports the median of the
// per-round time ratios (ours / unzip) and our peak resident memory.
//
//   bench_extract [--mib=256] [--files=2000] [--rounds=5]
//   bench_extract --child ZIP DEST   (one extraction; prints our peak resident KiB)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tovik_update/portable.hpp"
#include "zipfixture/zipfixture.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// VmHWM is the kernel's high-water mark for this process's resident memory, given in kB.
// std::stoull skips the blanks before the number and stops at the unit. The result is 0 when the
// line isn't there.
std::uint64_t peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// A xorshift generator with a fixed seed, so that every run builds the same file contents. The
// state must never be zero: shifts and XORs would keep it zero for good.
struct Random {
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
};

std::string text_data(Random& r, std::size_t size) {
  static const char* words[] = {"portable", "launcher", "the", "suite", "document", "of", "a", "spreadsheet",
                                "and", "version", "window", "release", "install", "folder", "file", "data"};
  std::string s;
  // The last word may run past the size before the cut below. The longest is 11 letters plus a
  // separator, so the text reaches at most size + 11 and the 16 spare bytes avoid a reallocation.
  s.reserve(size + 16);
  while (s.size() < size) {
    s += words[r.next() % 16];
    s += (r.next() % 11 == 0) ? '\n' : ' ';
  }
  s.resize(size);
  return s;
}

std::string random_data(Random& r, std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t v = r.next();
    // Each draw fills eight bytes, lowest first, and the second bound cuts the last draw short:
    // for a size of 10, the second draw gives only two bytes.
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

std::uint64_t generate(const fs::path& zip, std::uint64_t total, int count) {
  Random r;
  zipfixture::Writer w(zip);
  // The count must not be zero, and the average must be at least 1 for the modulo below. With the
  // defaults it is 134217 bytes, so sizes run from 33554 to 234878. Their sum only comes near the
  // total, which is why the real sum is returned.
  const std::uint64_t average = total / static_cast<std::uint64_t>(count);
  std::uint64_t unpacked = 0;
  for (int i = 0; i < count; ++i) {
    // Sizes from a quarter to seven quarters of the average.
    const auto size = static_cast<std::size_t>(average / 4 + r.next() % (average * 3 / 2));
    const bool text = i % 2 == 0;
    auto name = fmt::format("orvo-1.2.0/part{:02}/{}{}", i % 37, i, text ? ".txt" : ".bin");
    w.add(zipfixture::Entry::file(std::move(name), text ? text_data(r, size) : random_data(r, size), text));
    unpacked += size;
  }
  w.finish();
  return unpacked;
}

// Runs the program and waits for it; gives the wall time in seconds and what it printed.
double run(const std::vector<std::string>& args, std::string* output) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe. Its standard error stays the benchmark's own, so
  // messages there don't mix with the output read below.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  // The variant with "p" searches PATH, which the bare name "unzip" needs; our own program is
  // given as a full path.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("can't start " + args[0]);
  }
  ::close(pipe_fds[1]);
  // The pipe is drained before the wait, because a child blocked on a full pipe would never exit.
  // The read ends only once no write end is open, hence the parent's copy is closed first.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed: " + out);
  if (output != nullptr) *output = out;
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count takes the mean of the middle two: 1, 2, 3, 4 gives 2.5. The list must not be
  // empty.
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// On success standard output carries nothing but the number, since the parent passes it straight
// to std::stoull.
int child(const fs::path& zip, const fs::path& dest) {
  auto r = tovik_update::portable::extract(zip, dest);
  if (!r) {
    fmt::print(stderr, "extract failed: {}\n", r.error());
    return 1;
  }
  fmt::print("{}\n", peak_rss_kib());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], argv[3]);
  std::uint64_t mib = 256;
  int files = 2000;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--mib=", 0) == 0) mib = std::stoull(a.substr(6));
    if (a.rfind("--files=", 0) == 0) files = std::stoi(a.substr(8));
    if (a.rfind("--rounds=", 0) == 0) rounds = std::stoi(a.substr(9));
  }

  // mkdtemp writes the final name over the X's, so it needs a writable string, and the path is
  // built from it afterwards.
  std::string tmpl = (fs::temp_directory_path() / "bench-extract-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path dir(tmpl);
  const fs::path zip = dir / "orvo-1.2.0-windows-x64.zip";
  const std::uint64_t unpacked = generate(zip, mib << 20, files);
  fmt::print("archive: {} files, {:.1f} MiB unpacked, {:.1f} MiB packed\n", files,
             static_cast<double>(unpacked) / (1 << 20), static_cast<double>(fs::file_size(zip)) / (1 << 20));

  const std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<double> ratios;
  std::uint64_t peak_kib = 0;
  try {
    for (int round = 0; round < rounds; ++round) {
      double ours = 0, theirs = 0;
      for (int side = 0; side < 2; ++side) {
        // Round 0 runs ours first, round 1 unzip first, and so on, so neither side keeps the
        // advantage of its place in the order.
        const bool our_turn = (side == 0) == (round % 2 == 0);
        const fs::path dest = dir / (our_turn ? "ours" : "unzip");
        fs::remove_all(dest);
        fs::create_directories(dest);
        ::sync();  // the other side's dirty pages are not this side's cost
        if (our_turn) {
          std::string out;
          ours = run({self, "--child", zip.string(), dest.string()}, &out);
          peak_kib = std::max<std::uint64_t>(peak_kib, std::stoull(out));
        } else {
          theirs = run({"unzip", "-q", "-o", zip.string(), "-d", dest.string()}, nullptr);
        }
      }
      // The ratio is taken within a round, where both sides ran close together. 1.5 s against 2.0
      // s gives 0.75, and below 1 means ours was faster.
      ratios.push_back(ours / theirs);
      fmt::print("round {}: ours {:.3f} s, unzip {:.3f} s, ratio {:.2f}\n", round + 1, ours, theirs, ratios.back());
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  fmt::print("extract: ratio={:.2f} peak_rss_mib={:.1f} rounds={} files={} unpacked_mib={:.0f}\n", median(ratios),
             static_cast<double>(peak_kib) / 1024.0, rounds, files, static_cast<double>(unpacked) / (1 << 20));
  return 0;
}
