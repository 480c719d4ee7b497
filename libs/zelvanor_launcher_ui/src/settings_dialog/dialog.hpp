#pragma once
// The settings dialog's alternative of `Dialog` (its body in dialog.cpp).
#include <string_view>

#include "app/dialog_body.hpp"

namespace zelvanor_launcher_ui::app::dialog {

struct Settings {
  static constexpr std::string_view WORD = "settings";
  static constexpr float INNER_MARGIN = 0;
  std::string_view key() const { return {}; }
  bool body(const DialogBody& b);
  bool operator==(const Settings&) const = default;
};

}  // namespace zelvanor_launcher_ui::app::dialog
