#pragma once
// The settings dialog: its frame (header, the pages in one or two columns in a scroll area, the
// footer with "Done" and "Quit Zelvanor Launcher") and its pages, plus how the pages lay out a
// setting (`row`, `note`). The pages edit the dialog's draft of the settings, every frame; the
// dialog queues the changed draft ahead of what the pages queued, there is no apply step, and the
// next tick sends changed backend options.
//
// Sources under src/settings_dialog: dialog.cpp (the frame and the columns), updates.cpp,
// language.cpp (language and appearance), install.cpp (package formats and the install folder),
// background.cpp (running in the background and the community links), rows.cpp (the row helpers);
// what reads the interface state or queues is declared in settings_dialog_internal.hpp.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik_ui/area.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_core/release.hpp"
#include "zelvanor_launcher_ui/host.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher_ui::settings_dialog {

using i18n::lang::Lang;
using tovik_ui::Area;
using tovik_window::Context;
using zelvanor_launcher_core::platform::PackageKind;

// ---- layout helpers ----

// Draws the control into the area it is given; `label_id` names the row's label, which labels
// the control for assistive technology.
using RowContent = std::function<void(tovik_ui::Area& area, tovik_window::Id label_id)>;

void row(tovik_ui::Area& area, std::string_view label, float control_width, const RowContent& content);
// 12 points, muted, wrapping.
tovik_window::Response note(tovik_ui::Area& area, std::string_view text);

// ---- the frame ----

// The body for a window content area of `content` points: its width less 64 (at most 1000) and
// its height less 48 (at most 820), never below 1.
struct BodySize {
  float width = 0;
  float max_height = 0;
};
BodySize body_size(tovik_window::Vec2 content);
// From this body width on, the pages go into two columns.
inline constexpr float TWO_COLUMNS_FROM = 760;


// ---- updates ----

// The launcher's own row for the version choice and its asset stems.
const zelvanor_launcher_core::catalog::TovikApp& launcher_row();
// Where "Download selected version" goes for a pinned launcher release: its package for this
// system (Windows: installer, then portable ZIP; Linux: AppImage, then .deb), else the release page.
std::string launcher_download_url(const zelvanor_launcher_core::release::Release& release,
                                  const zelvanor_launcher_core::platform::Platform& platform);

// ---- language and appearance ----

// The language drop-down over a copy of the stored code; `title_id` names it.
void language_page(Area& area, std::string& code, std::optional<Lang> cjk_lang, tovik_window::Id title_id);
// After the page: a changed copy is stored and the language to make current is returned (its
// own, else `system`; English for Chinese or Japanese without their installed font); none when
// the copy is unchanged.
std::optional<Lang> apply_language(settings::Settings& settings, const std::string& copy,
                                   std::optional<Lang> cjk_lang, Lang system);
// The stored language (else `system`) is Chinese or Japanese and no system font was found for it.
bool font_missing(const settings::Settings& settings, Lang system);
// The theme cells and "Hide community apps".
void appearance_page(Area& area, settings::ThemeChoice& theme, bool& hide_community_apps);

// ---- package formats and the install folder ----

// The current choice of each page from the stored list, and the pages themselves (each rewrites
// the list to hold the choice alone, or nothing for the Linux page's system package).
PackageKind windows_choice(const std::vector<PackageKind>& kinds);
std::optional<PackageKind> linux_choice(const std::vector<PackageKind>& kinds);
void windows_kinds(Area& area, std::vector<PackageKind>& kinds);
void linux_kinds(Area& area, std::vector<PackageKind>& kinds);


// ---- background and community ----

// Whether the background page has anything to show: a tray, desktops, or a known login item.
bool background_shown(Host& host);
// The community line and "Join the Discord", "Website", "GitHub".
void community_page(Area& area, const std::string& community_url);
// The launcher's repository page.
std::string repository_url();

}  // namespace zelvanor_launcher_ui::settings_dialog
