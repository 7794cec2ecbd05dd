/*
 * Keeps a tree of panes in one vector, linked by index, and works out a rectangle for each. Split
 * turns a leaf into the parent of two new leaves, Dock ties window names to leaves, and Layout
 * hands an area down from the root. The sizes asked for at a split stay in size_ref, apart from
 * the placed rect, so a pane squeezed by a small area regains its size when the area grows.
 */
#include "studio/ux/dock_layout.h"

#include <algorithm>
#include <cmath>

namespace kinevo::studio {

DockLayout::DockLayout(float w, float h) {
  Node root;
  root.size_ref[0] = w;
  root.size_ref[1] = h;
  root.central = true;
  root.rect = {0, 0, w, h};
  nodes_.push_back(root);
}

std::pair<int, int> DockLayout::Split(int node, DockDir dir, float ratio) {
  if (node < 0 || node >= node_count() || nodes_[static_cast<size_t>(node)].child[0] >= 0) {
    return {-1, -1};
  }
  const int axis = (dir == DockDir::LEFT || dir == DockDir::RIGHT) ? 0 : 1;
  const bool towards_start = dir == DockDir::LEFT || dir == DockDir::UP;
  ratio = std::clamp(std::isfinite(ratio) ? ratio : 0.0f, 0.0f, 1.0f);
  const float first_ratio = towards_start ? ratio : 1.0f - ratio;

  // A copy, because the push_backs below may move the vector's storage; `split` is looked up after
  // them for the same reason.
  Node parent = nodes_[static_cast<size_t>(node)];
  const float avail = std::max(0.0f, parent.size_ref[axis]);
  Node first, second;
  first.parent = second.parent = node;
  for (int a = 0; a < 2; ++a) first.size_ref[a] = second.size_ref[a] = parent.size_ref[a];
  // With 101 pixels and a ratio of 0.25 to the LEFT, the first part asks for 25 and the second for
  // 76.
  first.size_ref[axis] = std::trunc(avail * first_ratio);
  second.size_ref[axis] = std::trunc(avail - first.size_ref[axis]);
  // The part away from `dir` keeps what the node held.
  (towards_start ? second : first).central = parent.central;

  const int first_index = node_count();
  nodes_.push_back(first);
  nodes_.push_back(second);
  Node& split = nodes_[static_cast<size_t>(node)];
  split.child[0] = first_index;
  split.child[1] = first_index + 1;
  split.axis = axis;
  const int inheritor = towards_start ? first_index + 1 : first_index;
  // Window entries must name leaves, and this node has just stopped being one.
  for (auto& entry : windows_) {
    if (entry.second == node) entry.second = inheritor;
  }
  LayoutNode(node, split.rect);
  return towards_start ? std::pair{first_index, first_index + 1}
                       : std::pair{first_index + 1, first_index};
}

void DockLayout::Dock(const std::string& window, int node) {
  if (node < 0 || node >= node_count() || nodes_[static_cast<size_t>(node)].child[0] >= 0) return;
  for (auto& entry : windows_) {
    if (entry.first == window) {
      entry.second = node;
      return;
    }
  }
  windows_.emplace_back(window, node);
}

void DockLayout::Layout(const DockRect& area) {
  LayoutNode(kRoot, area);
}

void DockLayout::LayoutNode(int index, const DockRect& rect) {
  Node& n = nodes_[static_cast<size_t>(index)];
  n.rect = rect;
  if (n.child[0] < 0) return;
  Node& a = nodes_[static_cast<size_t>(n.child[0])];
  Node& b = nodes_[static_cast<size_t>(n.child[1])];
  const int axis = n.axis;
  const float avail = std::max(0.0f, axis == 0 ? rect.w : rect.h);
  float size_a;
  // Asking for 150 beside the workspace leaves it 1050 of 1200 pixels; of 100 pixels the side part
  // takes all.
  if (b.central && !a.central) {
    size_a = std::min(avail, a.size_ref[axis]);
  } else if (a.central && !b.central) {
    size_a = avail - std::min(avail, b.size_ref[axis]);
  } else {
    // Asks of 30 and 70 in 101 pixels give 30 (30.8 truncated) and the remaining 71. Two zero asks
    // are halved, which avoids dividing by zero.
    const float total = a.size_ref[axis] + b.size_ref[axis];
    size_a =
        total > 0 ? std::trunc(avail * a.size_ref[axis] / total + 0.5f) : std::trunc(avail / 2);
  }
  size_a = std::clamp(size_a, 0.0f, avail);
  const float size_b = avail - size_a;
  DockRect ra = rect, rb = rect;
  if (axis == 0) {
    ra.w = size_a;
    rb.x = rect.x + size_a;
    rb.w = size_b;
  } else {
    ra.h = size_a;
    rb.y = rect.y + size_a;
    rb.h = size_b;
  }
  const int ia = n.child[0], ib = n.child[1];
  LayoutNode(ia, ra);
  LayoutNode(ib, rb);
}

// Split leaves the flag on the parent and passes it to one child, so testing the first child is
// enough to choose the way down.
int DockLayout::central() const {
  int index = kRoot;
  while (nodes_[static_cast<size_t>(index)].child[0] >= 0) {
    const Node& n = nodes_[static_cast<size_t>(index)];
    index = nodes_[static_cast<size_t>(n.child[0])].central ? n.child[0] : n.child[1];
  }
  return index;
}

bool DockLayout::WindowRect(const std::string& window, DockRect* rect) const {
  for (const auto& entry : windows_) {
    if (entry.first == window) {
      *rect = nodes_[static_cast<size_t>(entry.second)].rect;
      return true;
    }
  }
  return false;
}

}  // namespace kinevo::studio
