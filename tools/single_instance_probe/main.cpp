// Test helper: claims the single-instance port with the given values and reports, one line each
// on standard output: "holding", "exit" or "standalone"; then, while holding, "request show",
// "request handover" and "woken"; warnings as "warn <message>".
//
//   single_instance_probe --port N [--folder DIR] [--version V] [--port-wait-ms N]
//                         [--line-ms N] [--life-ms N] [--keep-port] [--max-files N]
//
// A holder quits on a hand-over request unless --keep-port is given, and after --life-ms at most.
// --max-files lowers the process's limit of open files, as a flood of connections would use it up
// (where the system has such a limit).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "zelvanor_launcher_native/single_instance.hpp"
#include "base/log.hpp"
#include "probe_system.hpp"

namespace si = zelvanor_launcher_native::single_instance;
namespace zlog = base::log;

namespace {

std::mutex out_mutex;

void say(std::string_view line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  si::Settings settings;
  settings.port = 0;
  long life_ms = 20000;
  bool keep_port = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "missing value after %s\n", argv[i]);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      settings.port = static_cast<std::uint16_t>(std::stoul(value()));
    } else if (arg == "--folder") {
      value();
      settings.folder = path_argument(i, argv);
    } else if (arg == "--version") {
      settings.version_text = value();
    } else if (arg == "--port-wait-ms") {
      settings.waits.port = std::chrono::milliseconds(std::stol(value()));
    } else if (arg == "--line-ms") {
      settings.waits.line = std::chrono::milliseconds(std::stol(value()));
    } else if (arg == "--life-ms") {
      life_ms = std::stol(value());
    } else if (arg == "--keep-port") {
      keep_port = true;
    } else if (arg == "--max-files") {
      if (!lower_open_file_limit(std::stoul(value()))) {
        std::fprintf(stderr, "can't lower the open-file limit\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (settings.port == 0) {
    std::fprintf(stderr, "--port is required\n");
    return 2;
  }

  zlog::set_filter([](zlog::Level level, std::string_view) { return level <= zlog::Level::Warn; });
  zlog::set_sink([](const zlog::Record& r) { say("warn " + r.message); });

  auto wake = std::make_shared<si::WakeSlot>();
  auto receiver = si::claim(settings, wake);
  if (!receiver) {
    say("exit");
    return 0;
  }
  if (!receiver->connected()) {
    say("standalone");
    return 0;
  }
  // Filled after the claim, as the shell does.
  wake->set([] { say("woken"); });
  say("holding");

  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(life_ms);
  while (std::chrono::steady_clock::now() < until) {
    auto request = receiver->receive_for(std::chrono::milliseconds(50));
    if (!request) continue;
    if (*request == si::Request::Show) {
      say("request show");
    } else {
      say("request handover");
      if (!keep_port) return 0;
    }
  }
  return 0;
}
