// bench_frame [FRAMES] [ROUNDS]: draws the gallery and the bare ImGui demo window FRAMES times
// (600 by default) each, in a process of its own, with SDL's offscreen video driver (Mesa
// llvmpipe) and the GL work finished after each swap; compares the median CPU time per frame and
// the peak resident memory of the two. The two alternate for ROUNDS rounds (5 by default) and
// each side's figure is the median of its rounds, so a change in the machine's load during the run
// weighs on both sides alike. The CJK font is not loaded (English interface).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

struct Run {
  double median_cpu_us = 0;
  double peak_rss_mib = 0;
};

Run run(const std::vector<std::string>& args) {
  char out_path[] = "/tmp/bench_frame_XXXXXX";
  int out = mkstemp(out_path);
  if (out < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::ifstream in(out_path);
  std::stringstream text;
  text << in.rdbuf();
  close(out);
  unlink(out_path);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed: %s\n", args[0].c_str(), text.str().c_str());
    std::exit(1);
  }
  Run r;
  auto at = text.str().find("median_cpu_us=");
  if (at == std::string::npos) {
    std::fprintf(stderr, "no timing from %s\n", args[0].c_str());
    std::exit(1);
  }
  r.median_cpu_us = std::atof(text.str().c_str() + at + 14);
  r.peak_rss_mib = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string frames = argc > 1 ? argv[1] : "600";
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> demo_cpu, gallery_cpu;
  Run demo, gallery;
  for (int i = 0; i < rounds; ++i) {
    Run d = run({ZL_GALLERY, "--demo", "--bench", "--frames", frames});
    Run g = run({ZL_GALLERY, "--bench", "--frames", frames});
    demo_cpu.push_back(d.median_cpu_us);
    gallery_cpu.push_back(g.median_cpu_us);
    demo.peak_rss_mib = std::max(demo.peak_rss_mib, d.peak_rss_mib);
    gallery.peak_rss_mib = std::max(gallery.peak_rss_mib, g.peak_rss_mib);
  }
  demo.median_cpu_us = median(demo_cpu);
  gallery.median_cpu_us = median(gallery_cpu);
  fmt::print("demo window: median_cpu_us={:.1f} peak_rss_mib={:.1f}\n", demo.median_cpu_us, demo.peak_rss_mib);
  fmt::print("gallery:     median_cpu_us={:.1f} peak_rss_mib={:.1f}\n", gallery.median_cpu_us, gallery.peak_rss_mib);
  fmt::print("frame: ratio={:.2f} peak_ratio={:.2f} peak_rss_mib={:.1f}\n", gallery.median_cpu_us / demo.median_cpu_us,
             gallery.peak_rss_mib / demo.peak_rss_mib, gallery.peak_rss_mib);
  return 0;
}
