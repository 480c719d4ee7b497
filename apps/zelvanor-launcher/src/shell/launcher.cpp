/*
 * Keeps the launcher running across windows and turns events from outside into requests to the
 * window. The tray is made once, either ahead on a helper thread or during the first `open`, and
 * later windows reuse it. Each tick first runs the interface's logic, then drains the requests of
 * later starts and the tray's actions, refreshes the tray's texts, and last looks at the quit
 * flags. Repaint delays come in through a queue under a mutex, because other threads may feed it.
 */
#include "shell/launcher.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "tray/tray_system.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "log_target.hpp"

namespace zelvanor_launcher {
namespace {

namespace log = base::log;
namespace process = zelvanor_launcher_native::process;
namespace single_instance = zelvanor_launcher_native::single_instance;
namespace i18n = zelvanor_launcher_ui::i18n;
namespace settings = zelvanor_launcher_ui::settings;
using tray::TrayAction;

// The chat link goes through the chat app with the discussions page as fallback; any other link
// goes to the desktop's opener, without waiting.
void open_link(const std::string& link) {
  if (link == process::DISCORD_INVITE_URL) {
    process::open_url_with_fallback(link, std::string(process::DISCUSSIONS_URL));
    return;
  }
  auto command = process::opener(link);
  // A missing opener and a failed start end up in the same status, so one warning below covers
  // both.
  base::Status started = command ? process::spawn_detached(std::move(*command))
                                                   : base::Status(base::fail(command.error().text()));
  if (!started) log::warn(LOG_TARGET, "couldn't open {}: {}", link, started.error());
}

}  // namespace

void Repaints::send(std::chrono::nanoseconds delay) {
  std::lock_guard lock(mutex_);
  delays_.push_back(delay);
}
std::optional<std::chrono::nanoseconds> Repaints::try_receive() {
  std::lock_guard lock(mutex_);
  if (delays_.empty()) return std::nullopt;
  auto d = delays_.front();
  delays_.pop_front();
  return d;
}
void Repaints::clear() {
  std::lock_guard lock(mutex_);
  delays_.clear();
}

Launcher::Launcher(tovik_window::Context ctx_in, std::unique_ptr<zelvanor_launcher_core::protocol::Backend> backend,
                   std::optional<single_instance::Receiver> requests_in, std::unique_ptr<ShellHost> host_in,
                   std::optional<std::filesystem::path> settings_path_in)
    : ui(ctx_in, std::move(backend), settings::Settings{}),
      requests(std::move(requests_in)),
      host(std::move(host_in)),
      settings_path(std::move(settings_path_in)),
      ctx(ctx_in) {
  // The callback holds its own shared pointer to the queue and not `this`, so a late call still
  // finds the queue alive.
  ctx.set_request_repaint_callback([repaints = repaints](std::chrono::nanoseconds delay) { repaints->send(delay); });
}

Launcher::~Launcher() {
  // The thread writes `made_tray_` through `this`, so it must end before the members go;
  // destroying a joinable std::thread would also terminate the program.
  if (tray_maker_.joinable()) tray_maker_.join();
  ctx.set_request_repaint_callback({});
}

tray::WakeHooks Launcher::wake_hooks(const std::shared_ptr<Waker>& waker_in) const {
  // Each hook shares ownership of the waker, so it stays valid for as long as the tray keeps the
  // hooks.
  return {[waker_in] { waker_in->wake(); }, [waker_in] { waker_in->quit_from_tray(); }};
}

void Launcher::start_tray(const std::shared_ptr<Waker>& waker_in) {
  // Does nothing once a window has opened, while a maker is already there, or where the icon is
  // bound to its thread; `open` then makes the tray itself if it is the first.
  if (started || tray_maker_.joinable() || !tray::system::icon_outlives_its_thread()) return;
  // Factory, language and hooks are captured on the calling thread. The new thread writes only
  // `made_tray_`, which nobody may read before the join.
  tray_maker_ = base::thread::start("tray start", [this, factory = make_tray, lang = i18n::current(), hooks = wake_hooks(waker_in)] {
    made_tray_.emplace(factory(lang, hooks));
  });
}

void Launcher::open(tovik_window::CreationContext& creation, const std::shared_ptr<Waker>& waker_in) {
  waker_in->set_window(creation.ctx);
  if (!started) {
    if (creation.storage != nullptr) {
      if (auto text = creation.storage->get_string(settings::STORE_KEY)) {
        if (auto stored = settings::decode(*text)) {
          ui.use_stored_settings(std::move(*stored));
        }
      }
    }
    started = true;
    waker = waker_in;
    // This error stays in place when the maker thread ended without leaving a result, so the
    // warning below still has a text.
    base::Result<tray::Tray> made = base::fail("the tray's start failed");
    if (tray_maker_.joinable()) {
      // Waits for a tray still being made; the join also makes the thread's write to `made_tray_`
      // visible here.
      tray_maker_.join();
      if (made_tray_) made = std::move(*made_tray_);  // else its exception was logged on its thread
      made_tray_.reset();
    } else {
      made = make_tray(i18n::current(), wake_hooks(waker_in));
    }
    if (made) {
      tray.emplace(std::move(*made));
    } else {
      log::warn(LOG_TARGET, "no tray icon: {}", made.error());
    }
    host->set_has_tray(tray.has_value());
    if (tray) {
      if (auto notifier = tray->notifier()) host->set_notifier(std::move(*notifier));
    }
  }
  ui.attach(creation.ctx);
}

std::vector<Request> Launcher::tick(tovik_window::Context& pass) {
  std::vector<Request> out;
  // Runs before the requests are judged, so the busy and dialog checks below see the state after
  // this pass's logic.
  ui.logic(pass, *host);

  if (requests) {
    bool any = false;
    bool hand_over = false;
    // Drains the whole queue into one answer. With a show and a hand-over waiting, an idle
    // interface gives a single Quit; with a dialog open or work under way the same two give a
    // single Show, so a hand-over doesn't cut the work off.
    while (auto r = requests->try_receive()) {
      any = true;
      hand_over = hand_over || *r == single_instance::Request::HandOver;
    }
    if (any) {
      const bool busy = ui.dialog_open() || ui.busy();
      out.push_back(hand_over && !busy ? Request::Quit : Request::Show);
    }
  }

  if (tray) {
    while (auto action = tray->actions().try_receive()) {
      if (action->is<TrayAction::IconClicked>()) {
        out.push_back(Request::Toggle);
      } else if (action->is<TrayAction::Show>()) {
        out.push_back(Request::Show);
      } else if (action->is<TrayAction::Check>()) {
        ui.check_now();
      } else if (const auto* open = action->get_if<TrayAction::Open>()) {
        open_link(open->link);
      } else if (action->is<TrayAction::Quit>()) {
        if (waker) waker->answer_quit();
        out.push_back(Request::Quit);
      }
    }

    // Counted after the logic and the actions above. A count of 0 gives the plain tooltip, 1 and 3
    // the singular and plural English forms. Setting both texts on each tick lets a language
    // change reach the tray.
    const std::size_t updates = ui.update_count();
    tray->translate_menu(i18n::current());
    const std::string tooltip =
        updates == 0 ? std::string(tray::TOOLTIP)
                     : i18n::trn(i18n::current(), std::uint64_t(updates), "Zelvanor Launcher · {n} update available",
                                 "Zelvanor Launcher · {n} updates available");
    tray->set_tooltip(tooltip);
  }

  // Kept outside the tray block so that an end request also works without a tray; `waker` is null
  // until the first `open`. Each quit source adds its own entry, so one tick can return several
  // Quits.
  if (waker && waker->take_end_request()) {
    waker->answer_quit();
    out.push_back(Request::Quit);
  }
  if (host->take_quit()) out.push_back(Request::Quit);
  return out;
}

void Launcher::pause_downloads() { ui.pause_downloads(); }

}  // namespace zelvanor_launcher
