#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

#include "tovik_update/registry.hpp"
#include "orvo.hpp"
#include "base/thread.hpp"
#include "winroot/kit.hpp"
#include "zelvanor_launcher_native/install.hpp"

namespace fs = std::filesystem;
namespace install = zelvanor_launcher_native::install;
namespace windows = zelvanor_launcher_native::install::windows;
namespace registry = tovik_update::registry;
using install::MsiScope;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_core::protocol::JobPhase;
using namespace std::chrono_literals;

namespace {

class MsiRuns : public testing::Test {
 protected:
  void SetUp() override {
    registry::set_location(std::nullopt);
    kit_.use_program_folders();
    package_ = kit_.dir() / "downloads" / "orvo-2.1.0-x64.msi";
    fs::create_directories(package_.parent_path());
    fs::copy_file(winroot::Kit::fixture("orvo-2.1.0-x64.msi"), package_);
    // The path that error sentences should name: same folder and name as the package, with the
    // ending changed to log.
    log_ = (package_.parent_path() / "orvo-2.1.0-x64.log").string();
  }
  std::size_t msiexec_calls() const {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& c : kit_.calls()) n += c.program == "msiexec.exe";
    return n;
  }

  winroot::Kit kit_;
  fs::path package_;
  std::string log_;
  tovik_update::http::Stop stop_;
};

}  // namespace

// 1602 is the user's own cancel, so its text stays a single word without a log. 3010 counts as
// success: the install is done and only a restart is pending. Codes without a sentence of their
// own are shown as the number, and a negative one keeps its sign.
TEST_F(MsiRuns, InstallExitCodesAsTheUserReadsThem) {
  struct Case {
    int code;
    std::string text;  // empty: success
  } cases[] = {
      {1602, "cancelled"},
      {1618, "another installation is in progress. Wait for it to finish, then try again. Its log is at " + log_},
      {1603, "the Windows Installer stopped with error 1603. Its log is at " + log_},
      {1303, "Windows didn't allow the install (administrator permission is needed). Its log is at " + log_},
      {-2147023293, "the Windows Installer stopped with error -2147023293. Its log is at " + log_},
      {3010, ""},
  };
  for (const Case& c : cases) {
    // The queued answer is used up by the next msiexec start, so each round queues its own.
    kit_.queue("msiexec.exe", {std::nullopt, std::nullopt, c.code});
    auto r = windows::run_msi(package_, std::nullopt, std::nullopt, stop_, {});
    if (c.text.empty()) {
      EXPECT_TRUE(r) << c.code;
    } else {
      ASSERT_FALSE(r) << c.code;
      EXPECT_EQ(r.error().text(), c.text) << c.code;
    }
  }
  // An absent scope passes neither ALLUSERS argument.
  for (const auto& call : kit_.calls()) EXPECT_EQ(call.command_line.find("ALLUSERS"), std::string::npos);
}

TEST_F(MsiRuns, FailuresBeforeAnythingStarts) {
  // The rows fail at different steps: resolving the package, checking the install folder, and
  // checking the system folder. A quotation mark in the folder is refused because it would end the
  // quoted argument on the command line.
  struct Case {
    fs::path package;
    std::optional<fs::path> folder;
    std::optional<std::string> system_root;  // the kit's when absent
    std::string text;
  } cases[] = {
      {kit_.dir() / "gone.msi", std::nullopt, std::nullopt,
       "couldn't resolve the Windows Installer package " + (kit_.dir() / "gone.msi").string() +
           " (No such file or directory (os error 2))"},
      {package_, fs::path("C:\\Apps\\\"Orvo\""), std::nullopt,
       "couldn't use install folder C:\\Apps\\\"Orvo\": the path contains invalid characters"},
      {package_, std::nullopt, "Windows", "Windows provided a non-absolute system folder"},
      {package_, std::nullopt, "", "Windows didn't provide its system folder"},
  };
  for (const Case& c : cases) {
    // Lives for one round only, so a row's SystemRoot doesn't carry over to the next.
    testsupport::Env env;
    if (c.system_root) env.set("SystemRoot", c.system_root);
    auto r = windows::run_msi(c.package, c.folder, MsiScope::PerUser, stop_, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
  EXPECT_EQ(msiexec_calls(), 0u);

  testsupport::Env env;
  // An absolute path passes the check on the system folder, so this failure comes from starting
  // msiexec. As nothing ran, the sentence names no log.
  env.set("SystemRoot", (kit_.dir() / "no-windows").string());
  EXPECT_EQ(windows::run_msi(package_, std::nullopt, std::nullopt, stop_, {}),
            tl::unexpected<std::string>("couldn't start the Windows Installer (No such file or directory (os error 2))"));
}

TEST_F(MsiRuns, RemovalFailures) {
  // With nothing registered this is an error and not a silent success, and removed_some stays
  // false.
  auto none = windows::remove_registrations(orvo());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "Orvo isn't registered with the Windows Installer");
  EXPECT_FALSE(none.error().removed_some);

  ASSERT_TRUE(windows::run_msi(package_, std::nullopt, MsiScope::PerMachine, stop_, {}));
  // Queued after the install, so that the removal gets the code. The failed removal leaves 2.1.0
  // registered, and the next part needs it as one of its two registrations.
  kit_.queue("msiexec.exe", {std::nullopt, std::nullopt, 1618});
  // A removal has no log: the sentence alone.
  EXPECT_EQ(windows::uninstall_msi(orvo(), stop_, {}),
            tl::unexpected<std::string>("another installation is in progress. Wait for it to finish, then try again."));

  // Two registrations; the second removal fails: the first stays removed and the flag says so.
  fs::path older = package_.parent_path() / "orvo-2.0.0-x86.msi";
  fs::copy_file(winroot::Kit::fixture("orvo-2.0.0-x86.msi"), older);
  ASSERT_TRUE(windows::run_msi(older, std::nullopt, MsiScope::PerMachine, stop_, {}));
  // The first answer is the default one, so that removal really happens; the second stops with
  // 1603. Removal goes newest first, so 2.1.0 is gone and 2.0.0 is the one left at the end.
  kit_.queue("msiexec.exe", {});
  kit_.queue("msiexec.exe", {std::nullopt, std::nullopt, 1603});
  auto partly = windows::remove_registrations(orvo());
  ASSERT_FALSE(partly);
  EXPECT_EQ(partly.error().text, "the Windows Installer stopped with error 1603");
  EXPECT_TRUE(partly.error().removed_some);
  auto left = zelvanor_launcher_native::detect::windows::msi_installs(orvo());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].version, zelvanor_launcher_core::version::parse("2.0.0"));
}

