/*
 * Links labels to the access nodes of a pass and looks nodes up by id, scanning from the newest
 * back so that the later of two nodes with one id wins.
 */
#include "tovik_window/a11y.hpp"

#include "context_inner.hpp"

namespace tovik_window {

bool set_labelled_by(Context& ctx, Id node, Rect rect, Id label) {
  std::vector<AccessNode>& nodes = ctx.inner().nodes;
  AccessNode* by_rect = nullptr;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (node.value != 0 && it->id == node) {
      it->labelled_by = label;
      return true;
    }
    // Remembered as a fallback: the scan goes on, since an id match further back still beats a
    // match by rectangle.
    if (by_rect == nullptr && it->id.value == 0 && it->rect == rect && it->role != Role::Label) by_rect = &*it;
  }
  if (by_rect == nullptr) return false;
  by_rect->labelled_by = label;
  return true;
}

const AccessNode* find_node(const Context& ctx, Id node) {
  const std::vector<AccessNode>& nodes = ctx.access_nodes();
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (it->id == node) return &*it;
  }
  return nullptr;
}

}  // namespace tovik_window
