#pragma once
// What a frame asks of the window framework: commands to the root viewport and output commands
// (links to open), carried out after the frame in order.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tovik_window/geometry.hpp"

namespace tovik_window {

enum class AttentionLevel { Critical, Informational, Reset };

struct ViewportCommand {
  enum class Kind { Close, CancelClose, Visible, Minimized, Maximized, Focus, RequestUserAttention };
  Kind kind = Kind::Close;
  bool flag = false;  // Visible, Minimized, Maximized
  AttentionLevel level = AttentionLevel::Informational;

  static ViewportCommand close() { return {Kind::Close}; }
  static ViewportCommand cancel_close() { return {Kind::CancelClose}; }
  static ViewportCommand visible(bool on) { return {Kind::Visible, on}; }
  static ViewportCommand minimized(bool on) { return {Kind::Minimized, on}; }
  static ViewportCommand maximized(bool on) { return {Kind::Maximized, on}; }
  static ViewportCommand focus() { return {Kind::Focus}; }
  static ViewportCommand attention(AttentionLevel level) { return {Kind::RequestUserAttention, false, level}; }
  friend bool operator==(const ViewportCommand&, const ViewportCommand&) = default;
};

struct OpenUrl {
  std::string url;
  bool new_tab = true;
  friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};

// ResizeNwSe: the north-west and south-east corners; ResizeNeSw: the other two.
enum class CursorIcon { Default, PointingHand, Text, ResizeHorizontal, ResizeVertical, ResizeNwSe, ResizeNeSw };

struct FullOutput {
  std::vector<ViewportCommand> viewport_commands;
  std::vector<OpenUrl> open_urls;
  // The smallest repaint delay asked for during the pass; none when nothing asked.
  std::optional<std::chrono::nanoseconds> repaint_after;
  CursorIcon cursor = CursorIcon::Default;
  // The caret of the text field being typed into, in points before the zoom: where an input
  // method puts its candidate window. None while no field takes text.
  std::optional<Rect> text_cursor;
};

}  // namespace tovik_window
