/*
 * Turns styled text jobs into drawn, accessible labels. A label is optionally broken into rows at
 * its spaces, laid out to learn its size, given that much room in the area, painted there and
 * announced as an access node. The eliding variant keeps to one row and passes the full text to
 * the tooltip when the layout had to cut it.
 */
#include "tovik_ui/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tovik_ui {

using tovik_window::AccessNode;
using tovik_window::LayoutJob;
using tovik_window::Role;

std::string job_text(const LayoutJob& job) {
  std::string out;
  for (const auto& s : job.sections) out += s.text;
  return out;
}

LayoutJob wrap_words(Context& ctx, LayoutJob job, float width) {
  job.max_width = width;
  if (!std::isfinite(width)) return job;
  float line = 0;
  // Where the last space of the row is: section and byte, to turn it into a line break.
  std::size_t space_section = 0;
  // npos means the current row has no space to break at. The position outlives a section's end, so
  // a word made of differently styled pieces moves to the next row whole.
  std::size_t space_at = std::string::npos;
  float after_space = 0;  // the row's width after that space
  for (std::size_t s = 0; s < job.sections.size(); ++s) {
    std::string& text = job.sections[s].text;
    const tovik_window::TextFormat& format = job.sections[s].format;
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] == '\n') {
        line = 0;
        space_at = std::string::npos;
        ++i;
        continue;
      }
      // One word with the space after it.
      std::size_t end = text.find_first_of(" \n", i);
      const bool space = end != std::string::npos && text[end] == ' ';
      if (end == std::string::npos) end = text.size();
      const float w = ctx.layout(LayoutJob::single(text.substr(i, end - i), format.font, format.color,
                                                   format.extra_letter_spacing))
                          .size.x;
      // The space after the word is left out of this test, so it may hang over the edge. With
      // width 100, words of 60 and 50 and a space of 5, line is 65 at the second word; 115 is too
      // wide, so the space becomes a break and line drops to 0, then grows to 50. A word with no
      // space before it on its row stays where it is.
      if (line + w > width && space_at != std::string::npos) {
        // One byte replaces another, so the text keeps its length and i and end stay valid.
        job.sections[space_section].text[space_at] = '\n';
        line -= after_space;
        space_at = std::string::npos;
      }
      line += w;
      if (space) {
        const float sw = ctx.layout(LayoutJob::single(" ", format.font, format.color, format.extra_letter_spacing)).size.x;
        space_section = s;
        space_at = end;
        line += sw;
        after_space = line;
        ++end;
      }
      i = end;
    }
  }
  return job;
}

Response label(Area& area, LayoutJob job, bool wrap, std::string_view access_text) {
  if (wrap) job = wrap_words(area.ctx(), std::move(job), area.available_size().x);
  const tovik_window::Galley g = area.ctx().layout(job);
  Response r = area.allocate(g.size, Sense::Hover);
  area.painter().galley(r.rect.min, g);
  area.ctx().access_node(
      AccessNode::of(Role::Label, access_text.empty() ? job_text(job) : std::string(access_text), r.rect, r.id));
  return r;
}

Response elided_label(Area& area, LayoutJob job, std::optional<float> max_width, std::string_view access_text) {
  // Taken before the layout, since the tooltip has to show the text that eliding hides.
  const std::string whole = job_text(job);
  job.max_width = std::max(0.0f, max_width.value_or(area.available_size().x));
  job.max_rows = 1;
  const tovik_window::Galley g = area.ctx().layout(job);
  Response r = area.allocate(g.size, Sense::Hover);
  area.painter().galley(r.rect.min, g);
  area.ctx().access_node(AccessNode::of(Role::Label, access_text.empty() ? whole : std::string(access_text), r.rect));
  if (g.elided) tooltip(area.ctx(), r, whole);
  return r;
}

void tooltip(Context& ctx, const Response& response, std::string_view text) {
  if (!response.hovered || text.empty()) return;
  const tovik_window::Style& style = ctx.style();
  const tovik_window::Galley g = ctx.layout(LayoutJob::single(std::string(text), style.font(tovik_window::TextStyle::Body),
                                                              style.visuals.text_color()));
  ImGui::BeginTooltip();
  // Read before Dummy, which moves the cursor on. Dummy gives the tooltip window its size, as the
  // painter's drawing is not an ImGui item.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(g.size.x, g.size.y));
  tovik_window::Painter(ctx, Rect{{at.x, at.y}, {at.x + g.size.x, at.y + g.size.y}}).galley({at.x, at.y}, g);
  ImGui::EndTooltip();
}

}  // namespace tovik_ui
