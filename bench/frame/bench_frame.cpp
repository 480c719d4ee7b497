// bench_frame [FRAMES] [ROUNDS]: draws the gallery and the bare ImGui demo window FRAMES times
// (600 by default) each, in a process of its own, with SDL's offscreen video driver (Mesa
// llvmpipe) and the GL work finished after each swap; compares the median CPU time per frame and
// the peak resident memory of the two. The two alternate for ROUNDS rounds (5 by default) and
// each side's figure is the median of its rounds, so a change in the machine's load during the run
// weighs on both sides alike. The CJK font is not loaded (English interface).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../common/offscreen_child.hpp"

namespace {

struct Run {
  double median_cpu_us = 0;
  double peak_rss_mib = 0;
};

Run run(const std::vector<std::string>& args) {
  const bench::Child c = bench::run_offscreen(args);
  return {bench::field(c, "median_cpu_us"), c.peak_rss_mib};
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
