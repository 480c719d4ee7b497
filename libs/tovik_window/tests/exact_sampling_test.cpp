#include "exact_sampling.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tovik_window::TextureId;
namespace exact_sampling = tovik_window::exact_sampling;

constexpr TextureId ATLAS = 7, PICTURE = 9;

ImDrawCmd draw(TextureId texture) {
  ImDrawCmd c;
  c.TextureId = ImTextureID(std::uintptr_t(texture));
  c.ElemCount = 6;
  return c;
}

ImDrawCmd reset() {
  ImDrawCmd c;
  c.UserCallback = ImDrawCallback_ResetRenderState;
  return c;
}

// Plays the commands as the OpenGL renderer does: a reset leaves no sampler bound, another
// callback is called, a draw samples its texture through what is bound. "7+" is a draw of the
// atlas through the unfiltered sampler, "9" one of texture 9 through none.
std::string played(const ImDrawList& list, bool& on) {
  std::string out;
  for (const ImDrawCmd& c : list.CmdBuffer) {
    if (c.UserCallback == ImDrawCallback_ResetRenderState) {
      on = false;
    } else if (c.UserCallback != nullptr) {
      c.UserCallback(&list, &c);
    } else {
      out += std::to_string(std::uintptr_t(c.TextureId)) + (on ? "+ " : " ");
    }
  }
  return out;
}

TEST(ExactSampling, EveryDrawOfTheStandInSamplesTheAtlasUnfilteredAndNoOtherDoes) {
  const TextureId X = exact_sampling::STAND_IN;
  const struct {
    const char* name;
    std::vector<ImDrawCmd> cmds;
    std::string expected;
  } cases[] = {
      {"none", {draw(ATLAS), draw(PICTURE)}, "7 9 "},
      {"runs", {draw(ATLAS), draw(X), draw(X), draw(PICTURE), draw(X)}, "7 7+ 7+ 9 7+ "},
      {"a reset between", {draw(X), reset(), draw(X), draw(ATLAS)}, "7+ 7+ 7 "},
      {"first and last", {draw(X), draw(PICTURE), draw(X)}, "7+ 9 7+ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImDrawList list(nullptr);
    list.CmdBuffer.clear();
    for (const ImDrawCmd& cmd : c.cmds) list.CmdBuffer.push_back(cmd);
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    bool on = false;
    exact_sampling::Sampler sampler{[&](bool set) { on = set; }};
    exact_sampling::route(data, ATLAS, sampler);
    EXPECT_EQ(played(list, on), c.expected);
    EXPECT_FALSE(on) << "the sampler is left bound after the list";
  }
}

}  // namespace
