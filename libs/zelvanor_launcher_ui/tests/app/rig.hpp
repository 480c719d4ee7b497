#pragma once
// The interface state on the shared fake backend and host, driven without a window (ticks) or
// with a headless one (the frames of the shared driver), plus the releases and events the tests
// feed it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/fake_backend.hpp"
#include "testsupport/fake_host.hpp"
#include "testsupport/frames.hpp"
#include "tovik_window/context.hpp"
#include "views/regions.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"
#include "zelvanor_launcher_ui/testing.hpp"

namespace app_test {

namespace core = zelvanor_launcher_core;
namespace protocol = zelvanor_launcher_core::protocol;
namespace app = zelvanor_launcher_ui::app;
namespace views = zelvanor_launcher_ui::views;
namespace settings = zelvanor_launcher_ui::settings;
using protocol::Command;
using protocol::Event;
using protocol::JobPhase;
using protocol::LatestRelease;

inline core::release::Release release(const std::string& version, std::optional<std::int64_t> published = std::nullopt) {
  core::release::Release r;
  r.tag = "v" + version;
  r.version = core::version::parse(version);
  r.published_at = published;
  return r;
}

inline core::status::Installed installed(const std::string& version) {
  core::status::Installed i;
  i.location = "C:\\Apps\\x";
  i.version = core::version::parse(version);
  return i;
}

inline Event latest(const std::string& app, const std::string& version) {
  return Event::Latest{app, LatestRelease::Found{release(version)}, protocol::AnswerSource::GitHub};
}

inline Event finished(const std::string& app, std::string outcome, bool ok = false) {
  if (ok) return Event::Finished{app, base::Result<std::string>(std::move(outcome))};
  return Event::Finished{app, base::fail(std::move(outcome))};
}
// A job that stopped on request: its failure's kind says how.
inline Event stopped(const std::string& app, base::ErrorKind kind, std::string text) {
  return Event::Finished{app, base::fail(kind, std::move(text))};
}

// The interface through the tests' set-up door: `ui->field` arranges or reads the state as a run
// would have left it, `ui->operation(...)` runs one of the interface's own operations or queries,
// and `*ui` stands for the state (or the interface) where a function takes one.
namespace door = zelvanor_launcher_ui::app::testing;
struct Arranged {
  app::LauncherUi& launcher;
  app::UiState& s;
  explicit Arranged(app::LauncherUi& l) : launcher(l), s(door::state(l)) {}
  Arranged(const Arranged&) = delete;
  Arranged& operator=(const Arranged&) = delete;
  operator const app::UiState&() const { return s; }
  operator app::LauncherUi&() { return launcher; }

  settings::Settings& settings = s.settings;
  protocol::Capabilities& capabilities = s.capabilities;
  app::Platform& platform = s.platform;
  std::string& community_url = s.community_url;
  std::vector<zelvanor_launcher_ui::model::AppEntry>& entries = s.entries;
  std::string& search = s.search;
  std::optional<core::release::Release>& launcher_release = s.launcher_release;
  std::optional<JobPhase>& launcher_job = s.launcher_job;
  std::vector<core::feed::Notice>& notices = s.notices;
  std::vector<core::feed::Notice>& alerts = s.alerts;
  decltype(app::UiState::versions)& versions = s.versions;
  decltype(app::UiState::versions_requested)& versions_requested = s.versions_requested;
  decltype(app::UiState::screenshots)& screenshots = s.screenshots;
  bool& checking = s.checking;
  std::optional<std::int64_t>& github_hold_until = s.github_hold_until;
  app::UiState::CheckTally& check_tally = s.check_tally;
  std::optional<std::string>& check_failed = s.check_failed;
  bool& quit_requested = s.quit_requested;
  bool& recheck_forced = s.recheck_forced;
  std::optional<app::Dialog>& dialog = s.dialog;
  decltype(app::UiState::track_restore)& track_restore = s.track_restore;
  app::Actions& pending = s.pending;
  std::vector<app::QueuedToast>& queued_toasts = s.queued_toasts;
  std::vector<app::Toast>& toasts = s.toasts;
  bool& started = s.started;
  std::int64_t& last_refresh = s.last_refresh;
  bool& focused = s.focused;
  std::optional<protocol::BackendOptions>& last_options = s.last_options;
  decltype(app::UiState::auto_attempts)& auto_attempts = s.auto_attempts;
  decltype(app::UiState::cjk_lang)& cjk_lang = s.cjk_lang;
  bool& fonts_ready = s.fonts_ready;
  decltype(app::UiState::applied_theme)& applied_theme = s.applied_theme;
  std::optional<bool>& motion_applied = s.motion_applied;
  bool& reduce_motion = s.reduce_motion;
  double& motion_recheck_at = s.motion_recheck_at;
  float& zoom = s.zoom;

