#pragma once
// The atlas' unfiltered copy without a second texture: its draws carry a stand-in id, and before
// the renderer runs they are turned into draws of the atlas itself between two callbacks that
// switch an unfiltered sampler on and off.
#include <functional>

#include "tovik_window/image.hpp"

struct ImDrawData;

namespace tovik_window::exact_sampling {

// No texture's name (those are 32 bits), so no draw of another texture is taken for one.
constexpr TextureId STAND_IN = TextureId(1) << 63;

// Switches the unfiltered sampler on (true) or off; the callbacks call it in the renderer's turn.
struct Sampler {
  std::function<void(bool)> set;
};

// Every draw of STAND_IN in `data` draws `atlas`, with the sampler on before each run of them and
// off after (before any other command, callbacks included, and at the list's end).
void route(ImDrawData& data, TextureId atlas, const Sampler& sampler);

}  // namespace tovik_window::exact_sampling
