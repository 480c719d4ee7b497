/*
 * Lays text out in rows of positioned runs and notes which Chinese, Japanese and Korean scripts
 * the fonts lack. Context::layout decodes and measures characters, breaks them into rows, shortens
 * the last row when the text is cut, and joins neighbours of one section into runs. Missing
 * scripts collect in the context's inner state, from layout and note_missing_glyphs alike, until
 * take_missing_cjk hands them over and clears them.
 */
#include <imgui.h>

#include <cmath>

#include "tovik_window/context.hpp"
#include "base/utf8.hpp"
#include "context_inner.hpp"

namespace tovik_window {
namespace utf8 = base::utf8;

LayoutJob LayoutJob::single(std::string text, FontId font, Color32 color, float letter_spacing) {
  LayoutJob job;
  job.append(std::move(text), TextFormat{std::move(font), letter_spacing, color});
  return job;
}

// Line breaks are not part of the runs, so rows are joined without them, and a cut text includes
// its overflow character.
std::string Galley::text() const {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

namespace {

// A measured character: the advance includes letter spacing, and the section index leads back to
// its format when runs are built.
struct Glyph {
  char32_t cp;
  std::size_t section;
  float advance;
  float height;
};

// Chinese, Japanese and Korean characters: Hangul, kana, and the ideographs with their
// punctuation and full-width forms around them.
bool is_hangul(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) || (cp >= 0xA960 && cp <= 0xA97F) ||
         (cp >= 0xAC00 && cp <= 0xD7FF);
}
bool is_kana(char32_t cp) { return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF) || (cp >= 0xFF66 && cp <= 0xFF9F); }
// These ranges enclose some of the ones above: U+3042 (kana) and U+3131 (Hangul) lie within 2E80
// to 9FFF. This test therefore has to come last.
bool is_han(char32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

void note_missing(Context::MissingCjk& missing, ImFont* font, char32_t cp) {
  // Below U+1100 nothing is looked up: the common text pays one comparison a character.
  if (cp < 0x1100) return;
  bool& flag = is_hangul(cp) ? missing.hangul : is_kana(cp) ? missing.kana : missing.han;
  // Han is also where unrelated characters end up, so it needs its own check: U+1F600 is dropped
  // here.
  if (&flag == &missing.han && !is_han(cp)) return;
  // Characters above U+FFFF are not looked up and count as missing: U+20000 sets the han flag
  // directly.
  if (cp <= 0xFFFF && font->FindGlyphNoFallback(ImWchar(cp)) != nullptr) return;
  flag = true;
}

}  // namespace

Context::MissingCjk Context::take_missing_cjk() { return std::exchange(inner_->missing_cjk, MissingCjk{}); }

void Context::note_missing_glyphs(std::string_view text, const FontId& font) {
  ImFont* f = imgui_font(font).first;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // U+1100 starts with the byte E1. Continuation bytes (80 to BF) are lower too, so going byte
    // by byte skips whole characters correctly.
    if (lead < 0xE1) {  // no character of these scripts starts below this byte
      ++i;
      continue;
    }
    note_missing(inner_->missing_cjk, f, utf8::next_lossy(text, i));
  }
}

Galley Context::layout(const LayoutJob& job) {
  // Characters with their advances, in rows.
  std::vector<std::vector<Glyph>> rows(1);
  // Grows in step with rows: the last entry is the sum of advances in the last row.
  std::vector<float> widths(1, 0);
  bool elided = false;
  bool stop = false;
  // Each section's font is looked up once.
  std::vector<std::pair<ImFont*, float>> fonts;
  fonts.reserve(job.sections.size());
  for (const LayoutSection& section : job.sections) fonts.push_back(imgui_font(section.format.font));
  auto measure = [&](char32_t cp, std::size_t section) {
    const TextFormat& f = job.sections[section].format;
    auto [font, scale] = fonts[section];
    // Above U+FFFF the width is that of the replacement character, while the glyph keeps its real
    // code point for the run's text.
    ImWchar w = cp <= 0xFFFF ? ImWchar(cp) : ImWchar(0xFFFD);
    note_missing(inner_->missing_cjk, font, cp);
    return Glyph{cp, section, font->GetCharAdvance(w) * scale + f.extra_letter_spacing, font->FontSize * scale};
  };
  for (std::size_t s = 0; s < job.sections.size() && !stop; ++s) {
    const std::string& text = job.sections[s].text;
    std::size_t i = 0;
    while (i < text.size() && !stop) {
      const char32_t cp = utf8::next_lossy(text, i);
      // A new row, unless the row limit is reached: then the text is cut here.
      auto next_row = [&] {
        if (job.max_rows > 0 && int(rows.size()) >= job.max_rows) {
          elided = stop = true;
          return false;
        }
        rows.emplace_back();
        widths.push_back(0);
        return true;
      };
      if (cp == '\n') {
        // The result can be ignored: at the row limit, stop ends both loops.
        next_row();
        continue;
      }
      Glyph g = measure(cp, s);
      // At a width of 95, an advance of 10 passes a limit of 100 and opens a new row. A character
      // wider than the limit still goes into an empty row, otherwise it could not be placed at
      // all.
      if (widths.back() + g.advance > job.max_width && !rows.back().empty() && !next_row()) break;
      rows.back().push_back(g);
      widths.back() += g.advance;
    }
  }
  if (elided && !job.overflow_character.empty()) {
    auto& row = rows.back();
    std::size_t section = row.empty() ? 0 : row.back().section;
    std::size_t pos = 0;
    auto cp = utf8::next(job.overflow_character, pos);
    // One character stands for the cut: the first of overflow_character, or U+2026 if that does
    // not decode.
    Glyph dots = measure(cp.value_or(0x2026), section);
    // With a limit of 100, a row of 98 and dots of 8 make 106; dropping a last character of 10
    // leaves 96. If the row runs empty, the dots are placed regardless.
    while (!row.empty() && widths.back() + dots.advance > job.max_width) {
      widths.back() -= row.back().advance;
      row.pop_back();
    }
    // Taking the section of the character before it lets the mark join that run.
    if (!row.empty()) dots.section = row.back().section;
    row.push_back(dots);
    widths.back() += dots.advance;
  }

  Galley galley;
  galley.elided = elided;
  galley.rows = int(rows.size());
  float y = 0;
  float default_height = job.sections.empty() ? 0 : measure(' ', 0).height;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    float height = 0;
    for (const Glyph& g : rows[r]) height = std::max(height, g.height);
    // A blank row has no glyphs to measure, so it takes the height of the first section's font.
    if (height == 0) height = default_height;
    float x = 0;
    for (std::size_t i = 0; i < rows[r].size();) {
      std::size_t section = rows[r][i].section;
      TextRun run;
      run.format = job.sections[section].format;
      float start = x;
      float run_height = rows[r][i].height;
      while (i < rows[r].size() && rows[r][i].section == section) {
        utf8::append(run.text, rows[r][i].cp);
        x += rows[r][i].advance;
        ++i;
      }
      // Runs sit on the bottom of their row.
      run.rect = {{start, y + height - run_height}, {x, y + height}};
      galley.runs.push_back(std::move(run));
    }
    galley.size.x = std::max(galley.size.x, x);
    y += height;
  }
  galley.size.y = y;
  return galley;
}

Vec2 Context::text_size(std::string_view text, const FontId& font) {
  // The colour is arbitrary, as it plays no part in measuring.
  return layout(LayoutJob::single(std::string(text), font, Color32::white())).size;
}

}  // namespace tovik_window
