// The single-instance guard over WinSock, the system's random source and Windows files: in one
// process, and as real Windows processes (the probe tool) where the later start hands over to the
// first one.
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/single_instance_internal.hpp"
#include "windows_support_win32.hpp"

namespace si = zelvanor_launcher_native::single_instance;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using win64_test::TempDir;

namespace {

bool is_lower_hex_64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::uint16_t free_port() {
  auto s = si::bind_port(0);
  if (!s) throw std::runtime_error("no free port");
  return s->local_port();
}

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A quoted argument for CommandLineToArgvW's rules; the probe's arguments hold no quotes.
std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

// The probe program as a child process, its standard output read line by line on a thread.
class Probe {
 public:
  explicit Probe(const std::vector<std::wstring>& args) {
    const auto exe = win64_test::program_dir() / L"single_instance_probe.exe";
    std::wstring line = quoted(exe.wstring());
    for (const auto& a : args) line += L" " + quoted(a);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("pipe");
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL started =
        ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    ::CloseHandle(write_end);
    if (!started) {
      ::CloseHandle(read_end);
      throw std::runtime_error("can't start the probe");
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    reader_ = std::thread([this, read_end] { read_lines(read_end); });
  }
  ~Probe() {
    ::TerminateProcess(process_, 137);
    ::WaitForSingleObject(process_, 5000);
    reader_.join();  // the pipe ends with the process
    ::CloseHandle(process_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Waits until the probe printed `wanted` `times` times; false when it doesn't within `wait`.
  bool saw(const std::string& wanted, std::chrono::milliseconds wait = 15s, int times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] {
      int seen = 0;
      for (const auto& l : lines_) seen += l == wanted;
      return seen >= times;
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The exit code, or -1 when it doesn't end within `wait`; all output has been read then.
  long exit_code(std::chrono::milliseconds wait = 15s) {
    if (::WaitForSingleObject(process_, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) return -1;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return ended_; });
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
  }

 private:
  void read_lines(HANDLE pipe) {
    std::string partial;
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      partial.append(buffer, got);
      std::lock_guard lock(mutex_);
      for (std::size_t at; (at = partial.find('\n')) != std::string::npos;) {
        std::string l = partial.substr(0, at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines_.push_back(std::move(l));
        partial.erase(0, at + 1);
      }
      changed_.notify_all();
    }
    ::CloseHandle(pipe);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  HANDLE process_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// A holder that answers no hello within the line wait is taken for one that can't speak with a nonce,
// and the plain hello that follows is answered unproven: on a loaded machine a one-second wait
// turned a slow holder into a second launcher. These tests are about who holds the port, not about
// how long a hello may take, so the wait is wide.
std::vector<std::wstring> probe_args(std::uint16_t port, const std::filesystem::path& folder, const wchar_t* version) {
  return {L"--port", std::to_wstring(port), L"--folder", folder.wstring(), L"--version", version,
          L"--line-ms", L"5000", L"--port-wait-ms", L"5000"};
}

TEST(WindowsSingleInstance, SecretsComeFromTheSystemsRandomSource) {
  const std::string a = si::fresh_secret();
  const std::string b = si::fresh_secret();
  EXPECT_TRUE(is_lower_hex_64(a)) << a;
  EXPECT_TRUE(is_lower_hex_64(b)) << b;
  EXPECT_NE(a, b);
}

TEST(WindowsSingleInstance, TheTokenFileIsCreatedOnceAndReused) {
  TempDir dir("zl-instance");
  const std::string token = si::load_or_create_token(dir.path());
  EXPECT_TRUE(is_lower_hex_64(token)) << token;
  EXPECT_EQ(read_all(si::token_path(dir.path())), token);
  EXPECT_EQ(si::load_or_create_token(dir.path()), token);
}

TEST(WindowsSingleInstance, ASecondListenerOnTheSamePortIsRefused) {
  auto first = si::bind_port(0);
  ASSERT_TRUE(first);
  const std::uint16_t port = first->local_port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(si::bind_port(port)) << "two listeners on " << port;
  first.reset();
  EXPECT_TRUE(si::bind_port(port)) << "the port stays taken after its listener went";
}

TEST(WindowsSingleInstance, LaterStartsOfTheSameOrOlderVersionHandOverToTheFirstProcess) {
  TempDir dir("zl-instance");
  const std::uint16_t port = free_port();
  Probe holder(probe_args(port, dir.path(), L"0.14.0"));
  ASSERT_TRUE(holder.saw("holding")) << ::testing::PrintToString(holder.lines());
  EXPECT_TRUE(is_lower_hex_64(read_all(si::token_path(dir.path()))));

  for (const wchar_t* v : {L"0.14.0", L"0.9.1"}) {
    Probe later(probe_args(port, dir.path(), v));
    EXPECT_EQ(later.exit_code(), 0);
    EXPECT_EQ(later.lines(), std::vector<std::string>{"exit"});
  }
  // The holder's listener queues each start's request and its loop prints it at its next poll:
  // the second "request show" may come after the later start has ended.
  EXPECT_TRUE(holder.saw("request show", 15s, 2)) << ::testing::PrintToString(holder.lines());
  EXPECT_TRUE(holder.saw("woken"));
  int shows = 0;
  for (const auto& l : holder.lines()) shows += l == "request show";
  EXPECT_EQ(shows, 2) << ::testing::PrintToString(holder.lines());
}

TEST(WindowsSingleInstance, ANewerStartTakesThePortOverFromTheFirstProcess) {
  TempDir dir("zl-instance");
  const std::uint16_t port = free_port();
  Probe old_holder(probe_args(port, dir.path(), L"0.14.0"));
  ASSERT_TRUE(old_holder.saw("holding"));

  Probe newer(probe_args(port, dir.path(), L"0.15.0"));
  EXPECT_TRUE(old_holder.saw("request handover"));
  EXPECT_EQ(old_holder.exit_code(), 0);
  ASSERT_TRUE(newer.saw("holding")) << ::testing::PrintToString(newer.lines());

  Probe again(probe_args(port, dir.path(), L"0.15.0"));
  EXPECT_EQ(again.exit_code(), 0);
  EXPECT_EQ(again.lines(), std::vector<std::string>{"exit"});
  EXPECT_TRUE(newer.saw("request show"));
}

// Another account on the machine (another folder and token: its own lock and proof) reaches the
// holder on the shared port but shows nothing there; it keeps one launcher of its own beside the
// port, which its later starts show and exit.
TEST(WindowsSingleInstance, AnotherAccountNeverShowsTheWindowAndKeepsOneLauncherOfItsOwn) {
  TempDir mine("zl-instance");
  TempDir theirs("zl-instance");
  const std::uint16_t port = free_port();
  Probe holder(probe_args(port, mine.path(), L"0.14.0"));
  ASSERT_TRUE(holder.saw("holding"));

  Probe stranger(probe_args(port, theirs.path(), L"0.15.0"));
  EXPECT_TRUE(stranger.saw("holding")) << ::testing::PrintToString(stranger.lines());
  EXPECT_EQ(stranger.lines().front(), "warn " + std::string(si::WARN_UNPROVEN));
  Probe again(probe_args(port, theirs.path(), L"0.15.0"));
  EXPECT_EQ(again.exit_code(), 0);
  EXPECT_EQ(again.lines().back(), "exit");
  EXPECT_TRUE(stranger.saw("request show")) << ::testing::PrintToString(stranger.lines());

  EXPECT_EQ(holder.exit_code(500ms), -1);  // still running
  for (const auto& l : holder.lines()) {
    EXPECT_NE(l, "request handover");
    EXPECT_NE(l, "request show");
  }
}

}  // namespace
