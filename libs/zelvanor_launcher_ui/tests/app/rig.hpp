#pragma once
// The interface state on the shared fake backend and host, driven without a window (ticks) or
// with a headless one (frames), plus the releases and events the tests feed it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/fake_backend.hpp"
#include "testsupport/fake_host.hpp"
#include "tovik_window/context.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"

namespace app_test {

namespace core = zelvanor_launcher_core;
namespace protocol = zelvanor_launcher_core::protocol;
namespace app = zelvanor_launcher_ui::app;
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

struct Rig {
  std::shared_ptr<testsupport::BackendLog> backend = std::make_shared<testsupport::BackendLog>();
  std::shared_ptr<testsupport::HostLog> host_log = std::make_shared<testsupport::HostLog>();
  testsupport::FakeHost host{host_log};
  tovik_window::Context ctx;
  std::unique_ptr<app::LauncherUi> ui;
  double clock = 100;

  explicit Rig(settings::Settings s = {}, protocol::Capabilities caps = {}) {
    if (s.language == "auto") s.language = "en";
    backend->capabilities = std::move(caps);
    ui = std::make_unique<app::LauncherUi>(ctx, std::make_unique<testsupport::FakeBackend>(backend), std::move(s));
  }

  // One tick without a window (focus as given).
  tovik_window::FullOutput tick(std::optional<bool> focused = std::nullopt) {
    tovik_window::RawInput in = tovik_window::no_window();
    in.viewport.focused = focused;
    in.time = clock;
    return ctx.run(in, [&](tovik_window::Context& c) { ui->logic(c, host); });
  }
  // One frame of a headless window at `clock`.
  tovik_window::FullOutput frame() {
    tovik_window::RawInput in;
    in.screen_size = tovik_window::Vec2{1120, 760};
    in.time = clock;
    return ctx.run(in, [&](tovik_window::Context& c) { ui->ui(c, host); });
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
