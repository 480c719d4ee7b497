/*
 * Routes log records to one process-wide sink and answers, through one process-wide filter,
 * whether a level and target are wanted. Both live in a single state behind a shared mutex:
 * writers and filter queries share it, replacing either takes it alone. With no sink or filter
 * set, built-in defaults serve. A Capture swaps in its own pair while it lives, collecting records
 * for inspection, and its destructor puts the former pair back.
 */
#include "base/log.hpp"

#include <cstdio>
#include <memory>
#include <shared_mutex>

namespace base::log {
namespace {

struct State {
  std::shared_mutex mutex;
  Sink sink;
  Filter filter;
};

State& state() {
  static State s;  // never destroyed before last use: function-local static
  return s;
}

void default_sink(const Record& r) {
  std::fprintf(stderr, "%.*s %s: %s\n", static_cast<int>(level_name(r.level).size()), level_name(r.level).data(),
               r.target.c_str(), r.message.c_str());
}

// Compares by the declared order of Level, so reordering the enumerators changes what passes by
// default.
bool default_filter(Level level, std::string_view) { return level <= Level::Warn; }

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

void set_sink(Sink sink) {
  std::unique_lock lock(state().mutex);
  state().sink = std::move(sink);
}

void set_filter(Filter filter) {
  std::unique_lock lock(state().mutex);
  state().filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  std::shared_lock lock(state().mutex);
  return state().filter ? state().filter(level, target) : default_filter(level, target);
}

// The filter isn't consulted here. The sink runs with the shared lock held, so it must not call
// set_sink or set_filter.
void write(Level level, std::string_view target, std::string message) {
  Record record{level, std::string(target), std::move(message)};
  std::shared_lock lock(state().mutex);
  if (state().sink) {
    state().sink(record);
  } else {
    default_sink(record);
  }
}

namespace {
struct Saved {
  Sink sink;
  Filter filter;
};
// One slot serves the whole process, so Captures must not overlap.
Saved& saved() {
  static Saved s;
  return s;
}
}  // namespace

Capture::Capture() {
  std::unique_lock lock(state().mutex);
  saved() = {state().sink, state().filter};
  state().sink = [this](const Record& r) {
    // Writers hold the state's lock only shared, so several can arrive here at once.
    std::lock_guard g(mutex_);
    records_.push_back(r);
  };
  state().filter = [](Level, std::string_view) { return true; };
}

Capture::~Capture() {
  // Waits for writes in progress, so no sink call still uses this object afterwards.
  std::unique_lock lock(state().mutex);
  state().sink = std::move(saved().sink);
  state().filter = std::move(saved().filter);
}

std::vector<Record> Capture::records() const {
  std::lock_guard g(mutex_);
  return records_;
}

std::vector<std::string> Capture::messages(Level level, std::string_view target) const {
  std::lock_guard g(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) {
    if (r.level == level && (target.empty() || r.target == target)) out.push_back(r.message);
  }
  return out;
}

bool Capture::contains(Level level, std::string_view needle) const {
  std::lock_guard g(mutex_);
  for (const auto& r : records_) {
    if (r.level == level && r.message.find(needle) != std::string::npos) return true;
  }
  return false;
}

void Capture::clear() {
  std::lock_guard g(mutex_);
  records_.clear();
}

}  // namespace base::log
