// bench_window [FRAMES] [ROUNDS] [IDLE_SECONDS]: the launcher's window over four apps (two
// installed, one updating with its bar moving, one not installed) drawn FRAMES times (600 by
// default) as cards and as a table, and the bare ImGui demo window as many times, each in a
// process of its own on SDL's offscreen video driver with the GL work finished after each swap.
// The three alternate for ROUNDS rounds (5 by default); each figure is the median of its rounds.
// Then the window is left alone for IDLE_SECONDS (30 by default) after its events have played
// (idle_fps: the frames it drew, less the one that closes it), and the frames drawn while the
// download runs are counted (download_fps). faults_per_frame is the most page faults a window run
// took, start-up included, over its frames: a heap handed back to the system between frames and
// faulted in again shows there whatever the machine's load.
//
// bench_window --check [FRAMES] [ROUNDS]: the frames only (200 in 3 rounds by default), and exits
// with 1 when a figure passes its bound: bounds that a loaded machine keeps to, since it moves both
// sides, and that a window twice as dear as it should be passes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

// The check's bounds. On an idle machine the cards come to about 0.9 of the demo window, the table
// to about 0.45, and a run takes some 50 faults a frame; under a load of 20 on 8 cores the ratios
// read up to 1.0 and 0.55. A heap faulted in again each frame takes some 700.
constexpr double CHECK_RATIO = 1.4;
constexpr double CHECK_TABLE_RATIO = 0.8;
constexpr double CHECK_FAULTS_PER_FRAME = 300;

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::string_view(argv[1]) == "--check";
  if (check) {
    --argc;
    ++argv;
  }
  const std::string frames = argc > 1 ? argv[1] : check ? "200" : "600";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : check ? 3 : 5;
  const double idle_seconds = argc > 3 ? std::max(5.0, std::atof(argv[3])) : 30.0;
  std::vector<double> demo_cpu, cards_cpu, table_cpu;
  double demo_peak = 0, window_peak = 0, faults_per_frame = 0;
  auto window = [&](const char* scenario) {
    Run r = run({ZL_WINDOW_PREVIEW, "--scenario", scenario, "--bench", "--max-frames", frames});
    faults_per_frame = std::max(faults_per_frame, r.minor_faults / std::max(1.0, field(r, "frames")));
    return r;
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
  fmt::print("demo window: median_cpu_us={:.1f} peak_rss_mib={:.1f}\n", demo, demo_peak);
  fmt::print("cards:       median_cpu_us={:.1f}\n", cards);
  fmt::print("table:       median_cpu_us={:.1f}\n", table);

  if (check) {
    fmt::print("window: ratio={:.2f} table_ratio={:.2f} faults_per_frame={:.0f} peak_rss_mib={:.1f} peak_ratio={:.2f}\n",
               cards / demo, table / demo, faults_per_frame, window_peak, window_peak / demo_peak);
    bool within = true;
    auto bound = [&](const char* name, double value, double limit) {
      if (value <= limit) return;
      fmt::print(stderr, "bench_window: {} {:.2f} is over {:.2f}\n", name, value, limit);
      within = false;
    };
    bound("ratio", cards / demo, CHECK_RATIO);
    bound("table_ratio", table / demo, CHECK_TABLE_RATIO);
    bound("faults_per_frame", faults_per_frame, CHECK_FAULTS_PER_FRAME);
    return within ? 0 : 1;
  }

  // Idle: the events are due at the start; after two seconds nothing moves.
  const std::string idle_total = fmt::format("{}", idle_seconds + 2);
  const Run idle = run({ZL_WINDOW_PREVIEW, "--scenario", "cards", "--seconds", idle_total});
  const double idle_fps = std::max(0.0, field(idle, "idle_frames") - 1) / idle_seconds;
  // The download's progress arrives over its first two seconds.
  const Run download = run({ZL_WINDOW_PREVIEW, "--scenario", "downloading", "--seconds", "3"});
  const double download_fps = (field(download, "drawn") - field(download, "idle_frames")) / 2.0;

  fmt::print("window: ratio={:.2f} table_ratio={:.2f} idle_fps={:.3f} peak_rss_mib={:.1f} peak_ratio={:.2f} download_fps={:.1f} faults_per_frame={:.0f}\n",
             cards / demo, table / demo, idle_fps, window_peak, window_peak / demo_peak, download_fps, faults_per_frame);
  return 0;
}
