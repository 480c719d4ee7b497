#pragma once
// The install dialog's alternative of `Dialog` (its body in install.cpp).
#include <string>
#include <string_view>

#include "app/dialog_body.hpp"

namespace zelvanor_launcher_ui::app::dialog {

struct Install {
  static constexpr std::string_view WORD = "install";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  std::string folder;  // the folder field's text, edited while the dialog is open
  // Reached through "Download again": confirming first cancels, which deletes the kept download.
  bool discard = false;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Install&) const = default;
};

}  // namespace zelvanor_launcher_ui::app::dialog
