// Times one Install job of a portable Orvo through the real backend (download with its digest,
// extraction, copy into place, flush, commit, record) against what a user would run by hand,
// over a ZIP of about 256 MiB and its checksum list served on 127.0.0.1, side by side in one
// run; each side runs in a process of its own, so peak memory is each side's own:
//   ours      NativeBackend::send(Install{"orvo"}) until its Finished event
//   pipeline  curl -s -o F URL && sha256sum F && unzip -q F -d DIR
//
//   bench_install [--mib=N] [--rounds=N] [--dir=FOLDER]
//
// Each round runs both sides, starting with the other side each time. Ours also reports where its
// install phase (from the Installing event to the Finished one) goes, in four parts that follow
// one another and add up to it:
//   unpacking        until the first file is created in, or moved into, the app's folder: the
//                    extraction into the staging folder, the journal and the backup;
//   copy into place  from there to the first fsync of a file in the app's folder: every new file
//                    moved (or copied) into place;
//   flush            from there to the end of the last fsync of a file or folder in the app's
//                    folder: the new files and their folders reaching the disk;
//   record           the rest: "installed.json", the staging folder's deletion, the detection
//                    and the closing events;
// and, beside them, the fsync time of the download.
//
// Ends with "install: ratio=… peak_rss_mib=… flush_share=…": the median of ours against the
// pipeline, our peak resident memory, and the median share of our time spent in the flush.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testserver/testserver.hpp"
#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_native/backend.hpp"
#include "zipfixture/zipfixture.hpp"

namespace fs = std::filesystem;
namespace protocol = zelvanor_launcher_core::protocol;
namespace release = zelvanor_launcher_core::release;
using Clock = std::chrono::steady_clock;
using zelvanor_launcher_native::backend::NativeBackend;

namespace {

constexpr std::uint64_t MIB = 1 << 20;
constexpr std::string_view ZIP_NAME = "orvo-1.0.0-windows-x64-portable.zip";

// ---- fsync accounting of our side: the program's calls reach these first ----

std::atomic<std::int64_t> fsync_ns{0};
std::atomic<bool> installing{false};

// Times in the install phase (steady clock, ns): the first file created in (or moved into) the
// app's folder, then the first fsync of a path in it and the end of the last one.
std::atomic<std::int64_t> first_placed_ns{0};
std::atomic<std::int64_t> first_flush_ns{0};
std::atomic<std::int64_t> flush_end_ns{0};
std::string app_folder;  // ".../apps/orvo" as the system names it, set before the job starts

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool in_app_folder(std::string_view path) {
  return !app_folder.empty() && path.starts_with(app_folder) &&
         (path.size() == app_folder.size() || path[app_folder.size()] == '/');
}

// The path an open descriptor names.
std::string fd_path(int fd) {
  char link[64];
  char out[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, out, sizeof out);
  return n > 0 ? std::string(out, static_cast<std::size_t>(n)) : std::string();
}

void placed_now(const char* path) {
  if (!installing.load() || path == nullptr) return;
  std::error_code ec;
  // The target doesn't exist yet: its folder names it.
  const fs::path target(path);
  const fs::path folder = fs::weakly_canonical(target.parent_path(), ec);
  if (ec || !in_app_folder((folder / target.filename()).string())) return;
  std::int64_t zero = 0;
  first_placed_ns.compare_exchange_strong(zero, now_ns());
}

template <class F>
int timed(const char* name, int fd, F call) {
  using Real = int (*)(int);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
  const bool placed = installing.load() && in_app_folder(fd_path(fd));
  const auto start = now_ns();
  const int rc = call(real);
  const auto end = now_ns();
  if (placed) {
    std::int64_t zero = 0;
    first_flush_ns.compare_exchange_strong(zero, start);
    flush_end_ns = end;
  } else if (!installing.load()) {
    fsync_ns += end - start;
  }
  return rc;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  using Real = int (*)(const char*, int, ...);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_CREAT) != 0) placed_now(path);
  return real(path, flags, mode);
}

// Files moved into place instead of copied: the first move starts the placement.
extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags) {
  using Real = int (*)(int, const char*, int, const char*, unsigned);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
  placed_now(new_path);
  return real(old_dir, old_path, new_dir, new_path, flags);
}

extern "C" int fsync(int fd) {
  return timed("fsync", fd, [fd](int (*real)(int)) { return real(fd); });
}
extern "C" int fdatasync(int fd) {
  return timed("fdatasync", fd, [fd](int (*real)(int)) { return real(fd); });
}