// The per-user entry is dropped before its code is checked, so "bad" does no harm there. A
// per-machine code must have the braced form, because it becomes part of a command.
TEST(ElevatedRemovals, PerMachineOnlyAndCheckedCodes) {
  using Install = zelvanor_launcher_native::detect::windows::MsiInstall;
  const std::string a = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}", b = "{3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05}";
  auto reg = [](std::string code, MsiScope scope) { return Install{std::move(code), std::nullopt, std::nullopt, scope, std::nullopt}; };
  EXPECT_EQ(install::msi_downgrade::elevated_removals(
                {reg(a, MsiScope::PerMachine), reg("bad", MsiScope::PerUser), reg(b, MsiScope::PerMachine)}),
            (std::vector<std::string>{"/x " + a + " /passive /norestart", "/x " + b + " /passive /norestart"}));
  // No per-machine copy gives an empty list, which is a success and not an error.
  EXPECT_EQ(install::msi_downgrade::elevated_removals({reg(a, MsiScope::PerUser)}), std::vector<std::string>{});
  // One unreadable code fails the whole call: no command is returned for the good one either.
  EXPECT_EQ(install::msi_downgrade::elevated_removals(
                {reg(a, MsiScope::PerMachine), reg("3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05", MsiScope::PerMachine)}),
            tl::unexpected<std::string>(
                "couldn't read the installed copy's registration (3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05)"));
}

// Two jobs at once: the second finds the turn taken while the first one's msiexec runs.
TEST_F(MsiRuns, TwoJobsTakeTurnsAndACancelledWaiterLeaves) {
  // Only the first msiexec start gets this delay; it leaves the other two jobs time to find the
  // turn taken.
  kit_.queue("msiexec.exe", {std::nullopt, std::nullopt, 0, 1500ms});  // the holder's install takes a while
  std::mutex mutex;
  std::vector<JobPhase> second_phases;
  tovik_update::http::Stop second_stop, third_stop;
  base::Status first, second;
  std::thread first_job = base::thread::start("job-1", [&] {
    first = windows::run_msi(package_, std::nullopt, MsiScope::PerUser, stop_, {});
  });
  // Once msiexec has been called, the first job surely holds the turn. Without this wait, job 2 or
  // job 3 could take it first.
  kit_.wait_for_calls(1);
  ASSERT_TRUE(install::INSTALLER.busy());

  std::thread second_job = base::thread::start("job-2", [&] {
    second = windows::run_msi(package_, std::nullopt, MsiScope::PerUser, second_stop, [&](const JobPhase& p) {
      std::lock_guard lock(mutex);
      second_phases.push_back(p);
    });
  });
  // A third job waits too and is cancelled: it leaves at once and runs nothing.
  std::optional<std::string> third;
  std::thread third_job = base::thread::start("job-3", [&] {
    auto r = windows::run_msi(package_, std::nullopt, MsiScope::PerUser, third_stop, {});
    third = r ? "ran" : r.error().text();
  });
  // Gives both jobs time to start waiting, while staying well inside the holder's 1500 ms.
  std::this_thread::sleep_for(150ms);
  const auto cancelled = std::chrono::steady_clock::now();
  third_stop.cancel();
  third_job.join();
  EXPECT_EQ(third, "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 600ms);
  // The cancelled job must not have freed the turn it was waiting for.
  EXPECT_TRUE(install::INSTALLER.busy());

  // Both threads must have ended before their results and the phase list are read, since the lines
  // below take no lock.
  first_job.join();
  second_job.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(second) << second.error();
  EXPECT_EQ(second_phases, (std::vector<JobPhase>{JobPhase::Waiting{}, JobPhase::Installing{}}));
  // One start each for the first and second job; the third never reached msiexec.
  EXPECT_EQ(msiexec_calls(), 2u);
  EXPECT_FALSE(install::INSTALLER.busy());
}
