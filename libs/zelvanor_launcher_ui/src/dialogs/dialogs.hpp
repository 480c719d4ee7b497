#pragma once
// The modal dialogs over the main window: the host that shows the one open `Dialog` (or, with
// none open, the first feed alert not dismissed yet) and decides when it closes, and the bodies
// of the notes, uninstall, replace, install and launcher-update dialogs with the alert popup.
//
// The frame calls `draw` once per frame after the page and before `Engine::flush_actions`,
// so what a dialog queues is run in the same frame. A body draws one frame of its dialog and
// returns true when the dialog is done; it works on the host's copy of the open dialog (the
// install body edits its folder text there) and never closes its dialog itself, but it may queue
// another dialog, which then stays open in its place.
//
// Sources by role under src/dialogs: host.cpp, title.cpp, notes.cpp, confirm.cpp (uninstall and
// replace), install.cpp (the install dialog and the folder field), launcher_update.cpp, alert.cpp.
#include <optional>
#include <string>
#include <string_view>

#include "app/ui_state.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_window/context.hpp"
#include "tovik_window/image.hpp"
#include "zelvanor_launcher_core/notice.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::dialogs {

using app::Actions;
using app::UiState;
using tovik_ui::Area;
using tovik_window::Context;

inline constexpr float DIALOG_MARGIN = app::dialog::MARGIN;

// One frame of the dialog host on the host's copy of the open dialog (`draft`), or the first
// undismissed alert when none is open. It queues the close; a body that queued another dialog
// has that one stay in its place. A remembered version choice whose dialog is no longer open
// (a view or the tick stored another over it) is queued to go back.
void draw(const UiState& ui, Actions& out, Context& ctx, Host& host, std::optional<app::Dialog>& draft);

// The row at the top of the uninstall, replace, install and launcher-update dialogs: the picture
// at 40 by 40 points when given, 4 points, then the title (22-point heading, wrapping) over the
// line (hud style, when not empty); 14 points of space under it.
void title(Area& area, const std::optional<tovik_window::ImageSource>& picture, std::string_view title,
           std::string_view line);

// The notes dialog's width and greatest height for a content area of `content` points and the
// notes' text scale: the area less 64 by 48, at most 880 by 760 times the scale (never below 1).
struct NotesSize {
  float width = 0;
  float max_height = 0;
};
NotesSize notes_size(tovik_window::Vec2 content, float zoom);

bool notes_dialog(const UiState& ui, Area& area, std::string_view app);
bool uninstall_dialog(const UiState& ui, Actions& out, Area& area, std::string_view app);
bool replace_dialog(const UiState& ui, Actions& out, Area& area, std::string_view app, const std::string& path);
// `discard`: the confirmed install first cancels, dropping the kept download it replaces.
bool install_dialog(const UiState& ui, Actions& out, Area& area, Host& host, std::string_view app, std::string& folder,
                    bool discard = false);
bool launcher_update_dialog(const UiState& ui, Actions& out, Area& area, const zelvanor_launcher_core::release::Release& release);
// Draws one alert; true when "OK" dismissed it in this frame.
bool alert_popup(const UiState& ui, Area& area, const zelvanor_launcher_core::feed::Notice& alert,
                 const theme::Palette& palette);

// The folder field of the install dialog and the default-folder settings page: label, text field
// (its hint the default folder, else "System default"), "Browse…" (the chooser opens at the text,
// else the default folder, else nowhere in particular) and "Use default" (empties the text).
// `take_focus`: the text field takes the keyboard in this frame.
void folder_field(Area& area, std::string& folder, const std::optional<std::string>& default_folder, Host& host,
                  bool take_focus = false);

// The uninstall paragraph for how the app was installed (none: not detected yet).
std::string_view uninstall_paragraph(const std::optional<zelvanor_launcher_core::status::Installed>& installed);

// Where "Download" sends a launcher that cannot replace itself: the release's installer for this
// system, else its portable ZIP (Windows), else the release page.
std::string launcher_download_url(const zelvanor_launcher_core::release::Release& release,
                                  const zelvanor_launcher_core::platform::Platform& platform);

// The GUI id of the install dialog's folder field.
tovik_window::Id folder_field_id();

}  // namespace zelvanor_launcher_ui::dialogs
