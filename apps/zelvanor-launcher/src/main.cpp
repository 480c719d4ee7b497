// The program's entry: logging first, then the rest of the start-up and the loops in `entry::run`.
// An exception that reaches this far is reported like any internal error; returning (not
// exiting) lets everything the run started be taken down in order.
#include <string>
#include <vector>

#include "entry/entry.hpp"
#include "logging/logging.hpp"

int main(int argc, char** argv) {
  namespace logging = zelvanor_launcher::logging;
  logging::Logs logs = logging::start();
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return zelvanor_launcher::entry::run(std::move(logs), args);
  } catch (...) {
    logging::report_internal_error(logging::describe_current_exception());
    return 1;
  }
}
