// The program's entry: logging first, then the update-helper mode, then the arguments.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_update/helper.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "zelvanor_launcher_core/log.hpp"
#include "zelvanor_launcher_native/self_update.hpp"

namespace {

namespace log = zelvanor_launcher_core::log;
namespace build_info = zelvanor_launcher_core::build_info;
constexpr std::string_view LOG_TARGET = "zelvanor_launcher";

// "warn,zelvanor_launcher=info": warnings everywhere, information from the program itself.
void start_logging() {
  log::set_sink({});
  log::set_filter([](log::Level level, std::string_view target) {
    const bool own = target == LOG_TARGET || target.starts_with("zelvanor_launcher::");
    return level <= (own ? log::Level::Info : log::Level::Warn);
  });
}

// An exception nobody caught is logged before the process ends.
void install_panic_hook() {
  std::set_terminate([] {
    std::string what = "unknown failure";
    if (auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
    }
    log::error(LOG_TARGET, "the program stopped: {}", what);
    std::abort();
  });
}

}  // namespace

int main(int argc, char** argv) {
  start_logging();
  install_panic_hook();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  if (auto helper = tovik_update::self_update::finish(zelvanor_launcher_native::self_update::LAUNCHER_APP, args)) {
    return *helper ? 0 : 1;
  }
  for (const std::string& arg : args) {
    if (arg == "-V" || arg == "--version") {
      std::printf("%s %s\n", std::string(build_info::PROGRAM_ID).c_str(), std::string(build_info::VERSION).c_str());
      return 0;
    }
  }
  return 0;
}
