#include "exact_sampling.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

namespace tovik_window::exact_sampling {
namespace {

void switch_on(const ImDrawList*, const ImDrawCmd* cmd) { static_cast<const Sampler*>(cmd->UserCallbackData)->set(true); }
void switch_off(const ImDrawList*, const ImDrawCmd* cmd) { static_cast<const Sampler*>(cmd->UserCallbackData)->set(false); }

}  // namespace

void route(ImDrawData& data, TextureId atlas, const Sampler& sampler) {
  const ImTextureID stand_in = ImTextureID(std::uintptr_t(STAND_IN));
  const auto is_stand_in = [&](const ImDrawCmd& c) { return c.UserCallback == nullptr && c.TextureId == stand_in; };
  for (int l = 0; l < data.CmdListsCount; ++l) {
    ImVector<ImDrawCmd>& cmds = data.CmdLists[l]->CmdBuffer;
    if (std::none_of(cmds.begin(), cmds.end(), is_stand_in)) continue;
    ImVector<ImDrawCmd> out;
    out.reserve(cmds.Size * 2);
    auto callback = [&](const ImDrawCmd& at, ImDrawCallback f) {
      ImDrawCmd c = at;
      c.ElemCount = 0;
      c.UserCallback = f;
      // Only the address is stored, so the sampler must outlive the rendering of `data`.
      c.UserCallbackData = const_cast<Sampler*>(&sampler);
      out.push_back(c);
    };
    bool on = false;
    for (const ImDrawCmd& c : cmds) {
      const bool exact = is_stand_in(c);
      if (exact != on) {
        callback(c, exact ? switch_on : switch_off);
        on = exact;
      }
      out.push_back(c);
      if (exact) out.back().TextureId = ImTextureID(std::uintptr_t(atlas));
    }
    // A run at the list's end has no later command to switch it off.
    if (on) callback(cmds.back(), switch_off);
    cmds.swap(out);
  }
}

}  // namespace tovik_window::exact_sampling
