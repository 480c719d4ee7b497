// A stand-in suite app for the Windows program's flows under Wine: started, it appends a line
// "VERSION started" to the file that ZL_MARKER_FILE names. It then exits, or, when
// ZL_MARKER_STAY names a file, keeps running (its executable open, as a running program's is)
// until that file exists, for at most ten minutes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#ifndef MARKER_VERSION
#error "MARKER_VERSION names the release"
#endif

int main() {
  const char* path = std::getenv("ZL_MARKER_FILE");
  if (!path || !*path) return 2;
  // Binary: the line ends in "\n" alone, as the flows read it.
  std::FILE* f = std::fopen(path, "ab");
  if (!f) return 1;
  std::fprintf(f, "%s started\n", MARKER_VERSION);
  if (std::fclose(f) != 0) return 1;
  const char* stay = std::getenv("ZL_MARKER_STAY");
  if (!stay || !*stay) return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::error_code ec;
  while (!std::filesystem::exists(stay, ec) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
