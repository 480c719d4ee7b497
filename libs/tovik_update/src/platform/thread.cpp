/*
 * Runs a body on a named thread and keeps the body's exceptions from leaving the thread function,
 * where they would call std::terminate: run_guarded logs the failure, then hands its text to the
 * optional callback.
 */
#include "tovik_update/thread.hpp"

#include <exception>
#include <utility>

#include "base/log.hpp"

namespace tovik_update::thread {

namespace log = base::log;
constexpr std::string_view LOG_TARGET = "tovik_update::thread";

void run_guarded(const std::string& name, const Body& body, const OnFailure& on_failure) {
  std::string what;
  try {
    body();
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  log::error(LOG_TARGET, "thread {} failed: {}", name, what);
  if (!on_failure) return;
  // The callback runs on the same thread as the failed body, so what it throws is caught here too.
  try {
    on_failure(what);
  } catch (...) {
    log::error(LOG_TARGET, "thread {} failed while reporting its failure", name);
  }
}

std::thread start(std::string name, Body body, OnFailure on_failure) {
  return std::thread([name = std::move(name), body = std::move(body), on_failure = std::move(on_failure)] {
    set_current_name(name);
    run_guarded(name, body, on_failure);
  });
}

void start_detached(std::string name, Body body, OnFailure on_failure) {
  start(std::move(name), std::move(body), std::move(on_failure)).detach();
}

}  // namespace tovik_update::thread
