/*
 * Divides an area into panes with a binary tree kept in one vector, whose nodes link to each other
 * by index: an inner node holds an axis and the first child's share, a leaf holds window names.
 * The shares are the lasting state, and rectangles are worked out from them, from the root down.
 * Splitter hits, splitter moves and drops read the rectangles of the last layout. A drag asks
 * DropAt for a target and passes it to MoveWindow, which takes the window out, removes a pane left
 * empty and docks the window again. Removing a pane renumbers the nodes, so an index held across
 * MoveWindow may be stale.
 */
#include "studio/ux/dock_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

namespace kinevo::studio {
namespace {

// Axis 0 runs along x and axis 1 along y, so `1 - axis` is the other one.
int AxisOf(DockDir dir) {
  return (dir == DockDir::LEFT || dir == DockDir::RIGHT) ? 0 : 1;
}

bool TowardsStart(DockDir dir) {
  return dir == DockDir::LEFT || dir == DockDir::UP;
}

float Start(const DockRect& r, int axis) {
  return axis == 0 ? r.x : r.y;
}

float Extent(const DockRect& r, int axis) {
  return axis == 0 ? r.w : r.h;
}

// The part of `r` that a split towards `dir` with `share` of its size gives the new pane.
DockRect PartTowards(const DockRect& r, DockDir dir, float share) {
  DockRect part = r;
  const int axis = AxisOf(dir);
  // A width of 401 with a share of 0.25 gives 100 pixels; towards the right, the part then starts
  // at 301, flush with the far edge.
  const float size = std::trunc(Extent(r, axis) * share);
  if (axis == 0) {
    part.w = size;
    if (!TowardsStart(dir)) part.x = r.x + r.w - size;
  } else {
    part.h = size;
    if (!TowardsStart(dir)) part.y = r.y + r.h - size;
  }
  return part;
}

// A split's share stays strictly between 0 and 1, so that both sides keep a share to grow back
// from when the area grows.
float ClampRatio(float ratio) {
  // The limit applies to the kept share, not to the pixels: in 400 pixels a share of 0.001 still
  // rounds to a width of 0.
  constexpr float kMinShare = 0.001f;
  return std::clamp(std::isfinite(ratio) ? ratio : 0.5f, kMinShare, 1.0f - kMinShare);
}

}  // namespace

// A new layout is a single central leaf. Split passes the central mark on to exactly one side,
// which keeps the number of central leaves at one.
DockLayout::DockLayout(float w, float h) {
  Node root;
  root.central = true;
  root.rect = {0, 0, w, h};
  nodes_.push_back(root);
}

// Turns the leaf into an inner node at the same index and appends its two children. The result
// names the new empty pane first and the pane with the old contents second; a bad index or an
// inner node gives {-1, -1}, which Dock refuses in turn.
std::pair<int, int> DockLayout::Split(int leaf, DockDir dir, float ratio) {
  if (leaf < 0 || leaf >= node_count() || !nodes_[static_cast<size_t>(leaf)].leaf()) {
    return {-1, -1};
  }
  const int axis = AxisOf(dir);
  const bool towards_start = TowardsStart(dir);
  ratio = std::clamp(std::isfinite(ratio) ? ratio : 0.5f, 0.0f, 1.0f);
  // The stored share belongs to the left or upper child, so a split of 0.25 towards the right is
  // kept as 0.75.
  const float first_share = towards_start ? ratio : 1.0f - ratio;

  const int first = node_count();
  Node a, b;
  a.parent = b.parent = leaf;
  // The part away from `dir` keeps what the leaf held.
  Node& keeper = towards_start ? b : a;
  Node& old = nodes_[static_cast<size_t>(leaf)];
  keeper.central = old.central;
  keeper.windows = std::move(old.windows);
  keeper.selected = old.selected;
  // Inner nodes must hold no windows, because FindWindow searches every node, and a moved-from
  // vector is not promised to be empty.
  old.windows.clear();
  old.central = false;
  old.selected = 0;
  old.child[0] = first;
  old.child[1] = first + 1;
  old.axis = axis;
  // Whole pixels for the first part, as the split would give at the leaf's present size.
  const float avail = std::max(0.0f, Extent(old.rect, axis));
  old.ratio = ClampRatio(avail > 0 ? std::trunc(avail * first_share) / avail : first_share);
  // Copied because the push_back calls may reallocate the vector and leave `old` dangling.
  const DockRect rect = old.rect;
  nodes_.push_back(std::move(a));
  nodes_.push_back(std::move(b));
  LayoutNode(leaf, rect);
  return towards_start ? std::pair{first, first + 1} : std::pair{first + 1, first};
}

// A window lives in one pane at most, so a name already docked is refused, as is the central leaf.
// Without `select` the pane's selected index stays as it was.
bool DockLayout::Dock(const std::string& window, int leaf, bool select) {
  if (leaf < 0 || leaf >= node_count()) return false;
  Node& n = nodes_[static_cast<size_t>(leaf)];
  if (!n.leaf() || n.central || !DockableName(window) || FindWindow(window) >= 0) return false;
  n.windows.push_back(window);
  if (select) n.selected = static_cast<int>(n.windows.size()) - 1;
  return true;
}

void DockLayout::Layout(const DockRect& area, float min_size) {
  // Kept for later, since Split, MoveSplitter and MoveWindow lay out again without being given a
  // minimum.
  min_size_ = std::isfinite(min_size) ? std::max(0.0f, min_size) : 0.0f;
  LayoutNode(kRoot, area);
}

// Minimums add up along the split's axis, while across it the larger one counts. With a minimum of
// 40, two panes side by side need 80 in width but only 40 in height.
float DockLayout::MinSize(int index, int axis) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  if (n.leaf()) return min_size_;
  const float a = MinSize(n.child[0], axis), b = MinSize(n.child[1], axis);
  return n.axis == axis ? a + b : std::max(a, b);
}

