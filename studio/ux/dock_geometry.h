// The geometry of the Studio's dock area: a tree of panes split from one rectangle, the windows
// docked as tabs into its leaves, the splitters between panes and where a dragged window would be
// docked. Pure geometry, no Dear ImGui calls; dock_frame.h applies it to the Studio's windows each
// frame.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinevo::studio {

struct DockRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const DockRect&) const = default;
  bool Contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

enum class DockDir { LEFT, RIGHT, UP, DOWN };

// Where a dragged window would go: into a pane as a tab, or into a new pane split off one of its
// edges. `preview` is the rectangle the window would take.
struct DockDrop {
  enum class Kind { NONE, TAB, SPLIT };
  Kind kind = Kind::NONE;
  int leaf = -1;
  DockDir dir = DockDir::LEFT;
  DockRect preview;
  bool operator==(const DockDrop&) const = default;
};

class DockLayout {
 public:
  // One node: a leaf (a pane) holds docked windows as tabs; a split node holds two children side by
  // side (axis 0) or one above the other (axis 1), the first taking `ratio` of the node's size.
  struct Node {
    int parent = -1;
    int child[2] = {-1, -1};
    int axis = 0;
    float ratio = 0.5f;
    bool central = false;              // the leaf is the central workspace
    std::vector<std::string> windows;  // a leaf's tabs, in order
    int selected = 0;                  // the tab shown, an index into `windows`
    DockRect rect;
    bool leaf() const { return child[0] < 0; }
  };

  static constexpr int kRoot = 0;
  // A new pane split off an edge by a drop takes this share of the pane it splits.
  static constexpr float kDropSplitRatio = 0.5f;
  // A drop within this share of a pane's size from one of its edges splits the pane there.
  static constexpr float kDropEdgeShare = 0.25f;

  // The whole dock area as one central leaf of the given size at the origin.
  DockLayout(float w, float h);

  // Splits a leaf in two along `dir`. The part towards `dir` gets `ratio` of the leaf's size
  // (truncated to whole pixels), the opposite part the rest; the opposite part keeps the leaf's
  // windows and its central flag. Returns (part at dir, opposite part), or (-1, -1) when `leaf`
  // is not a leaf. Node indices stay valid until a window is moved (MoveWindow renumbers).
  std::pair<int, int> Split(int leaf, DockDir dir, float ratio);
  // Docks a window as the last tab of a leaf; with `select` it becomes the tab shown. A window
  // that is docked elsewhere, and the central leaf, are refused.
  bool Dock(const std::string& window, int leaf, bool select = false);

  // Places every node inside `area`. Each split gives its first child `ratio` of its size, but no
  // pane is made smaller than `min_size` while the area has room for both sides' minimum.
  void Layout(const DockRect& area, float min_size);
  const DockRect& area() const { return nodes_[kRoot].rect; }

  int central() const;  // the central leaf
  const Node& node(int index) const { return nodes_[static_cast<size_t>(index)]; }
  int node_count() const { return static_cast<int>(nodes_.size()); }
  // The leaf that holds `window`, or -1.
  int FindWindow(const std::string& window) const;
  // Shows `window` in its pane. False when it is not docked.
  bool Select(const std::string& window);

  // The split node whose border with its children passes within `reach` of (x, y), the nearest
  // one (the innermost on a tie), or -1.
  int SplitterAt(float x, float y, float reach) const;
  // The border of split node `split`: its coordinate along the node's axis.
  float SplitterPosition(int split) const;
  // Moves the border of split node `split` to `position` (along its axis), keeping every pane at
  // least at the minimum size of the last layout. Only the panes on either side of the border
  // change size: the panes further away keep theirs.
  void MoveSplitter(int split, float position);

  // Where `window` would be docked when dropped at (x, y): the centre of a pane docks it as a tab,
  // a band along one of the pane's edges splits the pane there. Nothing is offered over the central
  // workspace's centre, outside every pane, or where the drop would change nothing.
  DockDrop DropAt(const std::string& window, float x, float y) const;
  // Moves `window` as `drop` says. A pane left without windows goes, and its neighbour takes its
  // room. Returns false, changing nothing, when the drop is not possible for the window.
  bool MoveWindow(const std::string& window, const DockDrop& drop);

  // Whether `window` can be docked: a name of one line (no line feed, carriage return or NUL
  // byte), as the settings text keeps it.
  static bool DockableName(std::string_view window);

  // Whether the tree holds together: parents and children agree, exactly one central leaf, every
  // other leaf holds windows, each dockable and none twice, ratios inside (0, 1), a selected tab in
  // range.
  bool Valid() const;

  // The minimum size along `axis` of the subtree at `index`.
  float MinSize(int index, int axis) const;

  // Builds a layout from nodes given in pre-order (each split node followed by its first subtree,
  // then its second). The caller checks the result with Valid().
  static DockLayout FromPreorder(std::vector<Node> nodes);

 private:
  DockLayout() = default;
  void LayoutNode(int index, const DockRect& rect);
  // Resizes the subtree at `index` to `size` along `axis`; `moved_end` says which of its edges
  // moved (false: the start edge). The panes along the other edge keep their sizes.
  void ResizeKeepingFarSide(int index, int axis, float size, bool moved_end);
  // Removes `window` from its leaf; an emptied leaf other than the central one goes.
  void RemoveWindow(const std::string& window, int* follow);
  // Renumbers the nodes in pre-order from `root_`; `follow` is updated to the new index.
  void Compact(int* follow);

  std::vector<Node> nodes_;
  int root_ = kRoot;
  float min_size_ = 0;
};

}  // namespace kinevo::studio
