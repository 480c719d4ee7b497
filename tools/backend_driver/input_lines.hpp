// The driver's standard input cut into numbered lines. The lines and their numbers are the same
// whatever pieces the input arrives in: a reader thread hands on what it read, as much or as
// little as the driver's thread had not yet taken.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace backend_driver {

class InputLines {
 public:
  struct Line {
    std::size_t number = 0;  // from 1
    // None for a line longer than the limit: it is refused whole and none of it is kept.
    std::optional<std::string> text;
    bool operator==(const Line&) const = default;
  };

  explicit InputLines(std::size_t max_line) : max_line_(max_line) {}

  // The next piece of input.
  void add(std::string_view piece);
  // The end of input: a last line without its line feed counts too.
  void end();
  // The oldest complete line not yet taken.
  std::optional<Line> next();
  bool empty() const { return lines_.empty(); }

 private:
  std::size_t max_line_;
  std::deque<Line> lines_;
  std::string partial_;     // the line under way
  bool skipping_ = false;   // the line under way is past the limit: its rest is dropped
  std::size_t numbered_ = 0;
};

}  // namespace backend_driver
