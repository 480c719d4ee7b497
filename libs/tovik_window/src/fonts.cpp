/*
 * Fills in plain values for callers: font bytes with or without an owner, the default font
 * families, and input without focus.
 */
#include "tovik_window/fonts.hpp"

#include "tovik_window/input.hpp"
#include "tovik_window/style.hpp"

namespace tovik_window {

// With no owner held, the bytes must outlive the result.
FontData FontData::from_static(std::span<const std::uint8_t> bytes) {
  FontData d;
  d.bytes = bytes;
  return d;
}

FontData FontData::from_owned(std::shared_ptr<const std::vector<std::uint8_t>> owner, int index) {
  FontData d;
  // The span is taken before `owner` is moved from; the shared owner keeps its bytes alive.
  d.bytes = std::span<const std::uint8_t>(owner->data(), owner->size());
  d.owner = std::move(owner);
  d.index = index;
  return d;
}

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions d;
  FontData builtin;
  builtin.builtin = true;
  d.faces.emplace("default", builtin);
  d.families.emplace(std::string(PROPORTIONAL), std::vector<std::string>{"default"});
  d.families.emplace(std::string(MONOSPACE), std::vector<std::string>{"default"});
  return d;
}

RawInput no_window() {
  RawInput input;
  input.focused = false;
  return input;
}

}  // namespace tovik_window
