// The windowless loop: after the window closed into the tray, the shell's tick keeps running on
// the windowless context, woken by the waker or by the earliest repaint the interface asked for;
// it saves changed settings itself since no window store exists.
#include <algorithm>

#include "shell/launcher.hpp"
#include "shell/settings_file.hpp"
#include "base/log.hpp"
#include "log_target.hpp"

namespace zelvanor_launcher {
namespace {
namespace log = base::log;
using std::chrono::nanoseconds;
using SteadyClock = std::chrono::steady_clock;
}  // namespace

bool Launcher::wait_in_tray(WakeReceiver& wakeups) {
  log::debug(LOG_TARGET, "no window: carrying on in the tray");
  zelvanor_launcher_ui::settings::Settings saved = ui.settings();
  for (;;) {
    repaints->clear();
    std::vector<Request> asked;
    ctx.run(tovik_window::no_window(), [&](tovik_window::Context& pass) { asked = tick(pass); });
    const bool quit = std::find(asked.begin(), asked.end(), Request::Quit) != asked.end();
    const bool open = !quit && !asked.empty();

    if (ui.settings() != saved) {
      if (settings_path) settings_file::save(*settings_path, ui.settings());
      saved = ui.settings();
    }
    if (quit) return false;
    if (open) return true;

    std::optional<nanoseconds> soonest;
    while (auto delay = repaints->try_receive()) soonest = soonest ? std::min(*soonest, *delay) : *delay;
    if (!soonest) {
      if (wakeups.wait() == WakeReceiver::Wait::Closed) return false;
      continue;
    }
    const auto now = SteadyClock::now();
    const bool fits = *soonest <= std::chrono::duration_cast<nanoseconds>(SteadyClock::time_point::max() - now);
    WakeReceiver::Wait woke = fits ? wakeups.wait_until(now + std::chrono::duration_cast<SteadyClock::duration>(*soonest))
                                   : wakeups.wait();
    if (woke == WakeReceiver::Wait::Closed) std::this_thread::sleep_for(*soonest);
  }
}

}  // namespace zelvanor_launcher
