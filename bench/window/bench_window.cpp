// bench_window [FRAMES] [ROUNDS] [IDLE_SECONDS]: the launcher's window over four apps (two
// installed, one updating with its bar moving, one not installed) drawn FRAMES times (600 by
// default) as cards and as a table, and the bare ImGui demo window as many times, each in a
// process of its own on SDL's offscreen video driver with the GL work finished after each swap.
// The three alternate for ROUNDS rounds (5 by default); each figure is the median of its rounds.
// Then the window is left alone for IDLE_SECONDS (30 by default) after its events have played
// (idle_fps: the frames it drew, less the one that closes it), and the frames drawn while the
// download runs are counted (download_fps).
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

using Run = bench::Child;
using bench::field;

Run run(const std::vector<std::string>& args) { return bench::run_offscreen(args); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string frames = argc > 1 ? argv[1] : "600";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const double idle_seconds = argc > 3 ? std::max(5.0, std::atof(argv[3])) : 30.0;
  std::vector<double> demo_cpu, cards_cpu, table_cpu;
  double demo_peak = 0, window_peak = 0;
  auto window = [&](const char* scenario) {
    return run({ZL_WINDOW_PREVIEW, "--scenario", scenario, "--bench", "--max-frames", frames});
  };
  for (int i = 0; i < rounds; ++i) {
    const Run d = run({ZL_GALLERY, "--demo", "--bench", "--frames", frames});
    const Run c = window("downloading");
    const Run t = window("table");
    demo_cpu.push_back(field(d, "median_cpu_us"));
    cards_cpu.push_back(field(c, "median_cpu_us"));
    table_cpu.push_back(field(t, "median_cpu_us"));
    demo_peak = std::max(demo_peak, d.peak_rss_mib);
    window_peak = std::max({window_peak, c.peak_rss_mib, t.peak_rss_mib});
  }
  const double demo = median(demo_cpu);
  const double cards = median(cards_cpu);
  const double table = median(table_cpu);

  // Idle: the events are due at the start; after two seconds nothing moves.
  const std::string idle_total = fmt::format("{}", idle_seconds + 2);
  const Run idle = run({ZL_WINDOW_PREVIEW, "--scenario", "cards", "--seconds", idle_total});
  const double idle_fps = std::max(0.0, field(idle, "idle_frames") - 1) / idle_seconds;
  // The download's progress arrives over its first two seconds.
  const Run download = run({ZL_WINDOW_PREVIEW, "--scenario", "downloading", "--seconds", "3"});
  const double download_fps = (field(download, "drawn") - field(download, "idle_frames")) / 2.0;

  fmt::print("demo window: median_cpu_us={:.1f} peak_rss_mib={:.1f}\n", demo, demo_peak);
  fmt::print("cards:       median_cpu_us={:.1f}\n", cards);
  fmt::print("table:       median_cpu_us={:.1f}\n", table);
  fmt::print("window: ratio={:.2f} table_ratio={:.2f} idle_fps={:.3f} peak_rss_mib={:.1f} peak_ratio={:.2f} download_fps={:.1f}\n",
             cards / demo, table / demo, idle_fps, window_peak, window_peak / demo_peak, download_fps);
  return 0;
}
