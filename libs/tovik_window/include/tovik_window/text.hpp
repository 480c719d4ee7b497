#pragma once
// Text layout: a job of sections (text with font, letter spacing and colour) laid out into rows
// of runs. Rows break at line breaks, and at the width limit when one is set; with a row limit the
// last row is cut and ends with the overflow character.
#include <limits>
#include <string>
#include <vector>

#include "tovik_window/color.hpp"
#include "tovik_window/geometry.hpp"
#include "tovik_window/style.hpp"

namespace tovik_window {

struct TextFormat {
  FontId font;
  float extra_letter_spacing = 0;
  Color32 color = Color32::white();
  bool underline = false;
};

struct LayoutSection {
  std::string text;
  TextFormat format;
};

struct LayoutJob {
  std::vector<LayoutSection> sections;
  float max_width = std::numeric_limits<float>::infinity();
  int max_rows = 0;              // 0: no limit
  bool break_anywhere = false;   // rows may break inside words
  std::string overflow_character = "\u2026";

  static LayoutJob single(std::string text, FontId font, Color32 color, float letter_spacing = 0);
  void append(std::string text, TextFormat format) { sections.push_back({std::move(text), std::move(format)}); }
};

// A run: consecutive characters of one section on one row.
struct TextRun {
  std::string text;
  TextFormat format;
  Rect rect;  // relative to the galley's top-left corner
};

struct Galley {
  std::vector<TextRun> runs;
  Vec2 size;
  int rows = 0;
  bool elided = false;
  std::string text() const;
};

}  // namespace tovik_window
