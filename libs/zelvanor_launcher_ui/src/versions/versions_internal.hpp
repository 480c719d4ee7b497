#pragma once
// The parts of the version choice that read the interface state: the drop-down, the dialog and its
// install button (the settings' updates page draws the launcher's drop-down too).
#include <optional>
#include <string>
#include <string_view>

#include "app/ui_state.hpp"
#include "zelvanor_launcher_ui/versions.hpp"

namespace zelvanor_launcher_ui::versions {

using app::Actions;
using app::UiState;

// The drop-down's face and list for a key, from the settings and the release list received.
Choices choices(const UiState& ui, std::string_view key, const TovikApp& row);

// The drop-down: gives the track an entry picked in this frame (the selected one too); the caller
// writes it, sends the changed backend options at once and queues a forced check. `label` names
// it for assistive technology. Its list draws only the release rows in view, so a list of many
// thousand releases costs a frame little more than a short one.
std::optional<VersionTrack> version_combo(const UiState& ui, Area& area, std::string_view key, const TovikApp& row,
                                          float width, tovik_window::Id label);

// Whether installing the release tagged `tag` over the app's copy goes back to an older version
// that the backend cannot take this copy back to (`model::can_go_back`): such an install is not
// offered. The tag's version is read from the tag, else from the app's release of that tag.
bool going_back_refused(const UiState& ui, const model::AppEntry& entry, std::string_view tag);
// Why: "Going back to an older version of {name} isn't available for this kind of install yet.", in
// `lang` (the backend's own text in English), else in the current language.
std::string going_back_refusal(const TovikApp& app, std::optional<i18n::lang::Lang> lang = std::nullopt);

// The dialog's install button: none, or its text and whether it can be clicked.
struct InstallButton {
  std::string text;  // translated
  bool enabled = false;
  bool operator==(const InstallButton&) const = default;
};
std::optional<InstallButton> install_button(const UiState& ui, std::string_view app);
// Why the install button cannot be clicked, when the reason lasts (`going_back_refusal`); else none.
std::optional<std::string> install_note(const UiState& ui, std::string_view app);

// One frame of the version dialog for an app; true when it is to close (at once for an id
// outside the catalog or without a row).
bool version_dialog(const UiState& ui, Actions& out, Area& area, std::string_view app);

}  // namespace zelvanor_launcher_ui::versions
