/*
 * Cuts input pieces into numbered lines and queues them until they are taken. An unfinished line
 * is carried over from one add() to the next, and end() queues what is left of it.
 */
#include "input_lines.hpp"

namespace backend_driver {

void InputLines::add(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t nl = piece.find('\n');
    const std::string_view part = piece.substr(0, nl);
    piece.remove_prefix(nl == std::string_view::npos ? piece.size() : nl + 1);
    // With a limit of 4, "ab" then "cde" makes 5: the line is refused and numbered here, once,
    // even before its line feed arrives.
    if (!skipping_ && partial_.size() + part.size() > max_line_) {
      lines_.push_back({++numbered_, std::nullopt});
      partial_.clear();
      skipping_ = true;
    }
    if (!skipping_) partial_.append(part);
    if (nl == std::string_view::npos) return;
    if (!skipping_) lines_.push_back({++numbered_, std::move(partial_)});
    partial_.clear();
    skipping_ = false;
  }
}

void InputLines::end() {
  if (!partial_.empty()) lines_.push_back({++numbered_, std::move(partial_)});
  partial_.clear();
  skipping_ = false;
}

std::optional<InputLines::Line> InputLines::next() {
  if (lines_.empty()) return std::nullopt;
  Line line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

}  // namespace backend_driver
