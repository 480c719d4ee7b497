#pragma once
// Pacing of the requests to the maker's release feed, with the part of its state that must
// survive a restart kept in "feed-throttle.json".
//
// The throttle has no lock of its own: its owner keeps it behind a mutex and releases that mutex
// while a request runs or the caller sleeps.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include "zelvanor_launcher_core/clock.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"

namespace zelvanor_launcher_native {

// The current time in whole Unix seconds, rounded down; 0 before 1970. Reads the program clock.
inline std::int64_t now() { return zelvanor_launcher_core::clock::Clock::unix_seconds(); }

}  // namespace zelvanor_launcher_native

namespace zelvanor_launcher_native::feed_throttle {

// The result of one feed request as its caller reports it. `retry_after` is the server's
// retry-after as read by the client; a negative one counts as too large and is ignored.
namespace feed_outcome {

struct Succeeded {
  bool operator==(const Succeeded&) const = default;
};
struct Failed {
  std::optional<std::int64_t> retry_after;
  bool operator==(const Failed&) const = default;
};
struct Throttled {
  std::optional<std::int64_t> retry_after;
  bool operator==(const Throttled&) const = default;
};

}  // namespace feed_outcome

struct FeedOutcome
    : zelvanor_launcher_core::TaggedUnion<feed_outcome::Succeeded, feed_outcome::Failed, feed_outcome::Throttled> {
  using TaggedUnion::TaggedUnion;
  using Succeeded = feed_outcome::Succeeded;
  using Failed = feed_outcome::Failed;
  using Throttled = feed_outcome::Throttled;
};

// The persisted values.
struct Saved {
  std::int64_t not_before = 0;
  std::uint32_t failures = 0;
  std::uint32_t throttles = 0;
  bool operator==(const Saved&) const = default;
};

// Compact text of the state file: {"not_before":N,"failures":N,"throttles":N}.
std::string saved_text(const Saved& saved);
// Reads the state file's text strictly: a syntax error, a repeated key, a wrong type, a value out
// of its range or trailing text gives none. Missing keys are 0; other keys are ignored.
std::optional<Saved> read_saved(std::string_view text);

class FeedThrottle {
 public:
  // In memory only: starts from zero and never writes a file.
  FeedThrottle() = default;
  // Starts from `saved`, writing changes to `path` when one is given.
  FeedThrottle(std::optional<std::filesystem::path> path, Saved saved);

  // Reads the state file; an unreadable or malformed one gives the all-zero state. A stored
  // `not_before` that is negative or more than 36 hours past `now` is dropped.
  static FeedThrottle load(const std::filesystem::path& path, std::int64_t now);

  // Whole seconds to wait before the next request may go out; 0 means send now.
  std::int64_t wait(std::int64_t now) const;
  // Records a request sent at `now`.
  void started(std::int64_t now);
  // Records a request's outcome, sets the next `not_before` and saves the file when a persisted
  // value changed. `jitter` is a fraction in [0, 1) from `jitter()`; unused for a success.
  void finished(const FeedOutcome& outcome, std::int64_t now, double jitter);

  std::int64_t not_before() const { return not_before_; }
  std::uint32_t failures() const { return failures_; }
  std::uint32_t throttles() const { return throttles_; }
  std::uint32_t sent() const { return sent_; }
  bool settled() const { return settled_; }
  const std::deque<std::int64_t>& recent() const { return recent_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::deque<std::int64_t> recent_;
  std::optional<std::filesystem::path> path_;
  std::int64_t not_before_ = 0;
  std::uint32_t failures_ = 0;
  std::uint32_t throttles_ = 0;
  std::uint32_t sent_ = 0;
  bool settled_ = false;
};

// A pseudo-random fraction in [0, 1) from a per-thread generator seeded from the system.
double jitter();

// Limits, exposed for the callers' messages and tests.
inline constexpr std::int64_t WINDOW_SECONDS = 60;
inline constexpr std::uint32_t STARTUP_REQUESTS = 10;
inline constexpr std::int64_t LARGEST_RETRY_AFTER = 86400;
inline constexpr std::int64_t LARGEST_STORED_AHEAD = 129600;

}  // namespace zelvanor_launcher_native::feed_throttle
