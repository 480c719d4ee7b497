// The window over the real backend in this process: the driver tests' world (a loopback mirror
// serving a portable Orvo behind TLS, a fake GitHub, the stand-in Windows folder), the real
// `NativeBackend` assembled as the driver assembles it, and the interface drawn headless. A person
// clicks "Install" on Orvo's card, types a folder, confirms, and sees the card say it is up to date.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "flow.hpp"
#include "testsupport/fake_host.hpp"
#include "testsupport/frames.hpp"
#include "tovik_window/a11y.hpp"
#include "tovik_window/context.hpp"
#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_native/source.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"
#include "zelvanor_launcher_ui/testing.hpp"

namespace driver_test {
namespace {

namespace fs = std::filesystem;
namespace native = zelvanor_launcher_native;
using native::backend::NativeBackend;

// The backend's parts pointed at the flow's servers, as the driver's command line does.
NativeBackend::Parts parts_for(Flow& flow) {
  NativeBackend::Parts parts;
  const fs::path trust = flow.tls().trust_file();
  const std::string resolve = fmt::format("{}:{}:127.0.0.1", MIRROR_HOST, flow.tls().port());
  const std::string api = flow.github().api_base();
  parts.http = [trust, resolve, api] {
    native::http::Http::Options o;
    o.api_base = api;
    o.trust_file = trust;
    o.resolve = {resolve};
    return base::Result<native::http::Http>(native::http::Http(std::move(o)));
  };
  parts.mirror = flow.mirror_prefix();
  native::source::Endpoints endpoints;
  endpoints.api_base = api;
  endpoints.web_origin = flow.github().web_origin();
  parts.source = [endpoints](const native::http::Http& http, const fs::path& cache_file) {
    return std::make_shared<native::source::GitHubSource>(http.clone(), cache_file, endpoints);
  };
  return parts;
}

// The shared frame driver drawing what the shell runs in one pass: the tick, then the frame, the
// clock moving as a window's does at 30 frames a second.
struct Window : testsupport::Frames {
  std::shared_ptr<testsupport::HostLog> host_log = std::make_shared<testsupport::HostLog>();
  testsupport::FakeHost host{host_log};
  std::unique_ptr<zelvanor_launcher_ui::app::LauncherUi> ui;
  // Every toast shown so far: an error toast lasts seconds of the window's clock, far less than a
  // wait, so the labels at a wait's end alone would hide why it failed.
  std::vector<zelvanor_launcher_ui::app::Toast> seen_toasts;

  // What the window holds, read through the tests' door.
  const zelvanor_launcher_ui::app::UiState& state() const { return zelvanor_launcher_ui::app::testing::state(std::as_const(*ui)); }

