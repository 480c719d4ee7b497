/*
 * Holds what each confirmation must remember between frames: the app's id and, for a replacement,
 * the folder to overwrite.
 */
#pragma once
// The uninstall and replace confirmations' alternatives of `Dialog` (their bodies in confirm.cpp).
#include <string>
#include <string_view>

#include "app/dialog_body.hpp"

namespace zelvanor_launcher_ui::app::dialog {

struct Uninstall {
  static constexpr std::string_view WORD = "uninstall";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  // A view into `app`, valid only while this dialog lives and its id is unchanged.
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Uninstall&) const = default;
};
struct Replace {
  static constexpr std::string_view WORD = "replace";
  static constexpr float INNER_MARGIN = MARGIN;
  std::string app;
  std::string path;
  // The path is not part of the key: two replacements of one app share it, yet compare unequal
  // when their paths differ.
  std::string_view key() const { return app; }
  bool body(const DialogBody& b);
  bool operator==(const Replace&) const = default;
};

}  // namespace zelvanor_launcher_ui::app::dialog