namespace {

struct Run {
  double seconds = 0;
  double peak_rss_mib = 0;
  bool ok = false;
  std::string out;  // the child's standard output
};

Run run_process(const std::vector<std::string>& argv) {
  ::sync();  // what an earlier side left dirty must not slow this one
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  Run run;
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Our side, in a process of its own: the backend over a fresh root with the release known, one
// Install job; prints the fsync times and exits 0 when the job succeeded.
int child(const std::string& root, const std::string& base_url, std::uint64_t size) {
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  auto backend = NativeBackend::create(zelvanor_launcher_native::paths::Paths::under(root), [&] {
    std::lock_guard lock(mutex);
    wake = true;
    woken.notify_one();
  });

  release::Release r;
  r.name = "Orvo 1.0.0";
  r.tag = "v1.0.0";
  r.version = zelvanor_launcher_core::version::parse(r.tag);
  r.html_url = "https://github.com/quenz/orvo/releases/tag/v1.0.0";
  r.assets.push_back({std::string(ZIP_NAME), size, base_url + "/" + std::string(ZIP_NAME), std::nullopt});
  r.assets.push_back({"SHA256SUMS.txt", 0, base_url + "/SHA256SUMS.txt", std::nullopt});
  backend->know_release("orvo", r);

  {
    // The form /proc names it in, as the install resolves its folder.
    const fs::path folder = zelvanor_launcher_native::paths::Paths::under(root).data / "apps" / "orvo";
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    app_folder = (fs::weakly_canonical(folder.parent_path(), ec) / "orvo").string();
  }
  const auto start = Clock::now();
  Clock::time_point installing_at{};
  backend->send(protocol::Command::Install{"orvo"});
  while (true) {
    {
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return wake; });
      wake = false;
    }
    for (const auto& e : backend->poll()) {
      if (const auto* p = e.get_if<protocol::Event::Progress>(); p && p->phase.is<protocol::JobPhase::Installing>()) {
        installing_at = Clock::now();
        installing = true;
      }
      if (const auto* f = e.get_if<protocol::Event::Finished>()) {
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        if (!f->outcome) {
          fmt::print(stderr, "install failed: {}\n", f->outcome.error());
          return 1;
        }
        const double install_s =
            installing_at == Clock::time_point{} ? 0 : std::chrono::duration<double>(Clock::now() - installing_at).count();
        // Each part starts where the one before ends; a mark that never came (nothing flushed)
        // gives its part no time.
        const std::int64_t begin =
            std::chrono::duration_cast<std::chrono::nanoseconds>(installing_at.time_since_epoch()).count();
        const std::int64_t placed = std::max(begin, first_placed_ns.load());
        const std::int64_t flushing = std::max(placed, first_flush_ns.load());
        const std::int64_t flushed = std::max(flushing, flush_end_ns.load());
        const auto seconds = [](std::int64_t ns) { return static_cast<double>(ns) / 1e9; };
        const double unpack = seconds(placed - begin);
        const double place = seconds(flushing - placed);
        const double flush = seconds(flushed - flushing);
        fmt::print("job={:.3f} install_phase={:.3f} unpack={:.3f} copy_in_place={:.3f} flush={:.3f} record={:.3f} "
                   "download_fsync={:.3f}\n",
                   total, install_s, unpack, place, flush, std::max(0.0, install_s - unpack - place - flush),
                   seconds(fsync_ns.load()));
        return 0;
      }
    }
  }
}

double field(const std::string& out, const std::string& name) {
  const auto p = out.find(name + "=");
  if (p == std::string::npos) return 0;
  return std::strtod(out.c_str() + p + name.size() + 1, nullptr);
}

// A portable Orvo: the program at the top (a Windows executable of version 1.0.0), then 1 MiB files, every other one compressible text
// (deflated) and the rest pseudo-random (stored, as archivers keep incompressible files).
void make_zip(const fs::path& path, std::uint64_t size) {
  zipfixture::Writer w(path);
  std::FILE* exe = std::fopen(ORVO_EXE, "rb");
  std::string program(1 << 20, '\0');
  program.resize(exe ? std::fread(program.data(), 1, program.size(), exe) : 0);
  if (exe) std::fclose(exe);
  w.add(zipfixture::Entry::file("orvo.exe", program));
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  std::string block(MIB, '\0');
  for (std::uint64_t i = 0; i * MIB < size; ++i) {
    const bool text = i % 2 == 0;
    if (text) {
      std::string line;
      for (std::size_t k = 0; k < block.size();) {
        line = fmt::format("{:08} resource line of the Orvo data file {} with some words\n", k, i);
        const std::size_t n = std::min(line.size(), block.size() - k);
        std::memcpy(block.data() + k, line.data(), n);
        k += n;
      }
    } else {
      for (auto& c : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
      }
    }
    w.add(zipfixture::Entry::file(fmt::format("data/part-{:04}.bin", i), block, text));
  }
  w.finish();
}

