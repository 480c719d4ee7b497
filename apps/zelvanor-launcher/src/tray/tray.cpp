// The tray's shared logic: the items and their texts, the action channel, the two handlers and
// the picture; the system's icon is in tray_posix.cpp / tray_win32.cpp.
#include "tray/tray.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <utility>

#include "tray_picture.hpp"
#include "tovik_window/image.hpp"
#include "tray/tray_system.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_native/process.hpp"
#include "zelvanor_launcher_ui/i18n_translate.hpp"

namespace zelvanor_launcher::tray {

namespace addresses = zelvanor_launcher_core::addresses;
namespace process = zelvanor_launcher_native::process;
namespace translate = zelvanor_launcher_ui::i18n::translate;
using base::fail;

const std::string_view WEBSITE_URL = addresses::MAKER_WEBSITE;
const std::string_view REPOSITORY_URL = "https://github.com/quenz/zelvanor";

namespace detail {

// Filled on whichever thread the icon's events arrive and drained through `Actions` by the tick;
// the mutex is held just for the push or pop.
struct Channel {
  std::mutex mutex;
  std::deque<TrayAction> queue;
};

// The part of a tray that must keep its address: the system icon holds a reference to it as its
// handlers, so `Tray` keeps it behind a unique_ptr and can itself be moved. `channel` is declared
// before `actions`, which copies it during construction.
struct State final : system::Handlers {
  State(WakeHooks wake_hooks, Lang lang)
      : channel(std::make_shared<Channel>()), actions(channel), hooks(std::move(wake_hooks)) {
    for (std::size_t i = 0; i < ITEM_COUNT; ++i) texts[i] = std::string(translate::tr(lang, ITEM_SOURCES[i]));
  }
  ~State() override { icon.reset(); }  // no handler runs once the icon is gone

  void send(TrayAction action) {
    {
      std::lock_guard lock(channel->mutex);
      channel->queue.push_back(std::move(action));
    }
    // The wake comes after the push, so the woken tick finds the action, and outside the lock, so
    // the hook never runs with the channel held.
    if (hooks.wake) hooks.wake();
  }

  void menu_event(std::int32_t id) override {
    // Compares with the ids the system icon or `headless` handed out; an id that matches no item
    // falls through and sends nothing.
    auto is = [&](Item item) { return id == ids[static_cast<std::size_t>(item)]; };
    if (is(Item::Show)) {
      send(TrayAction::Show{});
    } else if (is(Item::Check)) {
      send(TrayAction::Check{});
    } else if (is(Item::Quit)) {
      // The quitting flag and watchdog are set before the action is queued, so a stuck main thread
      // that never reads the queue is still covered.
      if (hooks.quit_from_tray) hooks.quit_from_tray();
      send(TrayAction::Quit{});
    } else if (is(Item::Chat)) {
      process::ensure_discord_detection_started();
      send(TrayAction::Open{std::string(process::discord_url())});
    } else if (is(Item::Website)) {
      send(TrayAction::Open{std::string(WEBSITE_URL)});
    } else if (is(Item::Repository)) {
      send(TrayAction::Open{std::string(REPOSITORY_URL)});
    }
  }

  void icon_event(IconEvent event) override {
    // Acts on the release alone, so one press and release gives one action; other buttons, double
    // clicks and pointer movement are dropped.
    if (event.kind == IconEventKind::Click && event.button == MouseButton::Left &&
        event.state == ButtonState::Released) {
      send(TrayAction::IconClicked{});
    }
  }