void DockLayout::LayoutNode(int index, const DockRect& rect) {
  Node& n = nodes_[static_cast<size_t>(index)];
  n.rect = rect;
  if (n.leaf()) return;
  const int axis = n.axis;
  const float avail = std::max(0.0f, Extent(rect, axis));
  float size_a = std::round(avail * n.ratio);
  const float min_a = MinSize(n.child[0], axis), min_b = MinSize(n.child[1], axis);
  // The clamp needs its lower bound not above its upper one, which holds only when both minimums
  // fit.
  if (min_a + min_b <= avail) {
    size_a = std::clamp(size_a, min_a, avail - min_b);
  } else if (min_a + min_b > 0) {
    // Too little room is shared in proportion to the minimums, ignoring the ratio: with 60 pixels
    // and minimums of 50 and 100, the first child gets 20 and the second 40. The ratio itself is
    // left alone and counts again once there is room.
    size_a = std::round(avail * min_a / (min_a + min_b));
  }
  size_a = std::clamp(size_a, 0.0f, avail);
  DockRect ra = rect, rb = rect;
  if (axis == 0) {
    ra.w = size_a;
    rb.x = rect.x + size_a;
    // The second child takes the remainder rather than a rounded share of its own, so the two meet
    // without a gap or overlap.
    rb.w = avail - size_a;
  } else {
    ra.h = size_a;
    rb.y = rect.y + size_a;
    rb.h = avail - size_a;
  }
  const int ia = n.child[0], ib = n.child[1];
  LayoutNode(ia, ra);
  LayoutNode(ib, rb);
}

int DockLayout::central() const {
  for (int i = 0; i < node_count(); ++i) {
    if (nodes_[static_cast<size_t>(i)].leaf() && nodes_[static_cast<size_t>(i)].central) return i;
  }
  return kRoot;
}

int DockLayout::FindWindow(const std::string& window) const {
  for (int i = 0; i < node_count(); ++i) {
    const auto& windows = nodes_[static_cast<size_t>(i)].windows;
    if (std::find(windows.begin(), windows.end(), window) != windows.end()) return i;
  }
  return -1;
}

bool DockLayout::Select(const std::string& window) {
  const int leaf = FindWindow(window);
  if (leaf < 0) return false;
  Node& n = nodes_[static_cast<size_t>(leaf)];
  n.selected =
      static_cast<int>(std::find(n.windows.begin(), n.windows.end(), window) - n.windows.begin());
  return true;
}

