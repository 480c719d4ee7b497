#pragma once
// What the shared tray logic (tray.cpp) and the system's icon (tray_posix.cpp, tray_win32.cpp)
// share: the icon's description, the handlers it calls and the operations it offers.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher::tray::system {

// Straight 8-bit RGBA pixels, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// `picture` at `side` by `side` pixels (a square picture; another is fitted by its longer side,
// centred), each pixel the alpha-weighted mean of the area it covers: crisp at whole factors, no
// pixel lost at others. Unchanged at its own size; empty for a side below 1.
Picture fit_picture(const Picture& picture, int side);

struct IconSpec {
  Picture picture;
  std::string tooltip;
  std::array<std::string, ITEM_COUNT> texts;  // in menu order
};

// Called on the thread the system delivers events on; neither blocks.
class Handlers {
 public:
  virtual ~Handlers() = default;
  virtual void menu_event(std::int32_t id) = 0;
  virtual void icon_event(IconEvent event) = 0;
};

class SystemIcon {
 public:
  virtual ~SystemIcon() = default;  // removes the icon; no handler runs after it returned
  virtual void set_item_text(Item item, std::string_view text) = 0;
  // False when the system refused the text.
  virtual bool set_tooltip(std::string_view text) = 0;
  // The icon's own notifications (`Tray::notifier`); none where the system has none.
  virtual std::optional<Notifier> notifier() const = 0;
};

// Shows the icon with its menu. `ids` receives the menu library's id of each item before the
// first event can reach `handlers`, which must outlive the icon.
base::Result<std::unique_ptr<SystemIcon>> create_system_icon(
    const IconSpec& spec, Handlers& handlers, std::array<std::int32_t, ITEM_COUNT>& ids);

// Whether the icon may be made on a thread that then ends: on Windows its hidden window belongs
// to the thread that made it, which must deliver its messages and whose end destroys it.
bool icon_outlives_its_thread();

}  // namespace zelvanor_launcher::tray::system
