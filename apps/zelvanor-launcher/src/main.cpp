// The program's entry: logging first, then the rest of the start-up and the loops in `entry::run`.
// An exception that reaches this far is reported like any internal error; returning (not
// exiting) lets everything the run started be taken down in order.
#include <string>
#include <vector>

#include "entry/entry.hpp"
#include "entry/entry_system.hpp"
#include "logging/logging.hpp"

int main(int argc, char** argv) {
  namespace logging = zelvanor_launcher::logging;
  logging::Logs logs = logging::start();
  try {
    return zelvanor_launcher::entry::run(std::move(logs), zelvanor_launcher::entry::system::arguments(argc, argv));
  } catch (...) {
    logging::report_internal_error(logging::describe_current_exception());
    return 1;
  }
}
