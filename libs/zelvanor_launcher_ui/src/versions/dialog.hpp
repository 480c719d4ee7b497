#pragma once
// The version dialog's alternative of `Dialog` (its body in dialog.cpp).
#include <string>
#include <string_view>

#include "app/dialog_body.hpp"

namespace zelvanor_launcher_ui::app::dialog {

struct Versions {
  static constexpr std::string_view WORD = "versions";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Versions&) const = default;
};

}  // namespace zelvanor_launcher_ui::app::dialog
