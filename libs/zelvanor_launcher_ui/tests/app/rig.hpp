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

// A found release of an app (from the feed unless told), and the install state detection reported.
inline Event found(const std::string& app, core::release::Release r, protocol::AnswerSource source = protocol::AnswerSource::Feed) {
  return Event::Latest{app, LatestRelease::Found{std::move(r)}, source};
}
inline Event detected(const std::string& app, std::optional<core::status::Installed> installed = std::nullopt) {
  return Event::Installed{app, std::move(installed)};
}
inline Event progress(const std::string& app, JobPhase phase) { return Event::Progress{app, std::move(phase)}; }
inline core::platform::Platform on(core::platform::Os os, core::platform::Arch arch = core::platform::Arch::X64) {
  return {os, arch};
}

inline Event finished(const std::string& app, std::string outcome, bool ok = false) {
  if (ok) return Event::Finished{app, base::Result<std::string>(std::move(outcome))};
  return Event::Finished{app, base::fail(std::move(outcome))};
}
// A job that stopped on request: its failure's kind says how.
inline Event stopped(const std::string& app, base::ErrorKind kind, std::string text) {
  return Event::Finished{app, base::fail(kind, std::move(text))};
}

// The interface through the tests' set-up door. The state is read through `state()` (and `*ui`
// stands for it, or for the interface, where a function takes one); it is arranged the way a run
// arranges it: backend events as the tick handles them (`feed`), actions as a frame queues them
// (`queue`, then a flush) or as the flush runs them (`act`, `open`, `set_search`, `edit_settings`).
// Only the frame's own bookkeeping, which no event or action sets, and a state no run of events
// leaves (said where it is made) are written through `state_mut()`.
namespace door = zelvanor_launcher_ui::app::testing;
struct Arranged {
  app::LauncherUi& launcher;
  explicit Arranged(app::LauncherUi& l) : launcher(l) {}
  Arranged(const Arranged&) = delete;
  Arranged& operator=(const Arranged&) = delete;
  const app::UiState& state() const { return door::state(launcher); }
  operator const app::UiState&() const { return state(); }
  operator app::LauncherUi&() { return launcher; }
  app::UiState& state_mut() { return door::Door::state_mut(launcher); }


  // Arranging.
  void feed(Event event) { door::Door::handle(launcher, std::move(event)); }
  void feed(std::vector<Event> events) {
    for (Event& e : events) feed(std::move(e));
  }
  void queue(app::UiAction action) { door::Door::queue(launcher, std::move(action)); }
  void queue(std::vector<app::UiAction> actions) {
    for (app::UiAction& a : actions) queue(std::move(a));
  }
  void act(app::UiAction action) { door::Door::act(launcher, std::move(action)); }
  void open(app::Dialog dialog) { act(app::UiAction::Open{std::move(dialog)}); }
  void close() { act(app::UiAction::Close{}); }
  void set_search(std::string text) { act(app::UiAction::Search{std::move(text)}); }
  // The settings as the settings dialog stores its draft: `edit` changes a copy of the record,
  // which then replaces it.
  template <class Edit>
  void edit_settings(Edit edit) {
    settings::Settings draft = state().settings;
    edit(draft);
    act(app::UiAction::Settings{std::move(draft)});
  }
  void change(app::SettingsChange c) { act(app::UiAction::Change{std::move(c)}); }
  // The queue the frame hands a region while it draws, for a region a test draws alone.
  app::Actions& region_queue() { return door::Door::pending(launcher); }


  // The facade.
  void attach(tovik_window::Context& c) { launcher.attach(c); }
  void logic(tovik_window::Context& c, zelvanor_launcher_ui::Host& h) { launcher.logic(c, h); }
  void ui(tovik_window::Context& c, zelvanor_launcher_ui::Host& h) { launcher.ui(c, h); }
  void raw_input(tovik_window::Context& c, tovik_window::RawInput& in) { launcher.raw_input(c, in); }
  void hidden_to_tray(zelvanor_launcher_ui::Host& h) { launcher.hidden_to_tray(h); }
  void check_now() { launcher.check_now(); }
  bool busy() const { return state().busy(); }
  std::size_t update_count() const { return state().update_count(); }
  // The interface's own operations.
  void configure() { door::Door::configure(launcher); }
  void flush_actions() { door::Door::flush_actions(launcher); }
  void queue_toast(std::string text, bool error) { door::Door::queue_toast(launcher, std::move(text), error); }
  void trigger_auto_updates() { door::Door::trigger_auto_updates(launcher); }
  // What the regions queue for the common steps.
  void launch_app(std::string_view app) { queue(app::UiAction::Launch{std::string(app)}); }
  void install_app(std::string_view app) { queue(state().install_action(app)); }
  // Queries.
  std::vector<std::string> visible_ids() const { return state().visible_ids(); }
  zelvanor_launcher_ui::model::AppStatus status_of(const zelvanor_launcher_ui::model::AppEntry& e) const {
    return state().status_of(e);
  }
  bool in_filter(const zelvanor_launcher_ui::model::AppEntry& e, settings::Filter f) const { return state().in_filter(e, f); }
  app::UiAction install_action(std::string_view app) const { return state().install_action(app); }
  std::optional<std::string> behind_latest(const zelvanor_launcher_ui::model::AppEntry& e) const {
    return views::behind_latest(state(), e);
  }
  views::PrimaryAction primary_action(const zelvanor_launcher_ui::model::AppEntry& e,
                                    zelvanor_launcher_ui::model::AppStatus st) const {
    return views::primary_control(state(), e, st);
  }
  std::vector<views::DownloadLink> menu_downloads(const zelvanor_launcher_ui::model::AppEntry& e) const {
    return views::menu_downloads(state(), e);
  }
  std::string footer_status(std::int64_t now) const { return views::footer_status(state(), now); }
  std::optional<views::HoldNote> hold_note(std::int64_t now) const { return views::hold_note(state(), now); }
  settings::Settings with_hidden(std::string_view app, bool hide) const { return views::with_hidden(state().settings, app, hide); }
};

// The frames draw the whole window.
struct Rig : testsupport::Frames {
  std::shared_ptr<testsupport::BackendLog> backend = std::make_shared<testsupport::BackendLog>();
  std::shared_ptr<testsupport::HostLog> host_log = std::make_shared<testsupport::HostLog>();
  testsupport::FakeHost host{host_log};
  std::unique_ptr<app::LauncherUi> launcher;
  std::unique_ptr<Arranged> ui;

  // The backend reports `caps` and `platform` to the interface it creates.
  explicit Rig(settings::Settings s = {}, protocol::Capabilities caps = {},
               core::platform::Platform platform = on(core::platform::Os::Windows)) {
    if (s.language == "auto") s.language = "en";
    backend->capabilities = std::move(caps);
    backend->platform = platform;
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
    ui->feed({detected(app, installed(from)), found(app, release(to))});
  }
  const zelvanor_launcher_ui::model::AppEntry& entry(const std::string& app) const {
    for (const auto& e : ui->state().entries) {
      if (e.app->id == app) return e;
    }
    throw std::runtime_error("no row " + app);
  }
  std::vector<Command> sent() { return backend->take_sent(); }
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const auto& t : ui->state().queued_toasts) out.push_back(t.text);
    return out;
  }
};

}  // namespace app_test
