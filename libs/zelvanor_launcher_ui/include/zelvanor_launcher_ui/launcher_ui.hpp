#pragma once
// The interface state of the program: one per process, created before the first window and kept
// while only the tray icon is left. The shell drives it: `logic` on every tick (with or without a
// window), `ui` on every frame of an open window, `attach` for each new window.
//
// For now the window shows its own title bar with the window buttons over an empty body; the
// tick logic takes the backend's events into the rows, announces updates, and asks the host to
// quit when the backend quits for a launcher update.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tovik_window/context.hpp"
#include "tovik_window/input.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/model.hpp"
#include "zelvanor_launcher_ui/settings.hpp"
#include "zelvanor_launcher_ui/theme_choice.hpp"

namespace zelvanor_launcher_ui::app {

using zelvanor_launcher_core::protocol::Backend;
using zelvanor_launcher_core::protocol::BackendOptions;
using tovik_window::Context;

// The open modal dialog.
enum class Dialog : std::uint8_t { Settings };

// The title bar's height.
inline constexpr float TITLE_BAR_HEIGHT = 48;

// The texts of the one-time notice when the window goes to the tray.
inline constexpr std::string_view TRAY_HINT_TITLE = "Zelvanor Launcher is still running";
inline constexpr std::string_view TRAY_HINT_BODY =
    "It's in the tray: open it or quit it from the tray icon, or turn this off in the settings.";

class LauncherUi {
 public:
  // Installs the image loaders and the fonts into the windowless context, one row per suite app;
  // owns the backend from then on.
  LauncherUi(Context& ctx, std::unique_ptr<Backend> backend, settings::Settings settings);

  // Binds the interface to a new window's context: loaders and fonts again, the theme applied at
  // the next frame.
  void attach(Context& ctx);
  // The per-tick logic: the interface language, the backend options, the backend's events.
  void logic(Context& ctx, Host& host);
  // One frame of the window.
  void ui(Context& ctx, Host& host);
  void raw_input(Context& ctx, tovik_window::RawInput& input);
  // The window was hidden or closed into the tray by a close request: the first time ever, a
  // notice that the program keeps running.
  void hidden_to_tray(Host& host);
  // Whether a row passes a list filter (hidden apps only under `Filter::Hidden`).
  bool in_filter(const model::AppEntry& entry, settings::Filter filter) const;
  // Sends the backend options when they differ from the ones sent last.
  void configure();
  // A check the user asked for: attempts forgotten, a forced check and a detection, and the time
  // of this refresh.
  void check_now();

  settings::Settings settings;
  std::optional<Dialog> dialog;
  std::vector<model::AppEntry> entries;
  std::unique_ptr<Backend> backend;
  std::set<std::string, std::less<>> auto_attempts;  // app ids updated automatically this run
  std::optional<std::int64_t> last_refresh;          // Unix seconds
  std::optional<i18n::lang::Lang> cjk_lang;
  std::optional<theme::ThemeChoice> applied_theme;

 private:
  i18n::lang::Lang interface_lang() const;
  void install(Context& ctx);

  std::optional<BackendOptions> sent_options_;
  zelvanor_launcher_core::protocol::Capabilities capabilities_;
  std::optional<zelvanor_launcher_core::platform::Platform> platform_;
};

}  // namespace zelvanor_launcher_ui::app
