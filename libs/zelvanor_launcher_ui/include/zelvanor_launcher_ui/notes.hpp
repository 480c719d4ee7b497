#pragma once
// The release-notes renderer: headings, folded change lists and safe links, in the window's
// palette and text sizes times a scale. The parser and the fold are in notes_parse.hpp.
#include <string_view>

#include "tovik_ui/area.hpp"
#include "zelvanor_launcher_ui/notes_parse.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::notes {

// Draws the notes in a nested area whose text styles are `scale` times their size.
void show_scaled(tovik_ui::Area& area, std::string_view notes, float scale);
// The body of `show_scaled`: parses, folds and draws; links only when they pass the link rule.
void show_lines(tovik_ui::Area& area, std::string_view notes, float scale);
void draw(tovik_ui::Area& area, const NoteLine& line, const theme::Palette& palette, float scale);

}  // namespace zelvanor_launcher_ui::notes
