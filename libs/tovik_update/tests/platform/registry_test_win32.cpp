// The registry member on Wine's or Windows' real registry, checked against the Windows API itself.
#include "tovik_update/registry.hpp"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tovik_update/detect.hpp"
#include "windows_support_win32.hpp"

namespace reg = tovik_update::registry;
namespace detect = tovik_update::detect;
using reg::Root;
using reg::Type;

namespace {

// The process id keeps runs that happen at the same time out of each other's keys.
const std::string KEY = "Software\\ZelvanorWin64Tests\\" + std::to_string(::GetCurrentProcessId());

// Reads a value straight through the API in one explicit view, bypassing the member.
std::optional<std::pair<DWORD, std::vector<std::uint8_t>>> api_read(HKEY root, REGSAM view, const std::string& key,
                                                                    const std::string& name) {
  // Keys and values that cannot be opened or read all end as nullopt, so callers see one kind of
  // failure.
  HKEY h = nullptr;
  // The view flag is part of the access mask. KEY_WOW64_32KEY or KEY_WOW64_64KEY picks a machine
  // view whatever the bitness of this process, and 0 leaves the default.
  if (::RegOpenKeyExW(root, win64_test::wide(key).c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  const std::wstring wname = win64_test::wide(name);
  // With a null buffer the call reports only the type and the size in bytes; the second call
  // fetches the data into a buffer of that size.
  LONG rc = ::RegQueryValueExW(h, wname.c_str(), nullptr, &type, nullptr, &size);
  std::vector<std::uint8_t> data(size);
  if (rc == ERROR_SUCCESS) rc = ::RegQueryValueExW(h, wname.c_str(), nullptr, &type, data.data(), &size);
  ::RegCloseKey(h);
  // Checked only after the key is closed, so the handle is released on failure as well.
  if (rc != ERROR_SUCCESS) return std::nullopt;
  // The second call sets size to the bytes it really delivered, so the buffer is cut to that.
  data.resize(size);
  return std::make_pair(type, data);
}

class WindowsRegistry : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early, so a failed run leaves no values behind. The
  // results are ignored because a test usually touches only some of these roots and may have
  // removed its key itself.
  void TearDown() override {
    for (Root root : {Root::CurrentUser, Root::LocalMachine64, Root::LocalMachine32}) {
      (void)reg::remove_key(root, KEY);
    }
  }
};

TEST_F(WindowsRegistry, ValuesRoundTripAndAreWhatTheApiReads) {
  // Covers text outside ASCII, numbers whose byte order shows, a list with an empty string inside,
  // and the default value under the empty name.
  const std::vector<std::pair<std::string, reg::Value>> values = {
      {"text", reg::sz("caf\xC3\xA9 \xE6\x97\xA5")},
      {"expand", reg::sz("%SystemRoot%\\x", Type::ExpandSz)},
      {"multi", reg::multi_sz({"one", "", "tw\xC3\xB6"})},
      {"dword", reg::dword(0xDEADBEEF)},
      {"qword", reg::qword(0x0123456789ABCDEFull)},
      {"binary", reg::binary({0, 1, 2, 255})},
      {"", reg::sz("the default value")},
  };
  // All values are written before the first is read, so a write that disturbed an earlier value
  // would show.
  for (const auto& [name, value] : values) {
    ASSERT_TRUE(reg::write(Root::CurrentUser, KEY + "\\Sub", name, value)) << name;
  }
  for (const auto& [name, value] : values) {
    auto back = reg::read(Root::CurrentUser, KEY + "\\sub", name);  // key paths ignore case
    // The outer check is that the read succeeded, the inner one that the value exists.
    ASSERT_TRUE(back && *back) << name;
    EXPECT_EQ(**back, value) << name;
    // Reading back through the same code could hide an encoding mistake made in both directions.
    // The direct API read pins the type number and the exact bytes.
    auto api = api_read(HKEY_CURRENT_USER, 0, KEY + "\\Sub", name);
    ASSERT_TRUE(api) << name;
    EXPECT_EQ(api->first, static_cast<DWORD>(value.type)) << name;
    EXPECT_EQ(api->second, value.data) << name;
  }
  auto multi = reg::read(Root::CurrentUser, KEY + "\\Sub", "multi");
  ASSERT_TRUE(multi && *multi);
  // An empty string inside a REG_MULTI_SZ ends the list as Windows reads it.
  EXPECT_EQ(reg::as_multi_sz(**multi), (std::vector<std::string>{"one"}));

  auto names = reg::value_names(Root::CurrentUser, KEY + "\\Sub");
  ASSERT_TRUE(names);
  // The default value is listed too, with its empty name, so the counts match.
  EXPECT_EQ(names->size(), values.size());
  EXPECT_EQ(reg::remove(Root::CurrentUser, KEY + "\\Sub", "dword"), true);
  EXPECT_EQ(reg::remove(Root::CurrentUser, KEY + "\\Sub", "dword"), false);
  // After removal the read still succeeds and holds no value; absence is not an error.
  auto gone = reg::read(Root::CurrentUser, KEY + "\\Sub", "dword");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

TEST_F(WindowsRegistry, TheTwoMachineViewsAreApart) {
  // Writing below HKEY_LOCAL_MACHINE normally needs an elevated account on Windows, so this test
  // depends on how it is run.
  ASSERT_TRUE(reg::write(Root::LocalMachine32, KEY, "view", reg::sz("32")));
  ASSERT_TRUE(reg::write(Root::LocalMachine64, KEY, "view", reg::sz("64")));
  auto in32 = api_read(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, KEY, "view");
  auto in64 = api_read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, KEY, "view");
  ASSERT_TRUE(in32 && in64);
  // The API hands back plain bytes, so they are wrapped as a Sz value to reuse the decoder.
  EXPECT_EQ(reg::as_string({Type::Sz, in32->second}), "32");
  EXPECT_EQ(reg::as_string({Type::Sz, in64->second}), "64");
  // The 32-bit view is the WOW6432Node subtree of the 64-bit one.
  auto node = api_read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY,
                       "Software\\WOW6432Node\\ZelvanorWin64Tests\\" + std::to_string(::GetCurrentProcessId()), "view");
  ASSERT_TRUE(node);
  EXPECT_EQ(reg::as_string({Type::Sz, node->second}), "32");

  // Removing the key in one view must leave the key of the same path in the other.
  EXPECT_EQ(reg::remove_key(Root::LocalMachine32, KEY), true);
  EXPECT_EQ(reg::key_exists(Root::LocalMachine32, KEY), false);
  EXPECT_EQ(reg::key_exists(Root::LocalMachine64, KEY), true);
}

TEST_F(WindowsRegistry, SubkeysAndTreeRemoval) {
  // The path a\deep\er is created in one call, so the missing levels in between have to be made as
  // well.
  for (const char* sub : {"b", "a\\deep\\er", "\xC3\xA9"}) ASSERT_TRUE(reg::create_key(Root::CurrentUser, KEY + "\\" + sub));
  auto subs = reg::subkeys(Root::CurrentUser, KEY);
  ASSERT_TRUE(subs);
  // The test does not rely on the order of enumeration. The sort goes by bytes, which puts the
  // accented name, starting with C3, after "b".
  std::sort(subs->begin(), subs->end());
  EXPECT_EQ(*subs, (std::vector<std::string>{"a", "b", "\xC3\xA9"}));
  // A missing key lists as empty and still counts as success.
  EXPECT_EQ(reg::subkeys(Root::CurrentUser, KEY + "\\missing"), std::vector<std::string>{});
  // The key still has children here, nested three deep under a, and all of them must go with it.
  EXPECT_EQ(reg::remove_key(Root::CurrentUser, KEY), true);
  EXPECT_EQ(reg::key_exists(Root::CurrentUser, KEY + "\\a"), false);
  EXPECT_EQ(reg::remove_key(Root::CurrentUser, KEY), false);
}

// The registration search and the App Paths lookup on the real Uninstall and App Paths keys.
class WindowsRegistrationKeys : public ::testing::Test {
 protected:
  static constexpr const char* UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  static constexpr const char* APP_PATHS = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  // The last group always has twelve digits: eight zeros and a number from 1000 to 9999. Process
  // id 12345 gives 1000 + 3345 = 4345, so the group reads 000000004345.
  const std::string code_ = "{0E0F7B5C-5A1E-4C1B-9D7E-" + std::string("00000000") +
                            std::to_string(1000 + ::GetCurrentProcessId() % 9000) + "}";
  const std::string stem_ = "zlwin64test" + std::to_string(::GetCurrentProcessId());
  void TearDown() override {
    // These parents are the machine's real keys, so only the subkeys named after this process are
    // removed.
    for (Root view : {Root::LocalMachine64, Root::LocalMachine32, Root::CurrentUser}) {
      (void)reg::remove_key(view, UNINSTALL + code_);
      (void)reg::remove_key(view, APP_PATHS + stem_ + ".exe");
    }
  }
};

TEST_F(WindowsRegistrationKeys, SearchFindsTheRecordInItsViewAndAppPathsGivesTheProgram) {
  // The uninstall record goes only into the 32-bit view and the App Paths entry only into the
  // 64-bit one, so each lookup has to use the right view to succeed.
  ASSERT_TRUE(reg::write(Root::LocalMachine32, UNINSTALL + code_, "Publisher", reg::sz("Dovrane LLC")));
  ASSERT_TRUE(reg::write(Root::LocalMachine32, UNINSTALL + code_, "DisplayName", reg::sz("Orvo Win64 Test")));
  ASSERT_TRUE(reg::write(Root::LocalMachine32, UNINSTALL + code_, "DisplayVersion", reg::sz("2.4.1")));
  ASSERT_TRUE(reg::write(Root::LocalMachine32, UNINSTALL + code_, "InstallLocation", reg::sz("C:\\Orvo Test")));
  // The program is the default value of the App Paths key. It is stored in quotes, which app_path
  // has to strip.
  ASSERT_TRUE(reg::write(Root::LocalMachine64, APP_PATHS + stem_ + ".exe", "", reg::sz("\"C:\\Orvo Test\\o.exe\"")));

  detect::Search search;
  search.product = {"Dovrane LLC", {"Orvo Win64 Test"}, {stem_}};
  // The callback turns a record into a program path. This one simply returns the install folder,
  // so the test needs no installed file and exe is expected to equal that folder.
  search.exe = [](const detect::Record& r) -> std::optional<std::filesystem::path> {
    return r.install_location ? std::optional<std::filesystem::path>(*r.install_location) : std::nullopt;
  };
  auto found = detect::registrations(search);
  // Exactly one: the record must not be reported a second time from another view.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].product_code, code_);
  EXPECT_EQ(found[0].view, Root::LocalMachine32);
  ASSERT_TRUE(found[0].version);
  ASSERT_TRUE(found[0].exe);
  EXPECT_EQ(found[0].exe->wstring(), L"C:\\Orvo Test");

  EXPECT_EQ(detect::app_path(stem_, Root::LocalMachine64), std::filesystem::path(L"C:\\Orvo Test\\o.exe"));
  // One extra letter names an entry that was never written, which gives nullopt.
  EXPECT_EQ(detect::app_path(stem_ + "x", Root::LocalMachine64), std::nullopt);
}

}  // namespace
