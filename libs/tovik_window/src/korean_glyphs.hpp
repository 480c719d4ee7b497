#pragma once
// The characters a Korean face contributes to the atlas.
#include <imgui.h>

namespace tovik_window::atlas {

// ImGui glyph ranges (pairs, ended by 0): CJK punctuation, the Hangul compatibility letters,
// full-width forms and the Hangul syllables in common use.
const ImWchar* korean_ranges();

}  // namespace tovik_window::atlas
