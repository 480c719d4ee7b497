#include "entry/entry.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/desktop_host.hpp"
#include "shell/launcher.hpp"
#include "shell/renderer.hpp"
#include "shell/settings_file.hpp"
#include "shell/shell.hpp"
#include "tovik_update/helper.hpp"
#include "base/thread.hpp"
#include "shell/waker.hpp"
#include "window_icon.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "zelvanor_launcher_native/self_update.hpp"
#include "zelvanor_launcher_native/single_instance.hpp"
#include "zelvanor_launcher_ui/i18n_detect.hpp"
#include "zelvanor_launcher_ui/i18n_translate.hpp"
#include "log_target.hpp"

namespace zelvanor_launcher::entry {

namespace {
namespace log = base::log;
namespace build_info = zelvanor_launcher_core::build_info;
namespace process = zelvanor_launcher_native::process;
namespace single_instance = zelvanor_launcher_native::single_instance;
using zelvanor_launcher_native::paths::Paths;

std::optional<tovik_window::ColorImage> window_icon() {
  const std::string_view bytes = embedded::window_icon;
  auto image = tovik_window::decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace

Arguments read_arguments(const std::vector<std::string>& args) {
  Arguments out;
  for (const std::string& arg : args) {
    if (!base::utf8::valid(arg)) {
      log::warn(LOG_TARGET, "ignoring an argument that is not valid UTF-8: {}",
                base::utf8::decode_lossy(arg));
      continue;
    }
    if (arg == "-V" || arg == "--version") out.version = true;
    if (arg == "--hidden") out.hidden = true;
  }
  return out;
}

std::string version_line() { return fmt::format("{} {}\n", build_info::PROGRAM_ID, build_info::VERSION); }

void open_log_file(logging::Logs logs) {
  auto paths = Paths::locate();
  if (!paths) {
    logs.no_file();
    log::warn(LOG_TARGET, "no log file: {}", paths.error());
    return;
  }
  // A failure is logged there and leaves standard error only.
  (void)logs.open_file(paths->logs());
}

void report_failed_self_update() {
  auto paths = Paths::locate();
  if (!paths) return;
  if (auto failure = zelvanor_launcher_native::self_update::take_failure(*paths)) {
    log::warn(LOG_TARGET, "the last self-update didn't install: {}", *failure);
  }
}

base::Result<Paths> backend_paths() {
  auto located = Paths::locate();
  if (located) return located;
  log::error(BACKEND_TARGET, "{}; keeping files in the temporary folder", located.error());
  ZL_TRY(auto root, system::temporary_root());
  return Paths::under(root);
}

base::Result<std::unique_ptr<zelvanor_launcher_core::protocol::Backend>> assemble_backend(
    zelvanor_launcher_core::protocol::WakeCallback wake) {
  ZL_TRY(auto paths, backend_paths());
  // The client, the release source, the record, the back-off state, the version-choices folder
  // and the platform are the backend's own parts; "HTTPS unavailable" is logged there.
  auto backend = zelvanor_launcher_native::backend::NativeBackend::create(std::move(paths), std::move(wake));
  // What is known already shows before any request; then the first detection run starts.
  backend->replay_cache();
  backend->detect_all();
  return std::unique_ptr<zelvanor_launcher_core::protocol::Backend>(std::move(backend));
}

tovik_window::WindowOptions window_options(bool hidden) {
  tovik_window::WindowOptions o;
  o.title = std::string(APP_NAME);
  o.app_id = std::string(APPLICATION_ID);
  o.inner_size = {1120, 760};
  o.min_inner_size = tovik_window::Vec2{720, 500};
  o.decorated = false;  // the interface draws its own title bar and window buttons
  o.visible = !hidden;
  o.icon = window_icon();
  o.persistence_path = settings_file::path();
  o.system_font_fallback = false;
  o.renderer = renderer::renderer_options();
  o.open_url = [](const tovik_window::OpenUrl& url) {
    if (auto opened = process::open(url.url); !opened) log::warn(LOG_TARGET, "couldn't open {}: {}", url.url, opened.error());
  };
  return o;
}

int run(logging::Logs logs, const std::vector<std::string>& args) {
  // Before the first thread: the window's id goes into the environment, which the workers read.
  tovik_window::set_application_id(APPLICATION_ID);
  // The update helper's mode decides before anything of a running launcher is touched.
  if (auto helper = tovik_update::self_update::finish(zelvanor_launcher_native::self_update::LAUNCHER_APP, args)) {
    return *helper ? 0 : 1;
  }
  // Still before the first thread; the update helper draws no window.
  tovik_window::prepare_graphics_driver();

  zelvanor_launcher_ui::i18n::detect::detect_system_lang_in_background();
  process::ensure_discord_detection_started();

  // "--version" is answered before the claim, so it works while another launcher runs.
  const Arguments arguments = read_arguments(args);
  if (arguments.version) {
    const std::string line = version_line();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
  }

  auto wake_slot = std::make_shared<single_instance::WakeSlot>();
  std::optional<single_instance::Receiver> requests = single_instance::claim(wake_slot);
  if (!requests) return 0;  // the running launcher took this start over; the log stays untouched

  open_log_file(std::move(logs));
  report_failed_self_update();

  WakeChannel wake = wake_channel();
  std::shared_ptr<Waker> waker = Waker::create(wake.sender);
  wake_slot->set([waker] { waker->wake(); });
  // A desktop logging out sends SIGTERM: end as the tray's Quit does, settings saved.
  if (!system::watch_end_requests([waker] { waker->end_requested(); })) {
    log::warn(LOG_TARGET, "the system's requests to end will end the program without saving");
  }

  const std::optional<std::filesystem::path> settings_path = settings_file::path();

  auto backend = assemble_backend([waker] { waker->wake(); });
  if (!backend) {
    log::error(BACKEND_TARGET, "{}", backend.error());
    return 1;
  }

  // Every way out, an exception's too, takes the launcher (and with it the single-instance
  // listener) down before the process's exit-time clean-up; an ordinary end also waits for the
  // threads that worked for it.
  auto launcher = std::make_unique<Launcher>(tovik_window::Context(), std::move(*backend), std::move(requests),
                                             std::make_unique<DesktopHost>(), settings_path);
  launcher->start_tray(waker);
  const int code = run_windows(*launcher, waker, wake.receiver, arguments.hidden);
  end_run(std::move(launcher), END_WAIT);
  return code;
}

namespace {
// What the person is told when no window opens: the reason in the interface's language, then the
// framework's own account of what it tried.
std::string window_failure_text(zelvanor_launcher_ui::i18n::lang::Lang lang, std::string_view error) {
  namespace i18n = zelvanor_launcher_ui::i18n::translate;
  return std::string(i18n::tr(lang, "The window can't be drawn: no graphics renderer on this computer could open it.")) +
         "\n\n" + std::string(error);
}
}  // namespace

int run_windows(Launcher& launcher, const std::shared_ptr<Waker>& waker, WakeReceiver& wakeups, bool hidden) {
  for (;;) {
    tovik_window::WindowOptions options = window_options(hidden);
    // The interface installs the same fonts in the window's context as in the windowless one.
    options.fonts = launcher.ctx.fonts();
    const base::Status ran = tovik_window::run_native(APP_NAME, std::move(options), window_creator(launcher, waker, hidden));
    waker->set_window(std::nullopt);
    if (!ran) {
      log::error(LOG_TARGET, "{}", ran.error());
      system::show_failure(APP_NAME, window_failure_text(launcher.ui.interface_lang(), ran.error().text()));
      return 1;
    }
    if (!std::exchange(launcher.to_tray, false)) return 0;
    if (!launcher.wait_in_tray(wakeups)) return 0;
    hidden = false;
  }
}

bool end_run(std::unique_ptr<Launcher> launcher, std::chrono::milliseconds limit) {
  launcher->pause_downloads();
  launcher.reset();
  if (base::thread::wait_for_detached(limit)) return true;
  log::warn(LOG_TARGET, "ending with threads still running after {} ms: {}", limit.count(),
            fmt::join(base::thread::running_detached(), ", "));
  return false;
}

}  // namespace zelvanor_launcher::entry
