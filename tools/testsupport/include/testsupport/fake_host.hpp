#pragma once
// A desktop host for interface tests: records notifications, quit requests and login-item
// changes, and answers the rest from what the test scripted in the shared `HostLog`.
// Header-only; the including target links the interface library (for `Host`).
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvanor_launcher_ui/host.hpp"

namespace testsupport {

struct HostLog {
  // Recorded.
  std::vector<std::pair<std::string, std::string>> notices;  // (title, body)
  bool quit = false;
  int quit_calls = 0;
  std::vector<bool> login_item_sets;
  // Scripted.
  bool title_bar = true;
  bool has_tray = false;
  bool has_desktops = false;
  std::optional<bool> login_item = false;
  base::Status login_item_result;
  bool reduce_motion = false;
  int reduce_motion_calls = 0;
  // Answers of `pick_folder`, oldest first; none once they run out (cancelled).
  std::deque<std::optional<std::string>> picked_folders;
  std::vector<std::optional<std::string>> pick_starts;
  std::optional<std::string> default_install_folder;
  std::string discord_url = "https://example.invalid/discussions";
};

// `Base` is `Host` or an interface derived from it (the shell's own host adds members).
template <class Base = zelvanor_launcher_ui::Host>
class BasicFakeHost : public Base {
 public:
  explicit BasicFakeHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
  bool title_bar() override { return log_->title_bar; }
  void notify(const std::string& title, const std::string& body) override { log_->notices.emplace_back(title, body); }
  bool has_tray() override { return log_->has_tray; }
  bool has_desktops() override { return log_->has_desktops; }
  std::optional<bool> login_item() override { return log_->login_item; }
  base::Status set_login_item(bool on) override {
    log_->login_item_sets.push_back(on);
    if (log_->login_item_result) log_->login_item = on;
    return log_->login_item_result;
  }
  bool reduce_motion() override {
    ++log_->reduce_motion_calls;
    return log_->reduce_motion;
  }
  std::optional<std::string> pick_folder(const std::optional<std::string>& start) override {
    log_->pick_starts.push_back(start);
    if (log_->picked_folders.empty()) return std::nullopt;
    auto answer = std::move(log_->picked_folders.front());
    log_->picked_folders.pop_front();
    return answer;
  }
  std::optional<std::string> default_install_folder(zelvanor_launcher_core::platform::PackageKind,
                                                    std::optional<zelvanor_launcher_core::platform::Arch>) override {
    return log_->default_install_folder;
  }
  std::string discord_url() override { return log_->discord_url; }
  void quit() override {
    log_->quit = true;
    ++log_->quit_calls;
  }

 protected:
  HostLog& log() { return *log_; }

 private:
  std::shared_ptr<HostLog> log_;
};

using FakeHost = BasicFakeHost<>;

}  // namespace testsupport