  explicit Window(std::unique_ptr<NativeBackend> backend) {
    zelvanor_launcher_ui::settings::Settings s;
    s.language = "en";
    screen = {1120, 900};
    step = 1.0 / 30;
    ui = std::make_unique<zelvanor_launcher_ui::app::LauncherUi>(ctx, std::move(backend), std::move(s));
    content = [this](tovik_window::Context& c) {
      ui->logic(c, host);
      ui->ui(c, host);
      for (const auto& t : state().toasts) {
        if (std::find(seen_toasts.begin(), seen_toasts.end(), t) == seen_toasts.end()) seen_toasts.push_back(t);
      }
    };
  }
  bool error_shown() const {
    return std::any_of(seen_toasts.begin(), seen_toasts.end(), [](const auto& t) { return t.error; });
  }
  // Frames until `done` holds, at most `seconds` of real time; an error toast ends the wait.
  bool wait_until(const std::function<bool()>& done, double seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      frame();
      if (done()) return true;
      if (error_shown()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool wait_for(std::string_view label, double seconds = 60) {
    return wait_until([&] { return node(label).has_value(); }, seconds);
  }
  // What the window showed, for a failure's message: the toasts so far, then the last frame's labels.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& t : seen_toasts) out.push_back((t.error ? "error toast: " : "toast: ") + t.text);
    for (const auto& t : state().queued_toasts) out.push_back("toast: " + t.text);
    for (const auto& l : labels()) out.push_back(l);
    return out;
  }
};

std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& l : labels) out += l + " | ";
  return out;
}

// Info-level logs on standard error: a failing run shows what the jobs did.
void log_to_stderr() {
  base::log::set_filter([](base::log::Level level, std::string_view) {
    return level <= base::log::Level::Info;
  });
  base::log::set_sink([](const base::log::Record& r) {
    fmt::print(stderr, "[{}] {}: {}\n", base::log::level_name(r.level), r.target, r.message);
  });
}

std::unique_ptr<NativeBackend> backend_for(Flow& flow) {
  auto backend = NativeBackend::create(native::paths::Paths::under(flow.root()), [] {}, parts_for(flow));
  backend->replay_cache();
  backend->detect_all();
  return backend;
}

// After the first check: "Install" on Orvo's card, the folder typed into the dialog, confirmed.
void install_from_card(Window& w, const fs::path& folder) {
  // The first check finds Orvo's portable release: its card offers the install. The feed also
  // offers a newer launcher, whose dialog the user closes first.
  ASSERT_TRUE(w.wait_until([&] { return !w.state().checking && w.state().started && w.node("Install"); })) << joined(w.shown());
  for (int i = 0; i < 10; ++i) w.frame();
  if (w.state().dialog) w.key(tovik_window::Key::Escape);
  ASSERT_FALSE(w.state().dialog);
  w.frame();
  const tovik_window::Rect on_card = w.node("Install")->rect;
  w.click("Install");
  w.frame();  // the dialog opened at the end of the click's release is measured out of sight in the frame after
  ASSERT_TRUE(w.state().dialog && w.state().dialog->is<zelvanor_launcher_ui::app::Dialog::Install>()) << joined(w.shown());
  std::optional<tovik_window::AccessNode> field;
  for (const auto& n : w.ctx.access_nodes()) {
    if (n.role == tovik_window::Role::TextField) field = n;
  }
  ASSERT_TRUE(field);
  w.click(field->rect.center());
  w.type(folder.string());
  // The dialog's own button, not the card's under the backdrop.
  std::optional<tovik_window::AccessNode> confirm;
  for (const auto& n : w.ctx.access_nodes()) {
    if (n.label == "Install" && !(n.rect == on_card)) confirm = n;
  }
  ASSERT_TRUE(confirm);
  w.click(confirm->rect.center());
  EXPECT_FALSE(w.state().dialog);
}

std::optional<std::string> chosen_folder(const Window& w, const std::string& app) {
  const auto& per_app = w.state().settings.install_locations.per_app;
  const auto it = per_app.find(app);
  if (it == per_app.end()) return std::nullopt;
  return it->second;
}

TEST(WindowOverTheRealBackend, InstallsAPortableAppFromItsCard) {
  log_to_stderr();
  Flow flow;
  flow.set_feed(flow.standard_feed());
  // The person picks a folder that exists; the app goes into a folder of its own inside it.
  const fs::path folder = flow.dir() / "Apps";
  fs::create_directories(folder);
  Window w(backend_for(flow));
  install_from_card(w, folder);
  if (HasFatalFailure()) return;

  // A card shows no badge for an app that is up to date: its status says so, and it offers Open.
  ASSERT_TRUE(w.wait_for("Open")) << joined(w.shown());
  EXPECT_TRUE(fs::exists(folder / "orvo" / "orvo.exe"));
  const auto& orvo = *std::find_if(w.state().entries.begin(), w.state().entries.end(), [](const auto& e) { return e.app->id == "orvo"; });
  EXPECT_EQ(zelvanor_launcher_ui::model::entry_status_text(orvo, w.state().status_of(orvo), true).text, "Installed · up to date");
  EXPECT_TRUE(w.node("v1.0.0")) << joined(w.shown());
  EXPECT_EQ(chosen_folder(w, "orvo"), folder.string());
}

// A typed folder that doesn't exist is not created: the job refuses it, the window says why in an
// error toast, and the card still offers the install.
TEST(WindowOverTheRealBackend, AMissingFolderEndsInAnErrorToast) {
  log_to_stderr();
  Flow flow;
  flow.set_feed(flow.standard_feed());
  const fs::path folder = flow.dir() / "Apps" / "Orvo";
  Window w(backend_for(flow));
  install_from_card(w, folder);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(w.wait_until([&] { return w.error_shown(); }, 30)) << joined(w.shown());
  EXPECT_EQ(w.seen_toasts.back().text, fmt::format("couldn't use install folder {}: the folder is unavailable. Create it or "
                                                   "reconnect its drive first", folder.string()));
  for (int i = 0; i < 5; ++i) w.frame();
  EXPECT_TRUE(w.node("Install")) << joined(w.shown());
  EXPECT_FALSE(fs::exists(folder));
  // The refused folder is not kept as the app's own: the app had none before.
  EXPECT_EQ(chosen_folder(w, "orvo"), std::nullopt);
}

}  // namespace
}  // namespace driver_test
