// The package format pages and the default install folder page.
#include "dialogs/dialogs.hpp"
#include "settings_dialog/settings_dialog_internal.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/install_target.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::settings_dialog {
namespace {

using zelvanor_launcher_core::platform::kind_label;
using zelvanor_launcher_core::platform::Os;
using zelvanor_launcher_core::protocol::LatestRelease;

// Both pages build their combo box in kinds_page, so each passes a salt of its own to it.
constexpr std::uint64_t WINDOWS_KINDS_SALT = 0x5e771a6e0020;
constexpr std::uint64_t LINUX_KINDS_SALT = 0x5e771a6e0021;
constexpr std::string_view SYSTEM_PACKAGE = "System package (recommended)";

// An absent kind is a real choice here, the system package, and gets that wording. A present kind
// uses its own label, and both texts go through the translation.
std::string label_of(std::optional<PackageKind> kind) {
  return std::string(kind ? i18n::t(kind_label(*kind)) : i18n::t(SYSTEM_PACKAGE));
}

// One page: the "Install new apps as" row over `choices`, then the list holds the choice alone.
void kinds_page(Area& area, std::vector<PackageKind>& kinds, std::optional<PackageKind> current,
                const std::vector<std::optional<PackageKind>>& choices, std::uint64_t salt) {
  row(area, i18n::t("Install new apps as"), 210, [&](Area& control, tovik_window::Id label) {
    tovik_ui::combo::ComboBox combo = tovik_ui::combo::ComboBox::with(salt, std::nullopt);
    combo.width = 210;
    // A long face (a long label, another language) is cut rather than pushing past the row.
    combo.wrap_mode = tovik_ui::combo::WrapMode::Truncate;
    // The face text is taken before the menu runs, so a choice clicked in this frame shows on the
    // face from the next frame on.
    combo.selected_text = tovik_ui::combo::styled(label_of(current));
    const auto shown = tovik_ui::combo::show_ui(combo, control, [&](Area& menu) {
      for (const auto& choice : choices) {
        tovik_ui::menu::Row entry;
        entry.selected = choice == current;
        // This changes only the local copy of the choice. The caller's list takes it over below,
        // once the row is done.
        if (tovik_ui::menu::selectable(menu, label_of(choice), entry).clicked) current = choice;
      }
    });
    tovik_window::set_labelled_by(control.ctx(), shown.response.id, shown.response.rect, label);
  });
  // The list is rewritten in every frame, clicked or not, so the page cuts a longer list down to
  // its choice: {Deb, Rpm} becomes {Deb}. The system package leaves the list empty, which
  // linux_choice reads back as no kind.
  kinds.clear();
  if (current) kinds.push_back(*current);
  note(area, i18n::t("Updates always use the format an app was installed with."));
}

void plain(Area& area, std::string_view text) {
  tovik_ui::label(area,
                  tovik_window::LayoutJob::single(std::string(text), area.style().font(tovik_window::TextStyle::Body),
                                                  theme::palette(area.ctx()).text),
                  true);
}

}  // namespace

// Only the first entry counts. {PortableZip, Msi} gives PortableZip, while an empty list or one
// that starts with another kind, such as {Deb, PortableZip}, gives Msi. There is always a result,
// so the Windows page never leaves the list empty.
PackageKind windows_choice(const std::vector<PackageKind>& kinds) {
  if (!kinds.empty() && (kinds.front() == PackageKind::Msi || kinds.front() == PackageKind::PortableZip)) {
    return kinds.front();
  }
  return PackageKind::Msi;
}

// An empty list means the system package, so unlike on Windows no format is put in its place.
std::optional<PackageKind> linux_choice(const std::vector<PackageKind>& kinds) {
  if (kinds.empty()) return std::nullopt;
  return kinds.front();
}

void windows_kinds(Area& area, std::vector<PackageKind>& kinds) {
  kinds_page(area, kinds, windows_choice(kinds), {PackageKind::Msi, PackageKind::PortableZip}, WINDOWS_KINDS_SALT);
}

void linux_kinds(Area& area, std::vector<PackageKind>& kinds) {
  kinds_page(area, kinds, linux_choice(kinds),
             {std::nullopt, PackageKind::Deb, PackageKind::Rpm, PackageKind::ArchPkg, PackageKind::Flatpak,
              PackageKind::AppImage},
             LINUX_KINDS_SALT);
}

std::optional<std::string> shared_default_folder(const UiState& ui, Host& host) {
  std::optional<std::string> shared;
  for (const model::AppEntry& entry : ui.entries) {
    // Apps without a found release are passed over and don't count against the agreement.
    if (!entry.latest || !entry.latest->is<LatestRelease::Found>()) continue;
    // The formats come from the settings in the interface state, not from the dialog's draft.
    const auto fresh = install_target::fresh_package(ui.platform, ui.settings.preferred_kinds, entry);
    if (!fresh) continue;
    auto folder = host.default_install_folder(fresh->first, fresh->second);
    // The first app without a folder, or with one that differs, ends the search: folders A, A, B
    // give none at the third app, while A, A give A.
    if (!folder || (shared && *shared != *folder)) return std::nullopt;
    shared = std::move(folder);
  }
  return shared;
}

void install_page(const UiState& ui, settings::Settings& draft, Area& area, Host& host) {
  const Os os = ui.platform.os;
  // Leaving here keeps the draft untouched, so a stored root folder survives on systems where the
  // page can't edit it.
  if (!ui.capabilities.can_install || (os != Os::Windows && os != Os::MacOs && os != Os::Linux)) {
    plain(area, i18n::t("The system manages install locations here."));
    return;
  }
  std::string folder = draft.install_locations.root.value_or("");
  const std::optional<std::string> shared = shared_default_folder(ui, host);
  dialogs::folder_field(area, folder, shared, host);
  // The text field has no absent state, so empty text stands for it in both directions: a missing
  // root is edited as "", and a cleared field removes the root instead of storing an empty path.
  if (folder.empty()) {
    draft.install_locations.root.reset();
  } else {
    draft.install_locations.root = std::move(folder);
  }
  note(area, i18n::t("New installs use this folder. Updates stay in their current location."));
  if (os == Os::Linux) note(area, i18n::t("On Linux, custom folders use AppImage format."));
}

}  // namespace zelvanor_launcher_ui::settings_dialog
