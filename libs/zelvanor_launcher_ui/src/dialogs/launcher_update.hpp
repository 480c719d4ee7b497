#pragma once
// The launcher update offer's alternative of `Dialog` (its body in launcher_update.cpp).
#include <string_view>

#include "app/dialog_body.hpp"
#include "zelvanor_launcher_core/release.hpp"

namespace zelvanor_launcher_ui::app::dialog {

struct LauncherUpdate {
  static constexpr std::string_view WORD = "launcher-update";
  static constexpr float INNER_MARGIN = MARGIN;
  zelvanor_launcher_core::release::Release release;
  std::string_view key() const { return release.tag; }
  bool body(const DialogBody& b);
  bool operator==(const LauncherUpdate&) const = default;
};

}  // namespace zelvanor_launcher_ui::app::dialog
