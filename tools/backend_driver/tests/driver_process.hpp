#pragma once
// The driver as a child process: the test writes command lines to its standard input and reads
// its events back, each line parsed by the protocol's JSON reader (a line that doesn't read is a
// test failure). Standard error goes to a file that the test can read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"
#include "zelvanor_launcher_core/protocol_json.hpp"
#include "zl_paths.hpp"

namespace driver_test {

namespace protocol = zelvanor_launcher_core::protocol;
using protocol::Command;
using protocol::Event;
using namespace std::chrono_literals;

// Generous: the suite runs under ASan on a loaded machine.
inline constexpr std::chrono::milliseconds EVENT_TIMEOUT = 60s;

class DriverProcess {
 public:
  DriverProcess(std::vector<std::string> args, const std::filesystem::path& stderr_file) : stderr_file_(stderr_file) {
    args.insert(args.begin(), BACKEND_DRIVER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn");
    in_ = in[1];
    out_ = out[0];
  }
  ~DriverProcess() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  void line(const std::string& text) {
    const std::string l = text + "\n";
    ASSERT_EQ(::write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  void send(const Command& command) { line(protocol::write_line(command)); }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next event, or none when the driver has ended its output or the time ran out.
  std::optional<Event> next(std::chrono::milliseconds timeout = EVENT_TIMEOUT) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string text = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        lines_.push_back(text);
        auto e = protocol::parse_event(text);
        EXPECT_TRUE(e) << text << ": " << (e ? "" : e.error().text());
        if (!e) continue;
        events_.push_back(*e);
        return std::move(*e);
      }
      if (ended_) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) {
        ended_ = true;
      } else {
        pending_.append(buf, static_cast<std::size_t>(n));
      }
    }
  }

  // Events up to and including the first that `until` accepts; a test failure when none does.
  std::vector<Event> until(const std::function<bool(const Event&)>& until, std::chrono::milliseconds timeout = EVENT_TIMEOUT) {
    std::vector<Event> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto e = next(std::max(left, std::chrono::milliseconds(0)));
      if (!e) {
        ADD_FAILURE() << "no awaited event; got " << got.size() << " events:\n" << describe(got) << "stderr:\n" << error_text();
        return got;
      }
      got.push_back(*e);
      if (until(got.back())) return got;
    }
  }

  // Closes the input (unless told not to), reads every remaining event and gives the exit code
  // (-1: the driver didn't end in time).
  int finish(std::vector<Event>* rest = nullptr, std::chrono::milliseconds timeout = EVENT_TIMEOUT, bool close = true) {
    if (close) close_input();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      auto e = next(left);
      if (!e) break;
      if (rest) rest->push_back(*e);
    }
    if (!ended_) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Ends the driver at once, as a crash or the task manager would.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  const std::vector<Event>& events() const { return events_; }
  const std::vector<std::string>& lines() const { return lines_; }
  std::string error_text() const { return testsupport::read_file(stderr_file_); }

  static std::string describe(const std::vector<Event>& events) {
    std::string out;
    for (const auto& e : events) out += protocol::write_line(e) + "\n";
    return out;
  }

 private:
  std::filesystem::path stderr_file_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::string pending_;
  std::vector<std::string> lines_;
  std::vector<Event> events_;
};

// Events of one type, in order.
template <class T>
std::vector<T> of(const std::vector<Event>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (const auto* t = e.get_if<T>()) out.push_back(*t);
  }
  return out;
}

}  // namespace driver_test
