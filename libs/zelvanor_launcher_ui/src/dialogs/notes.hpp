#pragma once
// The release notes dialog's alternative of `Dialog` (its body in notes.cpp).
#include <string>
#include <string_view>

#include "app/dialog_body.hpp"

namespace zelvanor_launcher_ui::app::dialog {

struct Notes {
  static constexpr std::string_view WORD = "notes";
  static constexpr float INNER_MARGIN = 0;
  std::string app;
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Notes&) const = default;
};

}  // namespace zelvanor_launcher_ui::app::dialog
