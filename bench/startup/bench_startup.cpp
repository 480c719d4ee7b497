// bench_startup [ROUNDS] [IDLE_SECONDS]: under Xvfb on a private session bus with the fake
// notification area, starts the launcher and the bare ImGui demo window (the gallery's --demo)
// ROUNDS times each (5 by default), alternating, each from a fresh home folder, and times each
// from its start to its first presented frame: the first time a pixel of its body, read back
// from the X server, is no longer the black of the server's root; and to its first frame with
// content: the first time a row across its top (the launcher's title bar, the demo's title) shows
// three colours or more, where a frame that only clears shows one. The figure of each side is the
// median of its rounds. Then both run side by side for IDLE_SECONDS (30 by default): the launcher
// started with --hidden, so only its tray icon shows, the demo window shown; each one's CPU time
// over that span and its resident memory at its end are read from /proc. Everything runs in a
// network namespace of its own. Every start has a fresh Mesa shader cache (both sides cold).
// ZL_BENCH_LAUNCHER and ZL_BENCH_GALLERY name other builds of the two programs to measure instead.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testsupport/private_network.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
  std::exit(1);
}

struct Child {
  pid_t pid = -1;
};

// Starts `args` with its own home folder (store, logs and token inside it) and the output in `log`.
Child start(const std::vector<std::string>& args, const fs::path& home, const fs::path& log) {
  fs::create_directories(home);
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("XDG_SESSION_TYPE", "x11", 1);
    setenv("ZELVANOR_LAUNCHER_LOCALE", "en", 1);
    // Mesa's shader cache lives under XDG_CACHE_HOME, fresh for every start: both sides compile
    // their shaders cold, whatever the caller's environment points the cache at.
    for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DIR", "MESA_GLSL_CACHE_DISABLE"}) {
      unsetenv(name);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return {pid};
}

void stop(Child& c) {
  if (c.pid <= 0) return;
  kill(c.pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(c.pid, SIGKILL);
  waitpid(c.pid, &status, 0);
  c.pid = -1;
}

// The viewable top-level window with this name, or none.
std::optional<Window> find_window(Display* d, Window w, const std::string& name) {
  XWindowAttributes attrs;
  if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) {
    char* got = nullptr;
    if (XFetchName(d, w, &got) && got != nullptr) {
      const bool same = name == got;
      XFree(got);
      if (same) return w;
    }
  }
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, kids[i], name);
  if (kids) XFree(kids);
  return found;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Seconds from `t0` until the window named `name` shows a drawn pixel at (5, 700).