int DockLayout::SplitterAt(float x, float y, float reach) const {
  int best = -1;
  float best_distance = std::numeric_limits<float>::infinity();
  for (int i = 0; i < node_count(); ++i) {
    const Node& n = nodes_[static_cast<size_t>(i)];
    if (n.leaf()) continue;
    const int axis = n.axis;
    const float along = axis == 0 ? x : y, across = axis == 0 ? y : x;
    const float distance = std::abs(along - SplitterPosition(i));
    // A border can be grabbed only along its own node's extent; the end is excluded, so a point
    // where two stacked nodes meet belongs to the lower one.
    const float from = Start(n.rect, 1 - axis), to = from + Extent(n.rect, 1 - axis);
    if (distance > reach || across < from || across >= to) continue;
    // Pre-order puts children after their parents: on a tie the later node is the inner one.
    if (distance <= best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// Reads the border from the second child's rectangle, not from the ratio, so it is where the
// minimums really put it. The index must be valid, as it is not checked here.
float DockLayout::SplitterPosition(int split) const {
  const Node& n = nodes_[static_cast<size_t>(split)];
  if (n.leaf()) return 0;
  return Start(nodes_[static_cast<size_t>(n.child[1])].rect, n.axis);
}

void DockLayout::MoveSplitter(int split, float position) {
  if (split < 0 || split >= node_count() || !std::isfinite(position)) return;
  Node& n = nodes_[static_cast<size_t>(split)];
  if (n.leaf()) return;
  const int axis = n.axis;
  const float avail = std::max(0.0f, Extent(n.rect, axis));
  // Leaves before the division by `avail` below.
  if (avail <= 0) return;
  const float min_a = MinSize(n.child[0], axis), min_b = MinSize(n.child[1], axis);
  float size_a = std::round(position - Start(n.rect, axis));
  size_a = min_a + min_b <= avail ? std::clamp(size_a, min_a, avail - min_b)
                                  : std::clamp(size_a, 0.0f, avail);
  n.ratio = ClampRatio(size_a / avail);
  const int ia = n.child[0], ib = n.child[1];
  // Both calls read the rectangles from before the move and write only ratios, so the layout has
  // to come after them.
  ResizeKeepingFarSide(ia, axis, size_a, true);
  ResizeKeepingFarSide(ib, axis, avail - size_a, false);
  LayoutNode(split, nodes_[static_cast<size_t>(split)].rect);
}

// Adjusts the shares below a node about to become `size` long, so that nested panes away from the
// moved border keep their size. `moved_end` says that the node's right or lower edge moves. If a
// node holds panes of 200 and 200 and its end moves in by 100, `size` is 300: the first pane keeps
// 200, the ratio becomes 2/3 and the second pane gets 100.
void DockLayout::ResizeKeepingFarSide(int index, int axis, float size, bool moved_end) {
  Node& n = nodes_[static_cast<size_t>(index)];
  if (n.leaf()) return;
  const int ia = n.child[0], ib = n.child[1];
  if (n.axis != axis) {
    // A split across the other axis has both children touching the moved border, so both take the
    // full new size.
    ResizeKeepingFarSide(ia, axis, size, moved_end);
    ResizeKeepingFarSide(ib, axis, size, moved_end);
    return;
  }
  if (size <= 0) return;
  // The child at the far edge keeps its present size, as far as the minimum of the other allows.
  const int far = moved_end ? ia : ib, near = moved_end ? ib : ia;
  const float far_min = MinSize(far, axis), near_min = MinSize(near, axis);
  float far_size = Extent(nodes_[static_cast<size_t>(far)].rect, axis);
  if (far_min + near_min <= size) {
    far_size = std::clamp(far_size, far_min, size - near_min);
  } else {
    far_size = std::clamp(far_size, 0.0f, size);
  }
  const float size_a = moved_end ? far_size : size - far_size;
  nodes_[static_cast<size_t>(index)].ratio = ClampRatio(size_a / size);
  // Only the child next to the moved border goes on, as it absorbs the change; the far child's
  // inner shares stay.
  ResizeKeepingFarSide(near, axis, size - far_size, moved_end);
}

DockDrop DockLayout::DropAt(const std::string& window, float x, float y) const {
  DockDrop drop;
  const int source = FindWindow(window);
  if (source < 0) return drop;
  int leaf = -1;
  for (int i = 0; i < node_count(); ++i) {
    const Node& n = nodes_[static_cast<size_t>(i)];
    if (n.leaf() && n.rect.Contains(x, y)) leaf = i;
  }
  if (leaf < 0) return drop;
  const Node& target = nodes_[static_cast<size_t>(leaf)];
  const Node& from = nodes_[static_cast<size_t>(source)];
  // A window alone in its pane goes nowhere new by a drop on that pane.
  if (leaf == source && from.windows.size() <= 1) return drop;

  const DockRect& r = target.rect;
  // Distances are shares of the pane's size, not pixels. In a pane of 400 by 200, a point 40 from
  // the left at half height is 0.1 from the left edge, 0.9 from the right and 0.5 from the other
  // two, so left is nearest.
  const float fx = r.w > 0 ? (x - r.x) / r.w : 0.5f, fy = r.h > 0 ? (y - r.y) / r.h : 0.5f;
  const std::pair<float, DockDir> edges[] = {
      {fx, DockDir::LEFT}, {1 - fx, DockDir::RIGHT}, {fy, DockDir::UP}, {1 - fy, DockDir::DOWN}};
  const auto* nearest = &edges[0];
  for (const auto& edge : edges) {
    // The strict comparison settles ties by the order of the list: left, right, up, down.
    if (edge.first < nearest->first) nearest = &edge;
  }
  // Set before the drop is known to be allowed, which is why the refusal below returns a fresh
  // DockDrop instead of this one.
  drop.leaf = leaf;
  if (nearest->first < kDropEdgeShare) {
    drop.kind = DockDrop::Kind::SPLIT;
    drop.dir = nearest->second;
    drop.preview = PartTowards(r, drop.dir, kDropSplitRatio);
    return drop;
  }
  // Nothing docks over the central workspace, and a tab is already in its own pane.
  if (target.central || leaf == source) return DockDrop{};
  drop.kind = DockDrop::Kind::TAB;
  drop.preview = r;
  return drop;
}

// Checks everything before changing the tree, so a refused drop leaves the layout untouched. The
// checks are made again here because the drop is passed in by the caller.
bool DockLayout::MoveWindow(const std::string& window, const DockDrop& drop) {
  if (drop.kind == DockDrop::Kind::NONE || drop.leaf < 0 || drop.leaf >= node_count()) return false;
  const int source = FindWindow(window);
  const Node& target = nodes_[static_cast<size_t>(drop.leaf)];
  if (source < 0 || !target.leaf()) return false;
  const bool alone = nodes_[static_cast<size_t>(source)].windows.size() <= 1;
  if (drop.leaf == source && (alone || drop.kind == DockDrop::Kind::TAB)) return false;
  if (drop.kind == DockDrop::Kind::TAB && target.central) return false;

  const DockRect area = nodes_[kRoot].rect;
  int leaf = drop.leaf;
  // Removal may renumber the nodes, so `leaf` is passed along and comes back as the target's new
  // index.
  RemoveWindow(window, &leaf);
  if (drop.kind == DockDrop::Kind::TAB) {
    Dock(window, leaf, true);
  } else {
    // Splitting the central leaf is allowed: its central mark moves to the part away from the
    // drop, and the window gets the other part.
    const int part = Split(leaf, drop.dir, kDropSplitRatio).first;
    Dock(window, part, true);
  }
  // RemoveWindow hands the freed room only to the sibling node itself; the panes inside it get
  // their rectangles here.
  LayoutNode(kRoot, area);
  return true;
}

void DockLayout::RemoveWindow(const std::string& window, int* follow) {
  const int leaf = FindWindow(window);
  if (leaf < 0) return;
  Node& n = nodes_[static_cast<size_t>(leaf)];
  const int index =
      static_cast<int>(std::find(n.windows.begin(), n.windows.end(), window) - n.windows.begin());
  n.windows.erase(n.windows.begin() + index);
  // The tab before a removed shown tab is shown instead.
  if (index < n.selected || (index == n.selected && index > 0)) --n.selected;
  n.selected = std::clamp(n.selected, 0, std::max(0, static_cast<int>(n.windows.size()) - 1));
  // The central leaf and a leaf that is the root stay in the tree even when empty.
  if (!n.windows.empty() || n.central || n.parent < 0) return;

  // The sibling takes the parent's place in the tree.
  const int parent = n.parent;
  const Node& p = nodes_[static_cast<size_t>(parent)];
  const int sibling = p.child[0] == leaf ? p.child[1] : p.child[0];
  const int grandparent = p.parent;
  nodes_[static_cast<size_t>(sibling)].parent = grandparent;
  if (grandparent < 0) {
    root_ = sibling;
  } else {
    Node& g = nodes_[static_cast<size_t>(grandparent)];
    // The sibling takes the very slot the parent had, so the grandparent's ratio applies to it
    // unchanged.
    g.child[g.child[0] == parent ? 0 : 1] = sibling;
  }
  if (follow && *follow == parent) *follow = sibling;
  nodes_[static_cast<size_t>(sibling)].rect = nodes_[static_cast<size_t>(parent)].rect;
  Compact(follow);
}

// Rebuilds the vector from what is reachable from `root_`, which drops the emptied leaf and its
// parent. With root 0 split into leaves 1 and 2, emptying 1 makes 2 the root, and a `follow` of 2
// comes back as 0; a followed node that was dropped comes back as -1.
void DockLayout::Compact(int* follow) {
  std::vector<Node> out;
  out.reserve(nodes_.size());
  int followed = -1;
  // Iterative pre-order walk; `slot` is where the new index goes in the new parent.
  struct Item {
    int old_index, new_parent, slot;
  };
  std::vector<Item> stack{{root_, -1, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const int new_index = static_cast<int>(out.size());
    Node copy = nodes_[static_cast<size_t>(item.old_index)];
    copy.parent = item.new_parent;
    // The copied node still carries its old child indices; each is overwritten here when that
    // child is visited.
    if (item.new_parent >= 0)
      out[static_cast<size_t>(item.new_parent)].child[item.slot] = new_index;
    if (follow && *follow == item.old_index) followed = new_index;
    const int c0 = copy.child[0], c1 = copy.child[1];
    out.push_back(std::move(copy));
    if (c0 >= 0) {
      // The second child is pushed first, so the first one is popped first and the order is
      // pre-order.
      stack.push_back({c1, new_index, 1});
      stack.push_back({c0, new_index, 0});
    }
  }
  nodes_ = std::move(out);
  root_ = kRoot;
  if (follow) *follow = followed;
}

bool DockLayout::DockableName(std::string_view window) {
  // The length of 3 is given explicitly, because otherwise the view would end at the NUL and not
  // search for it.
  return !window.empty() && window.find_first_of(std::string_view("\n\r\0", 3)) == window.npos;
}

bool DockLayout::Valid() const {
  if (nodes_.empty() || root_ != kRoot || nodes_[kRoot].parent != -1) return false;
  int centrals = 0;
  std::set<std::string> seen;
  std::vector<int> visits(nodes_.size(), 0);
  std::vector<int> stack{kRoot};
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    // The range is tested before the index is used. A node reached a second time means a cycle or
    // a shared child, and stopping there also makes the walk end.
    if (i < 0 || i >= node_count() || visits[static_cast<size_t>(i)]++) return false;
    const Node& n = nodes_[static_cast<size_t>(i)];
    if (n.leaf()) {
      if (n.child[1] >= 0) return false;
      if (n.central) {
        ++centrals;
        if (!n.windows.empty()) return false;
      } else if (n.windows.empty()) {
        return false;
      }
      for (const std::string& w : n.windows) {
        if (!DockableName(w) || !seen.insert(w).second) return false;
      }
      if (!n.windows.empty() &&
          (n.selected < 0 || n.selected >= static_cast<int>(n.windows.size()))) {
        return false;
      }
      continue;
    }
    if (n.central || !n.windows.empty() || (n.axis != 0 && n.axis != 1)) return false;
    // Written as a negation so that a NaN ratio is refused too.
    if (!(n.ratio > 0.0f && n.ratio < 1.0f)) return false;
    for (int c : n.child) {
      if (c < 0 || c >= node_count() || nodes_[static_cast<size_t>(c)].parent != i) return false;
      stack.push_back(c);
    }
  }
  // Nodes the walk never reached are refused, so the vector holds nothing outside the tree.
  for (int v : visits) {
    if (v != 1) return false;
  }
  return centrals == 1;
}

// Takes the nodes as they are, with no check of links or ranges; Valid does that, and the other
// methods index by these links without testing them.
DockLayout DockLayout::FromPreorder(std::vector<Node> nodes) {
  DockLayout layout;
  layout.nodes_ = std::move(nodes);
  return layout;
}

}  // namespace kinevo::studio
