// The Studio's dock layout: a tree of panes split from one dock area, the windows docked into its
// leaves, and the placement of every pane when the dock area takes a new size. Pure geometry, no
// Dear ImGui calls; docking_layout.h applies it to the Studio's windows each frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kinevo::studio {

struct DockRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const DockRect&) const = default;
};

enum class DockDir { LEFT, RIGHT, UP, DOWN };

class DockLayout {
 public:
  // One node: a leaf holds docked windows; a split node holds two children side by side (axis 0)
  // or one above the other (axis 1).
  struct Node {
    int parent = -1;
    int child[2] = {-1, -1};
    int axis = 0;
    float size_ref[2] = {0, 0};  // the size the node asks for when its parent is laid out
    bool central = false;        // the node, or one of its children, is the central workspace
    DockRect rect;
  };

  // The whole dock area as one central node of the given size at the origin.
  DockLayout(float w, float h);

  static constexpr int kRoot = 0;

  // Splits a leaf in two along `dir`. The part towards `dir` gets `ratio` of the node's size
  // (truncated to whole pixels), the opposite part the rest; the opposite part inherits the
  // node's docked windows and its central flag. Returns (part at dir, opposite part).
  std::pair<int, int> Split(int node, DockDir dir, float ratio);
  // Docks a window into a leaf (several windows in one leaf share it as tabs, in docking order).
  void Dock(const std::string& window, int node);

  // Places every node inside `area`. A part beside the central workspace keeps the size it asked
  // for (as far as the area allows) and the central side takes the rest; two parts without the
  // workspace share their parent's size in the proportion of the sizes they asked for.
  void Layout(const DockRect& area);

  int central() const;  // the central leaf
  const Node& node(int index) const { return nodes_[static_cast<size_t>(index)]; }
  int node_count() const { return static_cast<int>(nodes_.size()); }
  const std::vector<std::pair<std::string, int>>& windows() const { return windows_; }
  // The rectangle of the leaf that holds `window`; false when the window is not docked.
  bool WindowRect(const std::string& window, DockRect* rect) const;

 private:
  void LayoutNode(int index, const DockRect& rect);

  std::vector<Node> nodes_;
  std::vector<std::pair<std::string, int>> windows_;
};

}  // namespace kinevo::studio
