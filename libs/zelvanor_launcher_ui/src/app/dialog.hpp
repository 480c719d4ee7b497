#pragma once
// The one modal dialog that can be open, over its alternatives (each declared beside its body).
#include <string_view>
#include <variant>

#include "dialogs/confirm.hpp"
#include "dialogs/install.hpp"
#include "dialogs/launcher_update.hpp"
#include "dialogs/notes.hpp"
#include "settings_dialog/dialog.hpp"
#include "versions/dialog.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"

namespace zelvanor_launcher_ui::app {

// A view opens one by queuing `UiAction::Open` (replacing any open one); only the dialog host
// closes it, by queuing `UiAction::Close`. Each alternative carries what the host needs of it: the
// word and the key of its modal id, its frame's inner margin and its body.
struct Dialog : zelvanor_launcher_core::TaggedUnion<dialog::Notes, dialog::Uninstall, dialog::Install, dialog::Replace,
                                                     dialog::Settings, dialog::LauncherUpdate, dialog::Versions> {
  using TaggedUnion::TaggedUnion;
  using Notes = dialog::Notes;
  using Uninstall = dialog::Uninstall;
  using Install = dialog::Install;
  using Replace = dialog::Replace;
  using Settings = dialog::Settings;
  using LauncherUpdate = dialog::LauncherUpdate;
  using Versions = dialog::Versions;

  // The word and the key its modal id is made of.
  std::string_view word() const {
    return std::visit([](const auto& d) { return d.WORD; }, value);
  }
  std::string_view key() const {
    return std::visit([](const auto& d) { return d.key(); }, value);
  }
  // The app the dialog is about; empty for the settings and the launcher update.
  std::string_view app() const { return is<LauncherUpdate>() ? std::string_view() : key(); }
  float inner_margin() const {
    return std::visit([](const auto& d) { return d.INNER_MARGIN; }, value);
  }
};

}  // namespace zelvanor_launcher_ui::app