std::string sha256_of(const fs::path& path) {
  tovik_update::sha256::Hasher hasher;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<char> buf(MIB);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) hasher.update(buf.data(), n);
  std::fclose(f);
  return hasher.finish_hex();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3], std::stoull(argv[4]));

  std::uint64_t mib = 256;
  int rounds = 5;
  // A folder on the disk, not in memory: the flush is part of what is measured.
  fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "scratch";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--mib=", 0) == 0) mib = std::stoull(a.substr(6));
    if (a.rfind("--rounds=", 0) == 0) rounds = std::stoi(a.substr(9));
    if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Our side writes its version choices here, not into the user's folders.
  ::setenv("TOVIK_VERSIONS_FILE", (dir / "versions.json").c_str(), 1);

  const fs::path zip = dir / "served.zip";
  make_zip(zip, mib * MIB);
  const std::uint64_t size = fs::file_size(zip);
  const std::string sums = fmt::format("{}  {}\n", sha256_of(zip), ZIP_NAME);
  const int zip_fd = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC);

  testserver::Server server([&](const testserver::Request& r) {
    if (r.path() == "/SHA256SUMS.txt") return testserver::Reply::text(200, sums);
    if (r.path() != "/" + std::string(ZIP_NAME)) return testserver::Reply::text(404, "");
    auto reply = testserver::serve_range(r, size, [zip_fd](std::uint64_t offset, char* out, std::size_t n) {
      while (n > 0) {
        const ssize_t got = ::pread(zip_fd, out, n, static_cast<off_t>(offset));
        if (got <= 0) return;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
      }
    });
    reply.chunk_size = MIB;
    return reply;
  });
  const std::string base = server.url("");
  const std::string base_url = base.ends_with('/') ? base.substr(0, base.size() - 1) : base;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path root = dir / "ours";
  const fs::path curl_file = dir / "pipeline.zip";
  const fs::path unzip_dir = dir / "pipeline";

  std::vector<double> ours, pipeline, shares;
  double peak = 0;
  double pipeline_peak = 0;
  for (int round = 0; round < rounds; ++round) {
    Run o, p;
    for (int k = 0; k < 2; ++k) {
      if ((round + k) % 2 == 0) {
        o = run_process({self, "--child", root.string(), base_url, std::to_string(size)});
        fs::remove_all(root);
      } else {
        p = run_process({"/bin/sh", "-c",
                         fmt::format("curl -s -o {0} '{1}/{2}' && sha256sum {0} >/dev/null && unzip -q {0} -d {3}",
                                     quote(curl_file), base_url, ZIP_NAME, quote(unzip_dir))});
        fs::remove(curl_file);
        fs::remove_all(unzip_dir);
      }
    }
    if (!o.ok || !p.ok) {
      fmt::print(stderr, "round {} failed: ours {}, pipeline {}\n", round + 1, o.ok, p.ok);
      return 1;
    }
    const double flush = field(o.out, "flush");
    ours.push_back(o.seconds);
    pipeline.push_back(p.seconds);
    shares.push_back(flush / o.seconds);
    peak = std::max(peak, o.peak_rss_mib);
    pipeline_peak = std::max(pipeline_peak, p.peak_rss_mib);
    fmt::print(
        "round {}: ours {:.2f} s ({:.1f} MiB; job {:.2f} s, of which installing {:.2f} s: unpacking {:.2f} s, copy into "
        "place {:.2f} s, flush {:.2f} s, record {:.2f} s; download fsync {:.2f} s), pipeline {:.2f} s ({:.1f} MiB)\n",
        round + 1, o.seconds, o.peak_rss_mib, field(o.out, "job"), field(o.out, "install_phase"), field(o.out, "unpack"),
        field(o.out, "copy_in_place"), flush, field(o.out, "record"), field(o.out, "download_fsync"), p.seconds,
        p.peak_rss_mib);
  }
  ::close(zip_fd);
  fs::remove_all(dir);

  fmt::print("install: ratio={:.2f} peak_rss_mib={:.1f} flush_share={:.2f}\n", median(ours) / median(pipeline), peak,
             median(shares));
  return 0;
}
