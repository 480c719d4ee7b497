// The update check: one at a time, spaced out unless forced; obtains the maker's feed from the
// built-in mirror, or from the maker's API under the feed back-off, then resolves every entry.
#include <chrono>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "backend/shared.hpp"

namespace zelvanor_launcher_native::backend {

namespace fs = std::filesystem;
namespace log = base::log;
using feed_throttle::FeedOutcome;

namespace {

constexpr std::int64_t LONGEST_SLEEP = 10;  // seconds; a longer back-off ends the feed step
// Used when nothing is known yet: no app list fully answered and no saved feed. Such a check makes
// one request and moves on, while KNOWN_REQUESTS lets later checks retry.
constexpr std::uint32_t FRESH_REQUESTS = 1;
constexpr std::uint32_t KNOWN_REQUESTS = 3;
constexpr std::int64_t SHORT_ASK_INTERVAL = 300;
constexpr std::int64_t LONG_ASK_INTERVAL = 3600;
constexpr std::uint32_t TRUSTED_FAILURES = 3;  // an all-answered check trusts its copy below this
constexpr std::int64_t TRUSTED_AGE = 3600;     // or while the feed answered this recently

// What the worker starts with; fixed when the check starts.
struct CheckContext {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<source::ReleaseSource> source;
  http::Http http;
  paths::Paths paths;
  Platform platform;
  BackendOptions options;
  bool force = false;
  std::optional<std::string> mirror;
  std::string api_url;
  Clock clock;
  // Marks the one running check. It is optional because finish() clears it, and the worker's catch
  // block reads that to tell whether the closing steps got as far as giving it up.
  std::optional<BusyGuard> guard;
};

// How the feed step ended.
struct FeedStep {
  // The defaults describe a step that learned nothing: no feed, no trust and the short interval.
  // from_api() returns exactly this for pre-releases.
  std::optional<Feed> feed;
  bool trusted = false;
  std::int64_t ask_interval = SHORT_ASK_INTERVAL;
};

// The loopback URL that replaces the feed's address, when the environment names one.
std::optional<std::string> feed_url_override() {
  const char* raw = std::getenv(std::string(FEED_URL_VARIABLE).c_str());
  if (raw == nullptr) return std::nullopt;
  std::string url(raw);
  // Text that isn't valid UTF-8 or doesn't point to this machine counts as if the variable were
  // unset, so the normal address is used.
  if (!base::utf8::valid(url) || !http::is_loopback(url)) return std::nullopt;
  return url;
}

// Needs ctx.mirror to be set, even when the environment override is in use, because the argument
// of value_or is evaluated first. The step is trusted with the long interval also when the mirror
// fails; it then just carries no feed, and the maker's API is not tried instead.
FeedStep from_mirror(const CheckContext& ctx) {
  const std::string url = feed_url_override().value_or(*ctx.mirror + "release_info.json");
  FeedStep step{std::nullopt, true, LONG_ASK_INTERVAL};
  auto answer = ctx.http.get_feed(url);
  if (!answer) {
    log::warn(LOG_TARGET, "local mirror unavailable: {} (is the development tools' local mirror server running?)",
              answer.error().message);
    return step;
  }
  auto feed = Feed::parse(*answer);
  if (!feed) {
    log::warn(LOG_TARGET, "the local mirror's feed at {} is unreadable", url);
    return step;
  }
  // The mirror goes into the feed only after a successful parse, also when the override supplied
  // the feed itself.
  step.feed = std::move(*feed).with_mirror(*ctx.mirror);
  return step;
}

// Answered means a readable feed arrived. GaveUp means at least one request of this check failed.
// Held means the back-off let no request out at all, which is why from_api() leaves the failure
// count alone for it.
enum class Fetch { Answered, GaveUp, Held };

// The requests to the maker's API that the back-off allows, at most `allowed`.
Fetch fetch_feed(const CheckContext& ctx, std::uint32_t allowed, std::optional<Feed>& out) {
  Shared& shared = *ctx.shared;
  const std::string url = feed_url_override().value_or(ctx.api_url);
  std::uint32_t made = 0;
  bool failed = false;
  for (;;) {
    // Each round asks the throttle first, so retries obey the back-off that the previous failure
    // just set. A wait of 10 s is slept through; a wait of 11 s ends the step.
    const std::int64_t w = shared.feed_throttle.with([&](auto& t) { return t.wait(ctx.clock.unix_now()); });
    if (w > LONGEST_SLEEP) {
      if (failed) return Fetch::GaveUp;
      log::info(LOG_TARGET, "holding off the Zelvanor API for {} s", w);
      return Fetch::Held;
    }
    if (w > 0) ctx.clock.sleep(std::chrono::seconds(w));
    // The sleep runs without the lock, so the throttle may have changed meanwhile. Testing the
    // wait again and recording the start under one lock keeps two callers from both going ahead.
    const bool may_go = shared.feed_throttle.with([&](auto& t) {
      const std::int64_t now = ctx.clock.unix_now();
      if (t.wait(now) != 0) return false;
      t.started(now);
      return true;
    });
    if (!may_go) return failed ? Fetch::GaveUp : Fetch::Held;

    auto answer = ctx.http.get_feed(url);
    ++made;
    std::optional<FeedOutcome> outcome;
    bool stop = false;
    if (answer) {
      if (auto feed = Feed::parse(*answer)) {
        // Saved only after it parsed, so an unreadable answer can't replace the last good copy. A
        // failed save is just logged, since the feed in memory still serves this check.
        if (auto saved = base::files::write_atomic(ctx.paths.cache / "feed.json", *answer); !saved)
          log::warn(LOG_TARGET, "couldn't save the release feed: {}", saved.error());
        shared.feed_throttle.with(
            [&](auto& t) { t.finished(FeedOutcome::Succeeded{}, ctx.clock.unix_now(), 0.0); });
        out = std::move(*feed);
        return Fetch::Answered;
      }
      log::warn(LOG_TARGET, "the release feed answered with something unreadable (try {})", made);
      // An unreadable answer counts as a failure like an unreachable server, but with no retry
      // time to pass on.
      outcome = FeedOutcome::Failed{std::nullopt};
    } else if (!answer.error().throttled) {
      log::info(LOG_TARGET, "release feed unavailable (try {}): {}", made, answer.error().message);
      outcome = FeedOutcome::Failed{answer.error().retry_after};
    } else {
      log::warn(LOG_TARGET, "the Zelvanor API asked us to slow down (HTTP 429); holding off");
      outcome = FeedOutcome::Throttled{answer.error().retry_after};
      // Being asked to slow down ends the step at once, even if tries remain. Other failures loop
      // until the limit.
      stop = true;
    }
    const double jitter = feed_throttle::jitter();
    shared.feed_throttle.with([&](auto& t) { t.finished(*outcome, ctx.clock.unix_now(), jitter); });
    failed = true;
    // With three allowed, the first two failures go round again, provided the new wait is at most
    // LONGEST_SLEEP, and the third gives up.
    if (stop || made >= allowed) return Fetch::GaveUp;
  }
}

FeedStep from_api(const CheckContext& ctx) {
  Shared& shared = *ctx.shared;
  if (ctx.options.prereleases) return FeedStep{};  // pre-releases come from GitHub alone

  std::optional<Feed> saved = load_feed(ctx.paths.cache);
  const bool all_answered = shared.all_answered.load();
  // The condition covers both parts: three tries if every app has been answered or a feed is
  // saved, one try only if neither holds.
  const std::uint32_t allowed = all_answered || saved ? KNOWN_REQUESTS : FRESH_REQUESTS;

  std::optional<Feed> fresh;
  const Fetch fetch = fetch_feed(ctx, allowed, fresh);

  FeedStep step;
  const std::int64_t now = ctx.clock.unix_now();
  // The count and the answer time are changed and read under the count's lock, so the trust
  // decision below sees a matching pair.
  const auto [failures, answered_at] = shared.feed_failures.with([&](std::uint32_t& count) {
    switch (fetch) {
      case Fetch::Answered:
        count = 0;
        shared.feed_answered_at.set(now);
        step.trusted = true;
        break;
      case Fetch::GaveUp:
        // Stops at the maximum instead of wrapping to 0, which would read as no failures at all.
        if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
        break;
      case Fetch::Held:
        // No request was made, so the saved feed is as good as the last result: it is trusted only
        // if no failure has been counted since the last answer.
        step.trusted = saved.has_value() && count == 0;
        break;
    }
    return std::pair{count, shared.feed_answered_at.copy()};
  });
  step.ask_interval = all_answered ? LONG_ASK_INTERVAL : SHORT_ASK_INTERVAL;
  // Once every app has been answered, a failed fetch doesn't cost the trust at once. Two failures
  // in a row still pass; at three, an answer 3599 s old passes and one 3600 s old doesn't.
  if (all_answered && !step.trusted)
    step.trusted = failures < TRUSTED_FAILURES || (answered_at && now - *answered_at < TRUSTED_AGE);
  // The saved feed is used even when it isn't trusted; step.trusted tells the sweep which case it
  // has.
  step.feed = fresh ? std::move(fresh) : std::move(saved);
  return step;
}

// The closing steps; also run when the worker fails half-way, so that every started check ends
// with its event.
void finish(CheckContext& ctx, const std::vector<AnswerKind>& kinds) {
  const AnswerKind summary = summarise(kinds);
  const std::int64_t now = ctx.clock.unix_now();
  // Set at the end of the check, so the spacing tested in NativeBackend::check() runs from the
  // finish and not from the start.
  ctx.shared->last_check.set(now);
  std::optional<std::int64_t> hold;
  if (summary == AnswerKind::Web || summary == AnswerKind::Held) hold = ctx.source->rate_limited_until();
  // Given up before the event goes out, so that a listener that asks for a new forced check on
  // CheckFinished isn't turned away as busy.
  ctx.guard.reset();
  ctx.shared->emit(Event::CheckFinished{now, hold, summary});
}

void run_check(CheckContext& ctx) {
  Shared& shared = *ctx.shared;
  shared.emit(Event::CheckStarted{});
  FeedStep step = ctx.mirror ? from_mirror(ctx) : from_api(ctx);
  // Must come before the sweep input is built, because that moves the feed out of the step.
  if (step.feed) shared.emit(Event::Notices{step.feed->announcements, step.feed->alerts});

  SweepInput input{ctx.options, ctx.mirror,          std::move(step.feed), ctx.clock.unix_now(),
                   ctx.source,  step.ask_interval,   step.trusted,         ctx.force,
                   ctx.paths};
  const std::vector<AnswerKind> kinds = sweep(shared, input);
  ctx.source->save();

  const bool all = shared.answered.with([](const auto& ids) {
    for (const TovikApp& app : TovikApp::all())
      if (!ids.contains(app.id)) return false;
    return true;
  });
  // Only ever set here, never cleared. It takes effect from the next check, which then gets more
  // feed tries and the long interval.
  if (all) shared.all_answered.store(true);

  // Kept downloads follow the options of this moment.
  const BackendOptions now_options = shared.options.copy();
  for (const TovikApp& app : TovikApp::all()) report_partial(app, shared, ctx.paths.cache, ctx.platform, now_options);
  finish(ctx, kinds);
}

}  // namespace

// Returns a base that a file name can be appended to directly, so a missing final slash is added.
// Empty text means no mirror and is not logged. A '?' or '#' is refused because the appended name
// would land in the query or fragment.
std::optional<std::string> usable_mirror(std::string_view builtin) {
  const std::string trimmed(base::ascii::trim(builtin));
  if (trimmed.empty()) return std::nullopt;
  if (!trimmed.starts_with("https://") || trimmed.find_first_of("#?\\") != std::string::npos) {
    log::warn(LOG_TARGET, "ignoring the built-in mirror {}: it must be an https:// base URL", trimmed);
    return std::nullopt;
  }
  return trimmed.ends_with('/') ? trimmed : trimmed + '/';
}

void NativeBackend::check(bool force) {
  // Without a secure connection each app gets its own failed answer, and neither CheckStarted nor
  // CheckFinished is sent.
  if (!http_ || !source_) {
    for (const TovikApp& app : TovikApp::all())
      shared_->emit(Event::Latest{std::string(app.id), LatestRelease::Failed{std::string(CHECK_WITHOUT_HTTPS)},
                                  AnswerSource::GitHub});
    return;
  }
  const std::int64_t now = clock_.unix_now();
  // The very first check and forced ones pass; otherwise CHECK_SPACING seconds must have gone by
  // since the last one finished.
  const bool too_soon = shared_->last_check.with(
      [&](const auto& last) { return !force && last && now - *last < CHECK_SPACING; });
  if (too_soon) return;
  auto guard = BusyGuard::claim(shared_, Worker::Check);
  if (!guard) return;  // a check is running; this request is not queued

  // Options, paths and mirror are copied now, so a Configure during the check doesn't change what
  // it is sweeping. The guard moves in too and lives as long as the context.
  auto ctx = std::make_shared<CheckContext>(CheckContext{
      shared_, source_, http_->clone(), paths_, platform_, options(), force, usable_mirror(builtin_mirror_),
      api_host_ + std::string(zelvanor_launcher_core::addresses::RELEASE_FEED_PATH), clock_, std::move(*guard)});

  start_worker(shared_, "update-check", [ctx] {
    try {
      run_check(*ctx);
    } catch (...) {
      // A guard still held means finish() didn't reach its event, so the closing steps run now. If
      // it is gone, running them again could send a second CheckFinished.
      if (ctx->guard) finish(*ctx, {AnswerKind::Held});
      throw;
    }
  });
}

}  // namespace zelvanor_launcher_native::backend
