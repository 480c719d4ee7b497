#pragma once
// One side of a window benchmark: a program run in a process of its own on SDL's offscreen video
// driver, its standard output kept and its peak memory and page faults read from the kernel's
// account of it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Child {
  std::string out;
  double peak_rss_mib = 0;
  double minor_faults = 0;
};

// Ends the benchmark when the program fails: a figure from a broken run would mislead.
inline Child run_offscreen(const std::vector<std::string>& args) {
  char out_path[] = "/tmp/bench_child_XXXXXX";
  const int out = mkstemp(out_path);
  if (out < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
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
    std::fprintf(stderr, "%s failed (status %d): %s\n", args[0].c_str(), status, text.str().c_str());
    std::exit(1);
  }
  return {text.str(), double(usage.ru_maxrss) / 1024.0, double(usage.ru_minflt)};  // kilobytes on Linux
}

// The number after "NAME=" in what the child printed.
inline double field(const Child& c, std::string_view name) {
  const auto at = c.out.find(std::string(name) + "=");
  if (at == std::string::npos) {
    std::fprintf(stderr, "no %s in: %s\n", std::string(name).c_str(), c.out.c_str());
    std::exit(1);
  }
  return std::atof(c.out.c_str() + at + name.size() + 1);
}

}  // namespace bench
