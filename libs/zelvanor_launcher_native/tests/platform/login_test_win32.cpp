// The start-at-login item on the real registry: the current user's Run key.
#include "zelvanor_launcher_native/login.hpp"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace login = zelvanor_launcher_native::login;

namespace {

constexpr const wchar_t* RUN = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_entry() {
  wchar_t value[2048];
  DWORD size = sizeof(value);
  DWORD type = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, RUN, L"Zelvanor Launcher", RRF_RT_ANY, &type, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ) return L"<not REG_SZ>";
  return std::wstring(value);
}

TEST(WindowsLoginRunKey, EnablingWritesTheQuotedProgramAndDisablingRemovesIt) {
  wchar_t exe[MAX_PATH * 2];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH * 2);
  ASSERT_GT(n, 0u);

  ASSERT_TRUE(login::set_enabled(true));
  EXPECT_TRUE(login::is_enabled());
  EXPECT_EQ(run_entry(), L"\"" + std::wstring(exe, n) + L"\" --hidden");

  ASSERT_TRUE(login::set_enabled(false));
  EXPECT_FALSE(login::is_enabled());
  EXPECT_EQ(run_entry(), std::nullopt);
  ASSERT_TRUE(login::set_enabled(false)) << "disabling twice";
}

constexpr const wchar_t* APPROVED = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Task Manager's Startup tab turning the item off, on the real registry: the Run value stays and
// the switch reads off; turning it on from here turns the record on.
TEST(WindowsLoginRunKey, TaskManagersOffRecordReadsOffUntilTurnedOnHere) {
  ASSERT_TRUE(login::set_enabled(true));
  const BYTE off[12] = {0x03, 0, 0, 0, 0xd4, 0x0d, 0x43, 0x8d, 0xc8, 0x3b, 0xd9, 0x01};
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, APPROVED, L"Zelvanor Launcher", REG_BINARY, off, sizeof off),
            ERROR_SUCCESS);
  EXPECT_FALSE(login::is_enabled());
  EXPECT_TRUE(run_entry().has_value());

  ASSERT_TRUE(login::set_enabled(true));
  EXPECT_TRUE(login::is_enabled());
  BYTE record[64];
  DWORD size = sizeof record;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, APPROVED, L"Zelvanor Launcher", RRF_RT_REG_BINARY, nullptr, record, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(record[0], 0x02);

  ASSERT_TRUE(login::set_enabled(false));
  EXPECT_EQ(::RegDeleteKeyValueW(HKEY_CURRENT_USER, APPROVED, L"Zelvanor Launcher"), ERROR_SUCCESS);
}

}  // namespace
