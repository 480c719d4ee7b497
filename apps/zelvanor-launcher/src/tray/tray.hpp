#pragma once
// The notification-area icon and its context menu.
//
// The icon's two event handlers (menu item chosen, icon clicked) only put a `TrayAction` into the
// tray's channel and wake the shell; the shell's tick takes the actions on the main thread, keeps
// the menu texts in the interface language and the tooltip current. On Linux the icon is a
// StatusNotifierItem on the session bus with its menu over com.canonical.dbusmenu, served by a
// GLib main loop on the thread "tray" that the `Tray` owns; on Windows it is a Shell_NotifyIcon
// icon whose events arrive in the main thread's message dispatch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"

namespace zelvanor_launcher::tray {

using base::Result;
using zelvanor_launcher_ui::i18n::lang::Lang;

namespace tray_action {
struct IconClicked {
  bool operator==(const IconClicked&) const = default;
};
struct Show {
  bool operator==(const Show&) const = default;
};
struct Check {
  bool operator==(const Check&) const = default;
};
struct Open {
  std::string link;
  bool operator==(const Open&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
}  // namespace tray_action

// One event of the icon or its menu, in the order of the variants: 0 IconClicked (left button
// released on the icon), 1 Show, 2 Check, 3 Open (a link item), 4 Quit.
struct TrayAction
    : zelvanor_launcher_core::TaggedUnion<tray_action::IconClicked, tray_action::Show, tray_action::Check,
                                          tray_action::Open, tray_action::Quit> {
  using TaggedUnion::TaggedUnion;
  using IconClicked = tray_action::IconClicked;
  using Show = tray_action::Show;
  using Check = tray_action::Check;
  using Open = tray_action::Open;
  using Quit = tray_action::Quit;
};

// The links of the menu: the maker's website and the project's repository page. The chat item's
// link is chosen when it is clicked (`zelvanor_launcher_native::process::discord_url`).
extern const std::string_view WEBSITE_URL;
extern const std::string_view REPOSITORY_URL;

// Shows a desktop notification on the icon itself (Windows: a balloon on the notification-area
// icon). Callable from any thread, also once the tray is gone, which it then reports as an error
// text; the call may wait for the notification area.
using Notifier = std::function<base::Status(const std::string& title, const std::string& body)>;

// The first tooltip, and the tick's tooltip while no update is waiting.
inline constexpr std::string_view TOOLTIP = "Zelvanor Launcher";

// The six text items in menu order (separators after Check and after the chat item), with their
// English texts, which are also their catalog keys.
enum class Item : std::uint8_t { Show = 0, Check = 1, Website = 2, Repository = 3, Chat = 4, Quit = 5 };
inline constexpr std::size_t ITEM_COUNT = 6;
inline constexpr std::array<std::string_view, ITEM_COUNT> ITEM_SOURCES = {
    "Show Zelvanor Launcher", "Check for Updates",         "Visit zelvanor.org",
    "Zelvanor on GitHub",     "Join the Zelvanor Discord", "Quit Zelvanor Launcher",
};

// What the handlers call. `wake` is `Waker::wake`; `quit_from_tray` is `Waker::quit_from_tray`
// (sets the quitting flag and arms the 2-second watchdog), called before a Quit is sent. Both are
// called on the thread the icon's events arrive on and must not block.
struct WakeHooks {
  std::function<void()> wake;
  std::function<void()> quit_from_tray;
};

// An event of the icon itself, as the system reports it.
enum class IconEventKind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class ButtonState : std::uint8_t { Pressed, Released };
struct IconEvent {
  IconEventKind kind = IconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
};

namespace detail {
struct Channel;
struct State;
}  // namespace detail

// Receiving end of the tray's unbounded action channel; the handlers hold the sending end.
class Actions {
 public:
  explicit Actions(std::shared_ptr<detail::Channel> channel);
  // The oldest waiting action, without blocking; none when the channel is empty.
  std::optional<TrayAction> try_receive();

 private:
  std::shared_ptr<detail::Channel> channel_;
};

class Tray {
 public:
  // Builds the six items translated into `lang`, the menu, the icon from the embedded 64 x 64
  // picture with the tooltip "Zelvanor Launcher", and installs the handlers. Fails with the
  // system's or the picture's error text (the caller logs "no tray icon: {}"); nothing of a failed
  // creation stays installed. On Linux it fails when no StatusNotifierWatcher is on the session bus.
  static Result<Tray> create(Lang lang, WakeHooks hooks);
  // The same with another picture (PNG bytes), for the picture's failure path.
  static Result<Tray> create(Lang lang, WakeHooks hooks, std::span<const std::uint8_t> picture);
  // A tray with the same menu, texts and handlers that shows nothing anywhere; the shell's tests
  // drive it through `menu_event`/`icon_event`.
  static Tray headless(Lang lang, WakeHooks hooks);

  Tray(Tray&&) noexcept;
  Tray& operator=(Tray&&) noexcept;
  ~Tray();  // removes the icon and stops the tray's thread

  // The channel the handlers send into.
  Actions& actions();

  // The text the item shows now.
  const std::string& item_text(Item item) const;
  // Shows `text` on the item.
  void set_item_text(Item item, std::string_view text);
  // When `lang` is not the language the texts were last translated into: every item gets its
  // catalog text in `lang` (else the English text) and `lang` is remembered. True when it did.
  bool translate_menu(Lang lang);

  // The code of the language the menu was last translated into; empty until the first
  // `translate_menu`.
  const std::string& lang() const;
  // The tooltip last handed to the icon; empty at creation, though the icon shows "Zelvanor Launcher".
  const std::string& tooltip() const;
  // Hands `text` to the icon when it differs from `tooltip()` and remembers it, whether or not
  // the system took it. An unchanged text makes no system call.
  void set_tooltip(std::string_view text);
  // How to notify through this tray's icon, where the system's notifications belong to the icon
  // (Windows); none elsewhere and for a headless tray.
  std::optional<Notifier> notifier() const;

  // The handlers, as the system calls them; public so that tests drive a headless tray as a
  // person would. `menu_event` takes the id of the item chosen (`item_id`).
  void menu_event(std::int32_t id);
  void icon_event(IconEvent event);
  // The menu library's id of an item.
  std::int32_t item_id(Item item) const;

 private:
  explicit Tray(std::unique_ptr<detail::State> state);
  std::unique_ptr<detail::State> state_;
};

// The longest prefix of `text` that fits in `units` UTF-16 code units, the terminating zero
// included, cut only between code points (the Windows tooltip keeps 128).
std::string fit_utf16(std::string_view text, std::size_t units);

}  // namespace zelvanor_launcher::tray
