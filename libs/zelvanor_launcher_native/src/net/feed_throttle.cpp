/*
 * Paces requests to the feed and backs off after failures. A caller asks wait for the seconds
 * left, calls started when it sends, then finished with the outcome, which sets the next allowed
 * time. Spacing comes from recent request times held in memory; the backoff time and the two
 * counters are also saved to a file, so load can restore them after a restart.
 */
#include "zelvanor_launcher_native/feed_throttle.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "zelvanor_launcher_core/json.hpp"
#include "base/log.hpp"
#include "stored_file.hpp"
#include "zelvanor_launcher_core/saturating.hpp"

namespace zelvanor_launcher_native::feed_throttle {

namespace json = zelvanor_launcher_core::json;
namespace log = base::log;
using zelvanor_launcher_core::saturating::add;
using zelvanor_launcher_core::saturating::increment;
using zelvanor_launcher_core::saturating::sub;

namespace {

constexpr std::string_view LOG_TARGET = "zelvanor_launcher_native::feed_throttle";
// Three numbers.
constexpr std::uint64_t MAX_FILE = 64u << 10;

// Start-up step after the newest request, by the number of failures.
std::int64_t startup_step(std::uint32_t failures) {
  // Gives 1, 2, 4, 8, 16, then 32 seconds from the fifth failure on.
  return std::int64_t{1} << std::min<std::uint32_t>(failures, 5);
}

// Doubles `base` per earlier outcome (at most 16 times) and caps the result.
std::int64_t doubled(std::int64_t base, std::uint32_t earlier, std::int64_t cap) {
  // Limiting the shift keeps it from overflowing however large the count grows. With base 120 and
  // cap 3600, three earlier outcomes give 960 and five give 3840, cut to 3600.
  return std::min(base << std::min<std::uint32_t>(earlier, 16), cap);
}

// factor × seconds, rounded half away from zero, saturated to 64 bits; not-a-number gives 0.
std::int64_t scaled(double factor, std::int64_t seconds) {
  return zelvanor_launcher_core::saturating::from_real(factor * static_cast<double>(seconds));
}

// A retry-after compared as an unsigned number: negative ones count as too large.
bool honourable(std::int64_t retry_after) {
  return static_cast<std::uint64_t>(retry_after) <= static_cast<std::uint64_t>(LARGEST_RETRY_AFTER);
}

// Negative numbers, fractions and values above 4294967295 give nothing, so a counter is never
// truncated.
std::optional<std::uint32_t> read_u32(const json::Value& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  const auto u = v.get<std::uint64_t>();
  if (u > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(u);
}

}  // namespace

std::string saved_text(const Saved& saved) {
  return fmt::format(R"({{"not_before":{},"failures":{},"throttles":{}}})", saved.not_before, saved.failures,
                     saved.throttles);
}

// Missing keys keep their defaults and unknown keys are ignored, but one bad value rejects the
// whole text, so half-read state is never used.
std::optional<Saved> read_saved(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  Saved saved;
  for (const auto& [key, value] : doc->items()) {
    if (key == "not_before") {
      auto v = json::as_i64(value);
      if (!v) return std::nullopt;
      saved.not_before = *v;
    } else if (key == "failures" || key == "throttles") {
      auto v = read_u32(value);
      if (!v) return std::nullopt;
      (key == "failures" ? saved.failures : saved.throttles) = *v;
    }
  }
  return saved;
}

FeedThrottle::FeedThrottle(std::optional<std::filesystem::path> path, Saved saved)
    : path_(std::move(path)), not_before_(saved.not_before), failures_(saved.failures), throttles_(saved.throttles) {}

FeedThrottle FeedThrottle::load(const std::filesystem::path& path, std::int64_t now) {
  Saved saved;
  if (auto text = stored_file::read(path, MAX_FILE, LOG_TARGET)) {
    if (auto read = read_saved(*text)) saved = *read;
  }
  // A time too far ahead, for instance after the clock was set back, would block requests for
  // long, so it is dropped. The counters are kept.
  if (saved.not_before < 0 || saved.not_before > add(now, LARGEST_STORED_AHEAD)) saved.not_before = 0;
  return FeedThrottle(path, saved);
}

// Seconds until the next request may go, 0 when it may go now. While starting up with 2 failures,
// a request at 100 sets a step of 4, so at 101 the wait is 3 unless not_before_ is later.
std::int64_t FeedThrottle::wait(std::int64_t now) const {
  std::optional<std::int64_t> newest;
  for (std::int64_t t : recent_) {
    // Later entries overwrite earlier ones, so this relies on recent_ being in the order the
    // requests were sent.
    if (sub(now, t) < WINDOW_SECONDS) newest = t;
  }
  if (!newest) return std::max<std::int64_t>(sub(not_before_, now), 0);
  const std::int64_t step = settled_ ? WINDOW_SECONDS : startup_step(failures_);
  const std::int64_t until = std::max(not_before_, add(*newest, step));
  return std::max<std::int64_t>(sub(until, now), 0);
}

// Call it once per request sent. Old times are trimmed, but the newest always stays; enough
// requests end the start-up phase even without a success.
void FeedThrottle::started(std::int64_t now) {
  recent_.push_back(now);
  while (recent_.size() > 1 && sub(now, recent_.front()) >= WINDOW_SECONDS) recent_.pop_front();
  if (!settled_) {
    sent_ = increment(sent_);
    if (sent_ >= STARTUP_REQUESTS) settled_ = true;
  }
}

// Failures and throttles are counted apart: a failure clears the throttle count, a throttle leaves
// the failure count, and a success clears both.
void FeedThrottle::finished(const FeedOutcome& outcome, std::int64_t now, double jitter) {
  const Saved before{not_before_, failures_, throttles_};
  if (outcome.is<FeedOutcome::Succeeded>()) {
    settled_ = true;
    not_before_ = 0;
    failures_ = 0;
    throttles_ = 0;
  } else if (const auto* failed = outcome.get_if<FeedOutcome::Failed>()) {
    failures_ = increment(failures_);
    throttles_ = 0;
    // While starting up the steps of `wait` pace the retries.
    const std::int64_t base = settled_ ? doubled(120, failures_ - 1, 3600) : 0;
    // Spreads the delay by about 20% either way: a third failure has base 480, so jitter 0 gives
    // 384 and 0.5 gives 480.
    const std::int64_t delay = scaled(jitter * 0.4 + -0.2 + 1.0, base);
    const std::int64_t honoured =
        failed->retry_after && honourable(*failed->retry_after) ? *failed->retry_after : 0;
    // The server's retry-after is a lower bound and gets no jitter; during start-up it is the sole
    // delay set here.
    not_before_ = add(now, std::max({delay, honoured, std::int64_t{0}}));
  } else if (const auto* throttled = outcome.get_if<FeedOutcome::Throttled>()) {
    throttles_ = increment(throttles_);
    const std::int64_t base = doubled(900, throttles_ - 1, 21600);
    const auto& retry = throttled->retry_after;
    const std::int64_t chosen = retry && *retry > base && honourable(*retry) ? *retry : base;
    // Jitter can only lengthen this delay, so it never undercuts the chosen time. On a second
    // throttle the base is 1800; a retry-after of 3600 wins, and jitter 0.5 makes it 4500.
    const std::int64_t delay = scaled(jitter * 0.5 + 1.0, chosen);
    not_before_ = add(now, std::max<std::int64_t>(delay, 0));
    settled_ = true;
  }
  const Saved after{not_before_, failures_, throttles_};
  // Skips the write when nothing saved has changed, as with repeated successes.
  if (after == before || !path_) return;
  // A failed save is just logged; the backoff in memory still holds for this run.
  if (auto written = stored_file::write(*path_, saved_text(after)); !written) {
    log::warn(LOG_TARGET, "couldn't save the Zelvanor API backoff: {}", written.error());
  }
}

double jitter() {
  // One generator per thread, seeded on first use, so no lock is needed.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
  // always below 1.
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace zelvanor_launcher_native::feed_throttle