  std::shared_ptr<Channel> channel;
  Actions actions;
  WakeHooks hooks;
  std::array<std::int32_t, ITEM_COUNT> ids{};
  std::array<std::string, ITEM_COUNT> texts;
  std::string lang;
  std::string tooltip;
  std::unique_ptr<system::SystemIcon> icon;  // none for a headless tray
};

}  // namespace detail

namespace {

std::span<const std::uint8_t> embedded_picture() {
  const std::string_view bytes = embedded::tray;
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

Result<system::Picture> decode_picture(std::span<const std::uint8_t> png) {
  ZL_TRY(auto image, tovik_window::decode_image(png));
  // `fit_picture` indexes four bytes per pixel from width and height, so a buffer of another size
  // is refused here: 64 x 64 must bring exactly 16384 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return fail("the tray picture has no pixels");
  }
  return system::Picture{image.width, image.height, std::move(image.rgba)};
}

}  // namespace

Actions::Actions(std::shared_ptr<detail::Channel> channel) : channel_(std::move(channel)) {}

std::optional<TrayAction> Actions::try_receive() {
  std::lock_guard lock(channel_->mutex);
  if (channel_->queue.empty()) return std::nullopt;
  TrayAction action = std::move(channel_->queue.front());
  channel_->queue.pop_front();
  return action;
}

Result<Tray> Tray::create(Lang lang, WakeHooks hooks) { return create(lang, std::move(hooks), embedded_picture()); }

Result<Tray> Tray::create(Lang lang, WakeHooks hooks, std::span<const std::uint8_t> picture) {
  auto state = std::make_unique<detail::State>(std::move(hooks), lang);
  system::IconSpec spec;
  ZL_TRY(spec.picture, decode_picture(picture));
  spec.tooltip = std::string(TOOLTIP);
  spec.texts = state->texts;
  // Fills `ids` as well as the icon. If it fails, `state` is destroyed on return, and the hooks
  // and the channel go with it.
  ZL_TRY(state->icon, system::create_system_icon(spec, *state, state->ids));
  return Tray(std::move(state));
}

Tray Tray::headless(Lang lang, WakeHooks hooks) {
  auto state = std::make_unique<detail::State>(std::move(hooks), lang);
  // Ids run from 1 to 6 in the order of `Item`, so each differs from the zero that `ids` starts
  // with.
  for (std::size_t i = 0; i < ITEM_COUNT; ++i) state->ids[i] = static_cast<std::int32_t>(i + 1);
  return Tray(std::move(state));
}

Tray::Tray(std::unique_ptr<detail::State> state) : state_(std::move(state)) {}
Tray::Tray(Tray&&) noexcept = default;
Tray& Tray::operator=(Tray&&) noexcept = default;
Tray::~Tray() = default;

Actions& Tray::actions() { return state_->actions; }

const std::string& Tray::item_text(Item item) const { return state_->texts[static_cast<std::size_t>(item)]; }

void Tray::set_item_text(Item item, std::string_view text) {
  std::string& current = state_->texts[static_cast<std::size_t>(item)];
  // An unchanged text stops here, so `translate_menu` can pass all six items and only those that
  // differ reach the system.
  if (current == text) return;
  current = std::string(text);
  if (state_->icon) state_->icon->set_item_text(item, text);
}

bool Tray::translate_menu(Lang lang) {
  // `state_->lang` starts empty even though the texts were already translated at creation, so the
  // first call with a real language code goes through and returns true.
  if (state_->lang == lang->code) return false;
  for (std::size_t i = 0; i < ITEM_COUNT; ++i) set_item_text(static_cast<Item>(i), translate::tr(lang, ITEM_SOURCES[i]));
  state_->lang = std::string(lang->code);
  return true;
}

const std::string& Tray::lang() const { return state_->lang; }
const std::string& Tray::tooltip() const { return state_->tooltip; }

void Tray::set_tooltip(std::string_view text) {
  if (state_->tooltip == text) return;
  state_->tooltip = std::string(text);
  if (state_->icon) (void)state_->icon->set_tooltip(text);  // a refused text is still remembered
}

std::optional<Notifier> Tray::notifier() const {
  if (!state_->icon) return std::nullopt;
  return state_->icon->notifier();
}

void Tray::menu_event(std::int32_t id) { state_->menu_event(id); }
void Tray::icon_event(IconEvent event) { state_->icon_event(event); }
std::int32_t Tray::item_id(Item item) const { return state_->ids[static_cast<std::size_t>(item)]; }

// Scales by area averaging and centres a picture that is not square on a transparent square. A
// side below 1 gives an empty picture, and a source whose buffer does not match its size gives a
// fully transparent one.
system::Picture system::fit_picture(const Picture& picture, int side) {
  if (side < 1) return {};
  if (picture.width == side && picture.height == side) return picture;
  Picture out{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 0)};
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return out;
  }
  // Source pixels per output pixel, and where the picture's box starts in the square.
  const double step = double(std::max(picture.width, picture.height)) / side;
  // For a 64 x 32 picture and side 32, step is 2, left is 0 and top is 16: output row 0 covers
  // source rows -16 to -14 and stays transparent, and row 8 is the first to show the picture.
  const double left = (double(side) * step - picture.width) / 2, top = (double(side) * step - picture.height) / 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      double sum[4] = {0, 0, 0, 0};
      const double x0 = x * step - left, x1 = x0 + step, y0 = y * step - top, y1 = y0 + step;
      for (int sy = std::max(0, int(std::floor(y0))); sy < std::min(picture.height, int(std::ceil(y1))); ++sy) {
        // The share of this source row inside the output pixel. With step 2.5 and no offset,
        // output row 1 spans 2.5 to 5, so rows 2, 3 and 4 weigh 0.5, 1 and 1.
        const double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
        for (int sx = std::max(0, int(std::floor(x0))); sx < std::min(picture.width, int(std::ceil(x1))); ++sx) {
          const double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
          const std::uint8_t* p = &picture.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(sx)) * 4];
          // Colour is weighted by alpha as well as by area, so transparent pixels do not bleed
          // their hidden colour into the edges.
          const double a = w * p[3];
          sum[0] += a * p[0];
          sum[1] += a * p[1];
          sum[2] += a * p[2];
          sum[3] += a;
        }
      }
      std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)) * 4];
      // Colour is divided by the summed alpha, which must not be zero; a fully transparent pixel
      // keeps its zeros.
      if (sum[3] > 0) {
        for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / sum[3]), 0L, 255L));
      }
      // Alpha is averaged over the whole output pixel, the area outside the picture included. With
      // step 2, two opaque and two transparent source pixels give 510 / 4 = 127.5, stored as 128.
      q[3] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[3] / (step * step)), 0L, 255L));
    }
  }
  return out;
}

std::string fit_utf16(std::string_view text, std::size_t units) {
  if (units == 0) return {};
  std::size_t used = 1;  // the terminating zero
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto cp = base::utf8::next(text, next);
    // Text that cannot be decoded ends the prefix here; what came before is kept.
    if (!cp) break;
    // Code points from 0x10000 up take a surrogate pair. With 4 units, "ab" followed by an emoji
    // uses 1 + 1 + 1 = 3, the emoji would make it 5, and the result is "ab".
    const std::size_t need = *cp >= 0x10000 ? 2 : 1;
    if (used + need > units) break;
    used += need;
    pos = next;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace zelvanor_launcher::tray