double first_frame(Display* d, const std::string& name, Clock::time_point t0, const Child& child) {
  const auto limit = t0 + 60s;
  while (Clock::now() < limit) {
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) die(name + " ended before its first frame");
    if (auto w = find_window(d, DefaultRootWindow(d), name)) {
      if (XImage* img = XGetImage(d, *w, 5, 700, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long pixel = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        if ((pixel & 0xFFFFFF) != 0) return std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  die("no first frame of " + name + " within a minute");
}

// Seconds from `t0` until the row at y = 24 of the window named `name` shows three colours or more.
double content_frame(Display* d, const std::string& name, Clock::time_point t0, const Child& child) {
  const auto limit = t0 + 60s;
  while (Clock::now() < limit) {
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) die(name + " ended before its first content");
    if (auto w = find_window(d, DefaultRootWindow(d), name)) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(d, *w, &attrs) && attrs.width > 0) {
        if (XImage* img = XGetImage(d, *w, 0, 24, unsigned(attrs.width), 1, AllPlanes, ZPixmap)) {
          std::vector<unsigned long> seen;
          for (int x = 0; x < attrs.width && seen.size() < 3; ++x) {
            const unsigned long pixel = XGetPixel(img, x, 0) & 0xFFFFFF;
            if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
          }
          XDestroyImage(img);
          if (seen.size() >= 3) return std::chrono::duration<double>(Clock::now() - t0).count();
        }
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  die("no content in " + name + " within a minute");
}

// CPU seconds (user and system, all threads) of a process so far.
double cpu_seconds(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) die("no /proc stat");
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::vector<std::string> f;
  while (rest >> field) f.push_back(field);
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (std::stod(f.at(11)) + std::stod(f.at(12))) / ticks;
}

// Resident memory in MiB (VmRSS), and the peak (VmHWM).
std::pair<double, double> rss_mib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  double rss = 0, hwm = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024;
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::atof(line.c_str() + 6) / 1024;
  }
  return {rss, hwm};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool wait_for_file(const fs::path& p, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    std::error_code ec;
    if (fs::file_size(p, ec) > 0 && !ec) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The program at `built`, or the one the environment variable `name` names (another build's, to
// set old and new binaries side by side).
std::string program(const char* name, const char* built) {
  const char* other = std::getenv(name);
  return other != nullptr && *other != '\0' ? other : built;
}

bool log_has(const fs::path& p, const std::string& needle) {
  std::ifstream in(p);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.find(needle) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("ZL_IN_XVFB") == nullptr) {
    // A network of our own: a launcher already running on the machine holds the fixed instance
    // port, and the programs measured here would hand their start over to it.
    if (!testsupport::private_network()) die("no private network namespace on this system");
    // A black root, so a window's pixels before its first frame read as black.
    setenv("ZL_IN_XVFB", "1", 1);
    std::vector<const char*> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -br", "dbus-run-session", "--",
                                     argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", const_cast<char* const*>(args.data()));
    die("xvfb-run could not be started");
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int idle_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

  char tmpl[] = "/tmp/bench_startup_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) die("mkdtemp failed");
  const fs::path work = tmpl;

  // The notification area: the fake watcher and notification server on this session bus.
  Child watcher = start({"/usr/bin/python3", ZL_FAKES, "watcher", "--log", (work / "watcher.jsonl").string(), "--ready",
                         (work / "watcher.ready").string()},
                        work / "fakes", work / "watcher.out");
  Child notifications = start({"/usr/bin/python3", ZL_FAKES, "notifications", "--ready", (work / "notify.ready").string()},
                              work / "fakes", work / "notify.out");
  if (!wait_for_file(work / "watcher.ready", 30s) || !wait_for_file(work / "notify.ready", 30s)) {
    die("the fake notification area did not start");
  }

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) die("no X display");
  XSetErrorHandler(ignore_errors);

  const std::string launcher_program = program("ZL_BENCH_LAUNCHER", ZL_LAUNCHER);
  const std::string demo_program = program("ZL_BENCH_GALLERY", ZL_GALLERY);
  std::vector<double> demo_s, launcher_s, demo_content_s, launcher_content_s;
  for (int i = 0; i < rounds; ++i) {
    for (bool launcher : {false, true}) {
      const fs::path home = work / fmt::format("{}-{}", launcher ? "launcher" : "demo", i);
      const auto t0 = Clock::now();
      Child c = launcher ? start({launcher_program}, home, home.string() + ".log")
                         : start({demo_program, "--demo"}, home, home.string() + ".log");
      const std::string name = launcher ? "Zelvanor Launcher" : "ImGui demo";
      (launcher ? launcher_s : demo_s).push_back(first_frame(d, name, t0, c));
      (launcher ? launcher_content_s : demo_content_s).push_back(content_frame(d, name, t0, c));
      stop(c);
    }
  }

  // Idle: the launcher hidden in the tray beside the shown demo window.
  const fs::path lhome = work / "launcher-idle";
  Child launcher = start({launcher_program, "--hidden"}, lhome, lhome.string() + ".log");
  Child demo = start({demo_program, "--demo"}, work / "demo-idle", work / "demo-idle.log");
  first_frame(d, "ImGui demo", Clock::now(), demo);
  const auto registered_by = Clock::now() + 60s;
  while (!log_has(work / "watcher.jsonl", "\"registered\"")) {
    if (Clock::now() > registered_by) die("the hidden launcher showed no tray icon");
    std::this_thread::sleep_for(50ms);
  }
  if (find_window(d, DefaultRootWindow(d), "Zelvanor Launcher")) die("the hidden launcher shows its window");
  std::this_thread::sleep_for(3s);  // start-up work (detection, probes) done
  const double l0 = cpu_seconds(launcher.pid), d0 = cpu_seconds(demo.pid);
  const auto w0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  const double l_cpu = cpu_seconds(launcher.pid) - l0, d_cpu = cpu_seconds(demo.pid) - d0;
  const auto [l_rss, l_hwm] = rss_mib(launcher.pid);
  const auto [d_rss, d_hwm] = rss_mib(demo.pid);
  stop(launcher);
  stop(demo);
  stop(watcher);
  stop(notifications);
  XCloseDisplay(d);
  std::error_code ec;
  fs::remove_all(work, ec);

  const double demo_first = median(demo_s), launcher_first = median(launcher_s);
  const double demo_content = median(demo_content_s), launcher_content = median(launcher_content_s);
  fmt::print("demo window: first_frame_ms={:.0f} content_ms={:.0f} idle_cpu_pct={:.3f} rss_mib={:.1f} peak_rss_mib={:.1f}\n",
             demo_first * 1000, demo_content * 1000, d_cpu / wall * 100, d_rss, d_hwm);
  fmt::print("launcher:    first_frame_ms={:.0f} content_ms={:.0f} idle_cpu_pct={:.3f} rss_mib={:.1f} peak_rss_mib={:.1f} (idle hidden in the tray)\n",
             launcher_first * 1000, launcher_content * 1000, l_cpu / wall * 100, l_rss, l_hwm);
  fmt::print("startup: ratio={:.2f} idle_cpu_pct={:.3f} rss_ratio={:.2f} rss_mib={:.1f} content_ratio={:.2f}\n",
             launcher_first / demo_first, l_cpu / wall * 100, l_rss / d_rss, l_rss, launcher_content / demo_content);
  return 0;
}