  // The facade.
  void attach(tovik_window::Context& c) { launcher.attach(c); }
  void logic(tovik_window::Context& c, zelvanor_launcher_ui::Host& h) { launcher.logic(c, h); }
  void ui(tovik_window::Context& c, zelvanor_launcher_ui::Host& h) { launcher.ui(c, h); }
  void raw_input(tovik_window::Context& c, tovik_window::RawInput& in) { launcher.raw_input(c, in); }
  void hidden_to_tray(zelvanor_launcher_ui::Host& h) { launcher.hidden_to_tray(h); }
  void check_now() { launcher.check_now(); }
  bool busy() const { return s.busy(); }
  std::size_t update_count() const { return s.update_count(); }
  // The interface's own operations.
  void configure() { door::Door::configure(launcher); }
  void flush_actions() { door::Door::flush_actions(launcher); }
  void queue_toast(std::string text, bool error) { door::Door::queue_toast(launcher, std::move(text), error); }
  void trigger_auto_updates() { door::Door::trigger_auto_updates(launcher); }
  // What the regions queue for the common steps.
  void launch_app(std::string_view app) { pending.emplace_back(app::UiAction::Launch{std::string(app)}); }
  void install_app(std::string_view app) { pending.push_back(s.install_action(app)); }
  // Queries.
  std::vector<std::string> visible_ids() const { return s.visible_ids(); }
  zelvanor_launcher_ui::model::AppStatus status_of(const zelvanor_launcher_ui::model::AppEntry& e) const {
    return s.status_of(e);
  }
  bool in_filter(const zelvanor_launcher_ui::model::AppEntry& e, settings::Filter f) const { return s.in_filter(e, f); }
  app::UiAction install_action(std::string_view app) const { return s.install_action(app); }
  std::optional<std::string> behind_latest(const zelvanor_launcher_ui::model::AppEntry& e) const {
    return views::behind_latest(s, e);
  }
  views::PrimaryAction primary_action(const zelvanor_launcher_ui::model::AppEntry& e,
                                    zelvanor_launcher_ui::model::AppStatus st) const {
    return views::primary_control(s, e, st);
  }
  std::vector<views::DownloadLink> menu_downloads(const zelvanor_launcher_ui::model::AppEntry& e) const {
    return views::menu_downloads(s, e);
  }
  std::string footer_status(std::int64_t now) const { return views::footer_status(s, now); }
  std::optional<views::HoldNote> hold_note(std::int64_t now) const { return views::hold_note(s, now); }
  settings::Settings with_hidden(std::string_view app, bool hide) const { return views::with_hidden(s.settings, app, hide); }
};

// The frames draw the whole window.
struct Rig : testsupport::Frames {
  std::shared_ptr<testsupport::BackendLog> backend = std::make_shared<testsupport::BackendLog>();
  std::shared_ptr<testsupport::HostLog> host_log = std::make_shared<testsupport::HostLog>();
  testsupport::FakeHost host{host_log};
  std::unique_ptr<app::LauncherUi> launcher;
  std::unique_ptr<Arranged> ui;

  explicit Rig(settings::Settings s = {}, protocol::Capabilities caps = {}) {
    if (s.language == "auto") s.language = "en";
    backend->capabilities = std::move(caps);
    launcher = std::make_unique<app::LauncherUi>(ctx, std::make_unique<testsupport::FakeBackend>(backend), std::move(s));
    ui = std::make_unique<Arranged>(*launcher);
    content = [this](tovik_window::Context& c) { ui->ui(c, host); };
  }

  // One tick without a window (focus as given).
  tovik_window::FullOutput tick(std::optional<bool> focused = std::nullopt) {
    return without_window([&](tovik_window::Context& c) { ui->logic(c, host); }, focused);
  }
  // Events handed out at the next tick.
  void queue(std::vector<Event> events) {
    for (Event& e : events) backend->queue(std::move(e));
  }
  // The row of an app shows an update from `from` to `to` (detected and found).
  void update_waiting(const std::string& app, const std::string& from = "1.1.0", const std::string& to = "1.2.0") {
    auto& e = entry(app);
    e.detected = true;
    e.installed = installed(from);
    e.latest = LatestRelease::Found{release(to)};
  }
  zelvanor_launcher_ui::model::AppEntry& entry(const std::string& app) {
    for (auto& e : ui->entries) {
      if (e.app->id == app) return e;
    }
    throw std::runtime_error("no row " + app);
  }
  std::vector<Command> sent() { return backend->take_sent(); }
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const auto& t : ui->queued_toasts) out.push_back(t.text);
    return out;
  }
};

}  // namespace app_test
