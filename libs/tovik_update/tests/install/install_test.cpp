#include "tovik_update/install.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "winroot/command_line.hpp"

namespace install = tovik_update::install;
namespace windows = tovik_update::install::windows;
namespace process = tovik_update::process;
namespace fs = std::filesystem;
using install::MsiScope;
using testsupport::Env;
using testsupport::TempDir;

// Length alone can't decide the form: the row that lacks a '-' has a space before the closing
// brace, which brings it back to the 38 characters of a well-formed code. Hex digits pass in
// either case, and text after the closing brace is refused.
TEST(InstallCodes, BracedGuidForm) {
  struct Case {
    const char* code;
    bool ok;
  } cases[] = {
      {"{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}", true},
      {"{8b3f2c6e-1d4a-4c59-9e7b-2a6d0f1c3e58}", true},
      {"8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58", false},     // no braces
      {"{8B3F2C6E-1D4A4C59-9E7B-2A6D0F1C3E58 }", false},   // one '-' missing
      {"{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E5G}", false},   // not hex
      {"{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(install::is_braced_guid(c.code), c.ok) << c.code;
}

// 1641 and 3010 count as success beside 0, so a caller sees no error for them. Codes without a
// sentence of their own fall back to the one that quotes the number, as 1603, 1 and the negative
// value do.
TEST(InstallExitCodes, SentencesForEveryCodeCallersRelyOn) {
  struct Case {
    // Signed 32 bits, so an exit value with its top bit set is quoted as a negative number.
    std::int32_t code;
    const char* text;  // nullptr: success
  } cases[] = {
      {0, nullptr},
      {1641, nullptr},
      {3010, nullptr},
      {1303, "Windows didn't allow the install (administrator permission is needed)"},
      {1925, "Windows didn't allow the install (administrator permission is needed)"},
      {1602, "cancelled"},
      {1618, "another installation is in progress. Wait for it to finish, then try again."},
      {1603, "the Windows Installer stopped with error 1603"},
      {1, "the Windows Installer stopped with error 1"},
      {-1073741819, "the Windows Installer stopped with error -1073741819"},
  };
  for (const Case& c : cases) {
    auto r = windows::explain(c.code);
    if (!c.text) {
      EXPECT_TRUE(r) << c.code;
    } else {
      // ASSERT and not EXPECT, because the next lines read r.error(), which exists only on a
      // failed result.
      ASSERT_FALSE(r) << c.code;
      EXPECT_EQ(r.error().text(), c.text) << c.code;
      // Only the user's cancel is one a caller may act on.
      EXPECT_EQ(r.error().kind() == base::ErrorKind::Cancelled, c.code == 1602) << c.code;
    }
  }
}

TEST(InstallFolderArgument, QuotedRawOrRefused) {
  struct Case {
    std::string folder;
    // Holds the argument when ok is true and the error text when it is false. In the table the
    // literal is split before "b" because a \x escape would otherwise take that b as one more hex
    // digit.
    std::string result;
    bool ok;
  } cases[] = {
      {"C:\\", "INSTALLFOLDER=\"C:\\\"", true},
      {"C:\\Program Files\\Zelvanor\\Orvo", "INSTALLFOLDER=\"C:\\Program Files\\Zelvanor\\Orvo\"", true},
      {"D:\\Zoë Müller\\アプリ", "INSTALLFOLDER=\"D:\\Zoë Müller\\アプリ\"", true},
      {"C:\\a\"b", "couldn't use install folder C:\\a\"b: the path contains invalid characters", false},
      {"C:\\a\tb", "couldn't use install folder C:\\a\tb: the path contains invalid characters", false},
      {"C:\\a\xC2\x85" "b", "couldn't use install folder C:\\a\xC2\x85" "b: the path contains invalid characters", false},
      {"C:\\a\xFF", "unusual characters in a path", false},
  };
  for (const Case& c : cases) {
    auto r = install::msi_folder_argument(c.folder);
    ASSERT_EQ(r.has_value(), c.ok) << c.folder;
    EXPECT_EQ(c.ok ? *r : r.error().text(), c.result) << c.folder;
  }
}

TEST(InstallPaths, MsiexecUnderSystemRoot) {
  struct Case {
    // nullopt means the variable is not set, which falls back to C:\Windows. That differs from a
    // variable set to an empty string, which is an error.
    std::optional<std::string> root;
    bool ok;
    std::string result;
  } cases[] = {
      {std::nullopt, true, "C:\\Windows\\System32\\msiexec.exe"},
      {"/opt/winroot/Windows", true, "/opt/winroot/Windows/System32/msiexec.exe"},
      // A set value that is empty or relative must not name a program in the current folder.
      {"", false, "Windows didn't provide its system folder"},
      {"Windows", false, "Windows provided a non-absolute system folder"},
  };
  for (const Case& c : cases) {
    Env env;
    env.set("SystemRoot", c.root);
    auto r = windows::msiexec();
    ASSERT_EQ(r.has_value(), c.ok) << c.root.value_or("(unset)");
    EXPECT_EQ(c.ok ? r->string() : r.error().text(), c.result);
  }
}

// The path goes through a folder symlink and "..": link leads to downloads, whose parent is the
// temporary folder, so the second link leads to downloads again. The expected value is made
// canonical too, as the temporary folder may itself lie behind a symlink.
TEST(InstallPaths, PackageIsMadeCanonicalAndItsLogLiesBesideIt) {
  TempDir t;
  fs::path pkg = t.write("downloads/orvo-2.1.0-windows-x64.msi", "msi");
  fs::create_directory_symlink(t / "downloads", t / "link");
  auto r = install::msi_path(t / "link" / ".." / "link" / "orvo-2.1.0-windows-x64.msi");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, fs::canonical(pkg));
  // Just the last extension changes; the dots inside 2.1.0 stay.
  EXPECT_EQ(install::log_path(*r), fs::canonical(pkg).parent_path() / "orvo-2.1.0-windows-x64.log");

  auto missing = install::msi_path(t / "nothing.msi");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "couldn't resolve the Windows Installer package " + (t / "nothing.msi").string() +
                                 " (No such file or directory (os error 2))");
}

