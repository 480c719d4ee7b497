// The desktop host's Windows side: the animation preference from the user's registry, the
// notification through the notification area and the shell's folder chooser.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_system.hpp"
#include "testsupport/temp_dir.hpp"
#include "tovik_update/win32.hpp"  // after the project's headers: it brings <windows.h>

namespace zelvanor_launcher::desktop {
namespace {

namespace fs = std::filesystem;
constexpr wchar_t DESKTOP_KEY[] = L"Control Panel\\Desktop";
constexpr wchar_t MASK_VALUE[] = L"UserPreferencesMask";

// The user's own value, put back as it was (or removed again) at scope end.
class KeptMask {
 public:
  // Asks for the size and type first, then reads the bytes into a buffer of that size. When there
  // is no value, saved_ stays empty, which tells the destructor to delete whatever the test wrote.
  KeptMask() {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, DESKTOP_KEY, MASK_VALUE, RRF_RT_ANY, &type_, nullptr, &size) !=
        ERROR_SUCCESS) {
      return;
    }
    std::vector<std::uint8_t> bytes(size);
    if (::RegGetValueW(HKEY_CURRENT_USER, DESKTOP_KEY, MASK_VALUE, RRF_RT_ANY, &type_, bytes.data(), &size) ==
        ERROR_SUCCESS) {
      // The second call sets size to the bytes it really wrote, so the copy is cut to that.
      bytes.resize(size);
      saved_ = std::move(bytes);
    }
  }
  ~KeptMask() {
    if (saved_) {
      ::RegSetKeyValueW(HKEY_CURRENT_USER, DESKTOP_KEY, MASK_VALUE, type_, saved_->data(),
                        static_cast<DWORD>(saved_->size()));
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, DESKTOP_KEY, MASK_VALUE);
    }
  }
  // A copy would put the value back a second time, at the end of its own scope.
  KeptMask(const KeptMask&) = delete;
  KeptMask& operator=(const KeptMask&) = delete;

 private:
  // Kept from the read so that the value goes back with the type it had.
  DWORD type_ = REG_BINARY;
  std::optional<std::vector<std::uint8_t>> saved_;
};

TEST(WindowsDesktop, ReducedMotionFromTheUsersPreferenceMask) {
  // Must come before the first write to the registry. It also restores the value when the ASSERT
  // below leaves the test early.
  KeptMask kept;
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> mask;
    bool reduce;
  };
  const Case cases[] = {
      {"Windows' default, animations on", std::vector<std::uint8_t>{0x9E, 0x1E, 0x07, 0x80, 0x12, 0x00, 0x00, 0x00}, false},
      {"animations off in the fifth byte", std::vector<std::uint8_t>{0x9E, 0x1E, 0x07, 0x80, 0x10, 0x00, 0x00, 0x00}, true},
      {"too short to say", std::vector<std::uint8_t>{0x9E, 0x1E, 0x07, 0x80}, false},
      {"no value", std::nullopt, false},
  };
  // Each mask is written to the real registry value before the call, so this covers the reading as
  // well as the rule: 0x12 holds bit 0x02 and 0x10 doesn't. Four bytes or no value leave motion
  // on.
  for (const Case& c : cases) {
    if (c.mask) {
      ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, DESKTOP_KEY, MASK_VALUE, REG_BINARY, c.mask->data(),
                                  static_cast<DWORD>(c.mask->size())),
                ERROR_SUCCESS);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, DESKTOP_KEY, MASK_VALUE);
    }
    EXPECT_EQ(system::reduce_motion(), c.reduce) << c.what;
  }
}

TEST(WindowsDesktop, NotificationTakenByTheNotificationArea) {
  // Longer than the balloon's fields (63 and 255 characters): cut, not refused.
  const std::string title = "Orvo 2.0 is ready \xe2\x80\x94 " + std::string(80, 'T');
  // The literal is split after \x9f because the "e" that follows is a hex digit and would be read
  // as part of the escape. The text has 311 characters and the title 100, both over their fields,
  // with some that take several bytes in UTF-8.
  const std::string body = "Stra\xc3\x9f" "e, \xe6\x9b\xb4\xe6\x96\xb0 " + std::string(300, 'b');
  const base::Status shown = system::show_notification(title, body);
  EXPECT_TRUE(shown) << shown.error();
}

// The chooser as a person answers it: waits for the dialog this process shows, then presses
// `button` in it. Answers whether a dialog came.
class Answer {
 public:
  // The thread looks every 100 ms for up to 60 seconds and gives up sooner once finish sets stop_.
  // found_ is set before the button is pressed, so it says that a dialog came, not that it closed.
  explicit Answer(WORD button)
      : thread_([this, button] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            if (HWND dialog = find_dialog()) {
              found_ = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it fill its view
              ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
              // The press is posted, not sent, so this thread ends without waiting for the dialog
              // to handle it.
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~Answer() { finish(); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  // May be called more than once: the destructor calls it again, and joinable() is false by then.
  // Reading found_ after the join gives the thread's final answer.
  bool finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return found_;
  }

 private:
  // EnumWindows goes through the top-level windows of all programs, so a match must belong to this
  // process, be visible and have the system's dialog class, "#32770". The callback can't capture,
  // so the result travels through its LPARAM, and FALSE stops the search at the first match.
  static HWND find_dialog() {
    struct Search {
      HWND found = nullptr;
    } search;
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          DWORD process = 0;
          ::GetWindowThreadProcessId(window, &process);
          wchar_t name[16] = {};
          ::GetClassNameW(window, name, 16);
          if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) && std::wstring(name) == L"#32770") {
            reinterpret_cast<Search*>(param)->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> found_{false};
  // Declared last because members are initialised in that order: the thread uses both flags as
  // soon as it starts.
  std::thread thread_;
};

TEST(WindowsDesktop, FolderChooserCancelledGivesNothing) {
  testsupport::TempDir dir;
  // Has to be running before choose_folder, which holds this thread until the dialog is answered.
  Answer cancel(IDCANCEL);
  EXPECT_EQ(system::choose_folder(dir.path()), std::nullopt);
  // Tells a cancelled dialog from one that never opened, as an empty result alone wouldn't show
  // which it was.
  EXPECT_TRUE(cancel.finish()) << "no folder dialog was shown";
}

}  // namespace
}  // namespace zelvanor_launcher::desktop
