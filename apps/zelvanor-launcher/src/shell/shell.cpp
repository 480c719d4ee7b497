/*
 * Connects one window to the launcher that outlives it. Each logic pass sends the commands left
 * for the first frame, carries out the tick's requests, and then decides whether a close asked for
 * by the user ends in the tray. Going to the tray has two forms: hiding the window in place, or,
 * on Wayland, closing it with `to_tray` set on the launcher. The creator opens the launcher first,
 * since a hidden start depends on whether a tray exists.
 */
#include "shell/shell.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/log.hpp"
#include "log_target.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher {
namespace {

namespace log = base::log;
namespace process = zelvanor_launcher_native::process;
using tovik_window::ViewportCommand;

}  // namespace

bool is_wayland(tovik_window::DisplayKind display, std::optional<std::string_view> session_type) {
  // Either sign is enough, so an X11 window inside a Wayland session counts as Wayland too. An
  // absent session type compares unequal.
  return display == tovik_window::DisplayKind::Wayland || session_type == "wayland";
}

bool is_wayland(tovik_window::DisplayKind display) {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // A string_view must not be made from a null pointer, so an unset variable becomes an empty
  // optional.
  return is_wayland(display, session ? std::optional<std::string_view>(session) : std::nullopt);
}

Shell::Shell(Launcher& launcher, bool hide_in_place) : launcher_(launcher), hide_in_place_(hide_in_place) {}

void Shell::logic(tovik_window::Context& ctx) {
  // Sent ahead of the tick's commands, so a request arriving in the same pass acts after them.
  for (const ViewportCommand& c : first_frame_) ctx.send_viewport_command(c);
  first_frame_.clear();

  for (Request r : launcher_.tick(ctx)) {
    if (r == Request::Quit) {
      // Marks the close as final, so the check below doesn't turn it into a hide. `to_tray` is
      // cleared because a Toggle earlier in the same pass may have set it.
      quitting_ = true;
      launcher_.to_tray = false;
      ctx.send_viewport_command(ViewportCommand::close());
    } else if (r == Request::Toggle && visible_) {
      if (hide_in_place_) {
        visible_ = false;
        ctx.send_viewport_command(ViewportCommand::visible(false));
      } else {
        launcher_.to_tray = true;
        ctx.send_viewport_command(ViewportCommand::close());
      }
    } else {
      // Reached by Show and by a Toggle while hidden. Two Toggles in one pass on a visible window
      // that hides in place thus hide it and show it again.
      visible_ = true;
      if (hide_in_place_) {
        ctx.send_viewport_command(ViewportCommand::visible(true));
        ctx.send_viewport_command(ViewportCommand::minimized(false));
        ctx.send_viewport_command(ViewportCommand::focus());
      } else {
        // A window that isn't hidden in place is still on the desktop here, and Wayland generally
        // doesn't let a program take the focus by itself, so it only asks for attention.
        ctx.send_viewport_command(ViewportCommand::attention(tovik_window::AttentionLevel::Informational));
      }
    }
  }

  // Closes the shell sent itself are left alone, as they have `quitting_` or `to_tray` set
  // already. What remains is kept in the tray only with a tray present and the setting on.
  if (ctx.viewport().close_requested && !quitting_ && !launcher_.to_tray && launcher_.tray &&
      launcher_.ui.settings().close_to_tray) {
    launcher_.ui.hidden_to_tray(*launcher_.host);
    if (hide_in_place_) {
      // Without the cancel the window would be closed instead of hidden; the other branch lets the
      // close go on.
      ctx.send_viewport_command(ViewportCommand::cancel_close());
      visible_ = false;
      ctx.send_viewport_command(ViewportCommand::visible(false));
    } else {
      launcher_.to_tray = true;
    }
  }
}

void Shell::ui(tovik_window::Context& ctx) {
  launcher_.ui.ui(ctx, *launcher_.host);
  auto& urls = ctx.open_urls();
  // Runs after the interface has filled the list. Chat links are taken out so that the framework
  // doesn't open them as well, and several in one frame open the chat once.
  auto chat = std::remove_if(urls.begin(), urls.end(), [](const tovik_window::OpenUrl& u) {
    return u.url == process::DISCORD_INVITE_URL;
  });
  if (chat != urls.end()) {
    urls.erase(chat, urls.end());
    process::open_url_with_fallback(std::string(process::DISCORD_INVITE_URL), std::string(process::DISCUSSIONS_URL));
  }
}

void Shell::raw_input(tovik_window::Context& ctx, tovik_window::RawInput& input) { launcher_.ui.raw_input(ctx, input); }

std::array<float, 4> Shell::clear_color(const tovik_window::Visuals& visuals) {
  if (visuals.dark_mode) return {18 / 255.0f, 19 / 255.0f, 22 / 255.0f, 1.0f};
  return {242 / 255.0f, 241 / 255.0f, 238 / 255.0f, 1.0f};
}

void Shell::save(tovik_window::Store& store) {
  // Writes the same entries as `settings_file::save`, but into the framework's store while a
  // window exists.
  zelvanor_launcher_ui::settings::store(launcher_.ui.settings(),
                                        [&](std::string_view key, std::string text) { store.set_string(key, std::move(text)); });
}

tovik_window::AppCreator window_creator(Launcher& launcher, std::shared_ptr<Waker> waker, bool hidden) {
  // The launcher is held by reference and must outlive the creator and the windows it makes; the
  // waker is shared.
  return [&launcher, waker = std::move(waker), hidden](tovik_window::CreationContext& creation)
             -> std::unique_ptr<tovik_window::App> {
    if (!creation.renderer.empty()) log::info(LOG_TARGET, "drawing with {}", creation.renderer);
    launcher.open(creation, waker);
    auto shell = std::make_unique<Shell>(launcher, !is_wayland(creation.display));
    if (hidden) {
      // With no tray a hidden start would leave nothing to click, so the window is shown after
      // all.
      if (!launcher.tray) {
        shell->first_frame_.push_back(ViewportCommand::visible(true));
      } else if (shell->hide_in_place()) {
        shell->first_frame_.push_back(ViewportCommand::visible(false));
        // Keeps the shell's own flag in step with the hidden window, so that the first Toggle
        // shows it.
        shell->visible_ = false;
      } else {
        // Set before the close is sent, so the logic pass takes it as a move to the tray.
        launcher.to_tray = true;
        shell->first_frame_.push_back(ViewportCommand::close());
      }
    }
    return shell;
  };
}

}  // namespace zelvanor_launcher