// The line msiexec gets, and how msiexec reads it back: a folder ending in a backslash stays one
// token because msiexec does not treat backslashes as escapes, so the folder argument must not be
// quoted by the C runtime's rules.
TEST(InstallCommandLines, WindowsFormsAndHowMsiexecReadsThem) {
  const fs::path msiexec = "C:\\Windows\\System32\\msiexec.exe";
  struct Case {
    // A space decides the quoting: C:\dl\orvo.msi stays bare, while the package and log under "Zoë
    // Müller" are each quoted whole.
    const char* package;
    std::optional<std::string> folder;
    // Without a scope no ALLUSERS property is passed. PerUser needs two properties, PerMachine
    // just ALLUSERS=1.
    std::optional<MsiScope> scope;
    const char* line;
    // The tokens after the program name, quotes removed. INSTALLFOLDER="C:\" ALLUSERS=2 must come
    // back as two tokens; by the C runtime's rules the \" would be a literal quote and the two
    // would run together.
    std::vector<std::string> read;
  } cases[] = {
      {"C:\\dl\\orvo.msi", std::nullopt, std::nullopt,
       "\"C:\\Windows\\System32\\msiexec.exe\" /i C:\\dl\\orvo.msi /passive /norestart /l*v C:\\dl\\orvo.log",
       {"/i", "C:\\dl\\orvo.msi", "/passive", "/norestart", "/l*v", "C:\\dl\\orvo.log"}},
      {"C:\\Users\\Zoë Müller\\Downloads\\orvo 2.msi", "C:\\", MsiScope::PerUser,
       "\"C:\\Windows\\System32\\msiexec.exe\" /i \"C:\\Users\\Zoë Müller\\Downloads\\orvo 2.msi\" /passive "
       "/norestart /l*v \"C:\\Users\\Zoë Müller\\Downloads\\orvo 2.log\" INSTALLFOLDER=\"C:\\\" ALLUSERS=2 "
       "MSIINSTALLPERUSER=1",
       {"/i", "C:\\Users\\Zoë Müller\\Downloads\\orvo 2.msi", "/passive", "/norestart", "/l*v",
        "C:\\Users\\Zoë Müller\\Downloads\\orvo 2.log", "INSTALLFOLDER=C:\\", "ALLUSERS=2", "MSIINSTALLPERUSER=1"}},
      {"C:\\dl\\orvo.msi", "D:\\Program Files\\アプリ\\", MsiScope::PerMachine,
       "\"C:\\Windows\\System32\\msiexec.exe\" /i C:\\dl\\orvo.msi /passive /norestart /l*v C:\\dl\\orvo.log "
       "INSTALLFOLDER=\"D:\\Program Files\\アプリ\\\" ALLUSERS=1",
       {"/i", "C:\\dl\\orvo.msi", "/passive", "/norestart", "/l*v", "C:\\dl\\orvo.log",
        "INSTALLFOLDER=D:\\Program Files\\アプリ\\", "ALLUSERS=1"}},
  };
  for (const Case& c : cases) {
    std::optional<std::string> folder_arg;
    // Dereferenced without a check, so a folder in this table must be one that msi_folder_argument
    // accepts.
    if (c.folder) folder_arg = *install::msi_folder_argument(*c.folder);
    auto command = windows::install_command(msiexec, c.package, folder_arg, c.scope);
    const std::string line = process::windows_command_line(command);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(winroot::standin::msiexec_arguments(line), c.read) << line;
    EXPECT_EQ(command.creation_flags, process::NO_CONSOLE_WINDOW);
  }
  // Removal names the product code instead of a package and writes no log. The braces need no
  // quotes.
  auto removal = windows::removal_command(msiexec, "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}");
  EXPECT_EQ(process::windows_command_line(removal),
            "\"C:\\Windows\\System32\\msiexec.exe\" /x {8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58} /passive /norestart");
}
