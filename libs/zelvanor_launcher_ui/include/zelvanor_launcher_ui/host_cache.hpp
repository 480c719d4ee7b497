#pragma once
// An answer a host reads from files or the registry, kept for a while: the settings pages ask the
// host every frame, and a frame does no reading of its own. A host forgets the answer when it
// changed what it answers about, so the next question reads again.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace zelvanor_launcher_ui {

template <class T>
class Kept {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit Kept(std::chrono::steady_clock::duration life = std::chrono::seconds(1), Clock clock = {})
      : life_(life), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

  // The kept answer while it is younger than the life, else what `read` gives now.
  const T& get(const std::function<T()>& read) {
    const auto now = clock_();
    if (!value_ || now - read_at_ >= life_ || now < read_at_) {
      value_ = read();
      read_at_ = now;
    }
    return *value_;
  }
  void forget() { value_.reset(); }

 private:
  std::chrono::steady_clock::duration life_;
  Clock clock_;
  std::optional<T> value_;
  std::chrono::steady_clock::time_point read_at_{};
};

}  // namespace zelvanor_launcher_ui
