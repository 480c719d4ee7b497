#pragma once
// Texts of the kit: labels from laid-out jobs, word wrapping, tooltips.
#include <optional>
#include <string>
#include <string_view>

#include "tovik_ui/area.hpp"
#include "tovik_window/text.hpp"

namespace tovik_ui {

// The job with line breaks put at the last space before a row would pass `width`; a word longer
// than a row is broken where it reaches the edge.
tovik_window::LayoutJob wrap_words(Context& ctx, tovik_window::LayoutJob job, float width);

// Lays the job out, takes its size from the area, paints it and reports it as a label with
// `access_text` (the job's text when empty). `wrap`: break rows at the area's available width.
Response label(Area& area, tovik_window::LayoutJob job, bool wrap = false, std::string_view access_text = {});

// The job on one line, cut with "…" where it passes `max_width` (the area's available width when
// none). Reported to assistive technology with its whole text (or `access_text`); while it is cut,
// hovering it shows the whole text in a tooltip. The response's rect is what was drawn.
Response elided_label(Area& area, tovik_window::LayoutJob job, std::optional<float> max_width = std::nullopt,
                      std::string_view access_text = {});

// While `response` is hovered, a tooltip with `text` beside the pointer.
void tooltip(Context& ctx, const Response& response, std::string_view text);

// The text of a job's sections joined.
std::string job_text(const tovik_window::LayoutJob& job);

}  // namespace tovik_ui
