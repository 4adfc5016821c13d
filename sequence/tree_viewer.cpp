/*
 * Lays out, paints and hit-tests a phylogenetic tree held in a TreeViewState, and turns mouse,
 * wheel and key input into changes of that state. A paint first matches the node views to the
 * source, then measures the visible subtrees recursively, then draws them either in rows or around
 * a centre. While drawing, it stores a position and a box in each view it reaches, and the hit
 * tests read these back, so a paint must come before clicks can be resolved. A press records the
 * nodes it hit and the release compares against them; a click flips flags in the views, asks for a
 * repaint and tells the data sources.
 */
#include "sequence/tree_viewer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "platform/gdi/gdi_objects.h"
#include "platform/win/window_system.h"
#include "sequence/object_paths.h"
#include "sequence/phylo_tree.h"

namespace sequence {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Largest angle that DrawTreeRadial adds on each side of a sector: 22.5 degrees, so one node's
// sector grows by 45 degrees at most.
constexpr double kMaxSpread = 0.39269908169872414;  // pi / 8

struct TreeBrushes {
  gdi::BrushHandle selection = gdi::CreateSolidBrush(gdi::Rgb(200, 255, 200));
  gdi::BrushHandle leaf = gdi::CreateSolidBrush(gdi::Rgb(100, 100, 255));
  gdi::BrushHandle collapsed = gdi::CreateSolidBrush(gdi::Rgb(255, 255, 100));
  gdi::BrushHandle expanded = gdi::CreateSolidBrush(gdi::Rgb(255, 100, 0));
  gdi::PenHandle branch = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::Rgb(0, 0, 0));
  gdi::PenHandle marked = gdi::CreatePen(gdi::PS_SOLID, 2, gdi::Rgb(0, 255, 0));
};

// Made on first use and kept for the program's life.
TreeBrushes& Brushes() {
  static TreeBrushes brushes;
  return brushes;
}

float BranchLengthOf(const TreeNodeView* view) { return view->node->node ? view->node->node->branchLength : 0.0f; }

// Null both for the root and for a parent that has no view, which ends upward walks such as
// IsSelectedOrUnder.
TreeNodeView* ParentView(const TreeViewState& state, const TreeNodeView* view) {
  DataSource_PhyloNode* parent = view->node->Parent();
  return parent ? ViewOf(state, parent) : nullptr;
}

// Null when the child has no view; the layout loops skip such a child and the counts take it as 0.
TreeNodeView* ChildView(const TreeViewState& state, const TreeNodeView* view, int i) {
  return ViewOf(state, view->node->ChildAt(i));
}

void FillEllipse(gdi::Dc& dc, const gdi::BrushHandle& brush, int left, int top, int right, int bottom) {
  gdi::GdiHandle oldBrush = gdi::SelectObject(dc, brush);
  // The null pen leaves the ellipse without an outline. Both old objects go back afterwards, so a
  // pen or brush selected by the caller stays in force.
  gdi::GdiHandle oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  gdi::Ellipse(dc, left, top, right, bottom);
  gdi::SelectObject(dc, oldPen);
  gdi::SelectObject(dc, oldBrush);
}

}  // namespace

// ---- Node views and measures --------------------------------------------------------------------

TreeNodeView* ViewOf(const TreeViewState& state, const DataSource_PhyloNode* node) {
  // Null is accepted so that the results of RootNode and ChildAt can be passed on unchecked.
  if (node == nullptr) return nullptr;
  auto it = state.views.find(node);
  return it == state.views.end() ? nullptr : it->second.get();
}

TreeNodeView* RootView(const TreeViewState& state) {
  return state.source ? ViewOf(state, state.source->RootNode()) : nullptr;
}

void AttachNodeViews(TreeViewState& state) {
  // Stays false when there is no root, and the mouse handlers then return at once.
  state.ready = false;
  DataSource_PhyloNode* root = state.source ? state.source->RootNode() : nullptr;
  if (root == nullptr) {
    state.views.clear();
    return;
  }
  // The extremes start from the root's own length instead of 0, so the minimum can lie above 0
  // when all lengths do.
  state.minBranchLength = state.maxBranchLength = root->node ? root->node->branchLength : 0.0f;
  state.ready = true;
  std::set<const DataSource_PhyloNode*> reached;
  root->ForEach([&](DataSource_PhyloNode* node) {
    reached.insert(node);
    // Indexing inserts an empty pointer for a node not met before. A view that exists is kept with
    // its flags, so selection, marks and collapsed subtrees survive the call made on each paint.
    auto& view = state.views[node];
    if (!view) {
      view = std::make_unique<TreeNodeView>();
      view->node = node;
      view->view = &state;
      // Whether the node is a leaf is worked out only here, when its view is made.
      view->flags = kNodeExpanded | (node->ChildCount() == 0 ? kNodeLeaf : 0);
    }
    float length = node->node ? node->node->branchLength : 0.0f;
    state.minBranchLength = std::min(state.minBranchLength, length);
    state.maxBranchLength = std::max(state.maxBranchLength, length);
    return true;
  });
  // Views of nodes that the source no longer shows go (their nodes may be gone).
  for (auto it = state.views.begin(); it != state.views.end();)
    it = reached.count(it->first) ? std::next(it) : state.views.erase(it);
}

void DetachNodeViews(TreeViewState& state) {
  if (state.source == nullptr) return;
  NodeViewCursor cursor;
  // Erasing frees the view, not the source's node, so the cursor can still advance from the node
  // whose view has just gone.
  for (cursor.StartLeavesFromFirst(state.source); cursor.Valid(); cursor.Advance()) state.views.erase(cursor.Current());
  state.pressedNode = state.pressedSlot = nullptr;
}

// Leaves come back with fresh views, losing selection and marks, while inner nodes that are still
// in the source stay collapsed or selected as they were.
void RebuildNodeViews(TreeViewState& state) {
  DetachNodeViews(state);
  AttachNodeViews(state);
}

float BranchPixels(const TreeViewState& state, const TreeNodeView* view) {
  if (view == nullptr) return static_cast<float>(state.leafSpacing);
  // Comes before the root test, so with uniform lengths the root too answers branchScale.
  if (state.uniformBranchLength) return state.branchScale;
  if (view->node->Parent() == nullptr) return 0.0f;
  float length = BranchLengthOf(view);
  // A negative minimum shifts all lengths up so that none gives a negative distance. With a
  // minimum of -0.2 and a scale of 100, length -0.2 gives 0 pixels and 0.3 gives 50.
  return state.branchScale * (state.minBranchLength < 0 ? length - state.minBranchLength : length);
}

// Longest path in pixels from the node down to a visible leaf, without the node's own branch,
// which callers add themselves. Children with branches of 10 and 30 pixels and depths of 25 and 0
// give max(35, 30) = 35. A collapsed node answers 0.
float MaxDepth(const TreeViewState& state, const TreeNodeView* view) {
  if (view == nullptr || !view->Expanded()) return 0.0f;
  float deepest = 0.0f;
  for (int i = 0; i < view->node->ChildCount(); ++i) {
    TreeNodeView* child = ChildView(state, view, i);
    if (child) deepest = std::max(deepest, MaxDepth(state, child) + BranchPixels(state, child));
  }
  return deepest;
}

// Inner nodes count too, because the rectangular layout gives each its own row: an expanded node
// with two leaves counts 3, and 1 once collapsed.
int VisibleNodeCount(const TreeViewState& state, const TreeNodeView* view) {
  if (view == nullptr) return 0;
  if (view->ShownAsLeaf()) return 1;
  int count = 1;
  for (int i = 0; i < view->node->ChildCount(); ++i) count += VisibleNodeCount(state, ChildView(state, view, i));
  return count;
}

// Counts only the ends of the visible tree, by which the radial layout shares out angles: an
// expanded node with two leaves counts 2.
int VisibleLeafCount(const TreeViewState& state, const TreeNodeView* view) {
  if (view == nullptr) return 0;
  if (view->ShownAsLeaf()) return 1;
  int count = 0;
  for (int i = 0; i < view->node->ChildCount(); ++i) count += VisibleLeafCount(state, ChildView(state, view, i));
  return count;
}

// Climbs from the node itself to the root, so a selected ancestor is enough; a null view answers
// false.
bool IsSelectedOrUnder(const TreeViewState& state, const TreeNodeView* view) {
  for (const TreeNodeView* v = view; v != nullptr; v = ParentView(state, v))
    if (v->Selected()) return true;
  return false;
}

std::string NodeLabel(const TreeViewState& state, const TreeNodeView* view, bool withEllipsis) {
  std::string label = ExpandObjectPaths(state.labelTemplate, view->node);
  if (withEllipsis && !view->Expanded()) label += "...";
  return label;
}

// ---- Drawing ---------------------------------------------------------------------------------------

namespace {

// What stays constant during one paint, passed down the recursion. Only the radial layout uses the
// centre and the depth, which is the root's MaxDepth.
struct DrawContext {
  TreeViewState& state;
  gdi::Dc& dc;
  gdi::Rect area;
  gdi::Point centre;
  float depth = 0;
};

void DrawLabel(gdi::Dc& dc, const std::string& text, gdi::Rect box, unsigned align) {
  gdi::DrawText(dc, text, &box, gdi::DT_SINGLELINE | gdi::DT_VCENTER | align);
}

// Splits the slot from top to bottom into equal rows, one per visible node, and stacks the
// children from the last to the first. With a height of 100 and two leaves there are 3 rows of 33:
// the last child takes 0 to 33, the node's row 33 to 66 with y = 33 + 16 = 49, and the first child
// 66 to 99.
void DrawTreeRectangular(DrawContext& c, TreeNodeView* view, int left, int top, int right, int bottom) {
  TreeViewState& state = c.state;
  int s = state.leafSpacing;
  view->box = gdi::Rect{left, top, right, bottom};
  int x = left;
  int y = (top + bottom) / 2;
  TreeBrushes& brushes = Brushes();
  if (view->ShownAsLeaf()) {
    view->x = x;
    view->y = y;
    // A leaf is a square and a collapsed node a disc, both starting at x. Using s - s / 2 below
    // the row keeps the full size for odd s: 15 spans 7 above and 8 below.
    if (view->Leaf())
      gdi::FillRect(c.dc, gdi::Rect{x, y - s / 2, x + s, y + s - s / 2}, view->Selected() ? brushes.selection : brushes.leaf);
    else
      FillEllipse(c.dc, view->Selected() ? brushes.selection : brushes.collapsed, x, y - s / 2, x + s, y + s - s / 2);
    // A font height of 1 or less drops these labels. The fixed right edge lets the text run past
    // the slot instead of being cut there.
    if (state.fontHeight > 1) DrawLabel(c.dc, NodeLabel(state, view, true), gdi::Rect{x + s + 3, top, 3000, bottom}, gdi::DT_LEFT);
    return;
  }
  int n = VisibleNodeCount(state, view);
  int h = bottom - top;
  int cursor = top;
  int children = view->node->ChildCount();
  for (int i = children - 1; i >= 0; --i) {
    TreeNodeView* child = ChildView(state, view, i);
    if (child == nullptr) continue;
    // The product is taken in 64 bits so that many nodes times a tall area cannot overflow.
    // Division rounds down, so a few pixels can stay unused at the bottom.
    int rows = static_cast<int>(static_cast<int64_t>(VisibleNodeCount(state, child)) * h / n);
    int childLeft;
    if (state.alignLeaves) {
      float pixels = BranchPixels(state, child);
      float sum = MaxDepth(state, child) + pixels;
      // Share of the remaining way to alignX that this branch takes. From x = 100 to alignX = 500,
      // a 30 pixel branch above a depth of 10 gives f = 0.75 and the child lies at 400. A leaf has
      // no depth below it, so f is 1 and it lands on alignX; the zero case avoids dividing by 0.
      float f = sum == 0 ? 1.0f : pixels / sum;
      childLeft = static_cast<int>(static_cast<float>(x) + static_cast<float>(state.alignX - x) * f);
    } else {
      childLeft = static_cast<int>(static_cast<float>(x) + BranchPixels(state, child));
    }
    DrawTreeRectangular(c, child, childLeft, cursor, right, cursor + rows);
    cursor += rows;
    if (i == children - 1) {
      // The node's own row follows its last child.
      y = cursor + (h / n) / 2;
      cursor += h / n;
    }
  }
  view->x = x;
  view->y = y;
  // Edges wait for a second loop, since each child's position comes from its own recursion and y
  // is known only after the last child's slot.
  for (int i = 0; i < children; ++i) {
    TreeNodeView* child = ChildView(state, view, i);
    if (child == nullptr) continue;
    gdi::GdiHandle old = gdi::SelectObject(c.dc, child->Marked() ? brushes.marked : brushes.branch);
    gdi::MoveToEx(c.dc, child->x, child->y, nullptr);
    // Square edges run level from the child to this node's column and then along the column to its
    // row; otherwise one slanted line joins the two.
    if (state.squareEdges) gdi::LineTo(c.dc, x, child->y);
    gdi::LineTo(c.dc, x, y);
    gdi::SelectObject(c.dc, old);
  }
  // Drawn after the edges, so the marker covers the point where they meet.
  FillEllipse(c.dc, view->Selected() ? brushes.selection : brushes.expanded, x - s / 2, y - s / 2, x + s / 2, y + s / 2);
  DrawLabel(c.dc, NodeLabel(state, view, false), gdi::Rect{x + s / 2 + 3, y - s / 2, right, y + s / 2}, gdi::DT_LEFT);
}

// Holds x and y in pixels, not an angle and a radius; doubles keep fractions until the point is
// drawn.
struct Polar {
  double x, y;
};

// Places the node at radius r in the middle of the sector a0 to a1 (radians), then divides the
// sector among its children by their visible leaves. With aligned leaves, budget is the radius
// still left below this node; otherwise it is passed down unchanged as the radius of the whole
// tree. Children are drawn first, because the arc joining them needs their stored positions.
void DrawTreeRadial(DrawContext& c, TreeNodeView* view, double a0, double a1, double r, double budget, Polar parent) {
  TreeViewState& state = c.state;
  int s = state.leafSpacing;
  double d = c.depth;
  double m = (a0 + a1) / 2;
  if (state.spreadAdjustment) {
    // Widens the sector more the farther out the node lies; the middle m is already fixed, so the
    // node does not turn. With r / d = 0.5 and a half sector of 30 degrees, v = 0.25 and each side
    // gains about 14.5 degrees. The clamp keeps v within the domain of asin, and the root, at r =
    // 0, gains nothing.
    double k = d <= 0 ? 0 : r / d;
    double v = std::clamp(k * std::sin(m - a0), -1.0, 1.0);
    double w = std::min(std::asin(v), kMaxSpread);
    a0 -= w;
    a1 += w;
  }
  Polar p{c.centre.x + r * std::cos(m), c.centre.y + r * std::sin(m)};
  TreeBrushes& brushes = Brushes();
  bool hasParent = view->node->Parent() != nullptr;
  int children = view->node->ChildCount();
  if (children > 0 && view->Expanded()) {
    // The lower bound of 1 avoids dividing by 0 when no child has a view. A full circle over 4
    // leaves gives a quarter turn each, so a child with 3 leaves gets three quarters.
    double perLeaf = (a1 - a0) / std::max(1, VisibleLeafCount(state, view));
    double from = a0;
    Polar firstChild{}, lastChild{};
    for (int i = 0; i < children; ++i) {
      TreeNodeView* child = ChildView(state, view, i);
      if (child == nullptr) continue;
      double to = from + VisibleLeafCount(state, child) * perLeaf;
      double radius = r, childBudget = budget;
      float pixels = BranchPixels(state, child);
      if (state.alignLeaves) {
        float sum = MaxDepth(state, child) + pixels;
        double f = sum == 0 ? 1.0 : pixels / sum;
        // Radius plus remaining budget stays constant down a path, which puts the leaves on one
        // circle. At r = 100 with budget 200 and f = 0.75, the child lies at 250 with 50 left; a
        // leaf, with f = 1, uses it all.
        radius = r + f * budget;
        childBudget = (1 - f) * budget;
      } else if (d > 0) {
        // The whole budget stands for depth d, so the deepest leaf lies at the full radius. A
        // budget of 300, a depth of 60 and a branch of 20 add 100.
        radius = r + budget * pixels / d;
      }
      DrawTreeRadial(c, child, from, to, radius, childBudget, p);
      Polar at{static_cast<double>(child->x), static_cast<double>(child->y)};
      if (i == 0) firstChild = at;
      lastChild = at;
      from = to;
    }
    if (hasParent && state.squareEdges && r > 0) {
      gdi::GdiHandle old = gdi::SelectObject(c.dc, brushes.branch);
      int ri = static_cast<int>(std::lround(r));
      // Arc runs counterclockwise by default from its first point to its second, while angles here
      // grow clockwise because y points down. Starting at the last child and ending at the first
      // thus covers the side where the children lie.
      gdi::Arc(c.dc, c.centre.x - ri, c.centre.y - ri, c.centre.x + ri, c.centre.y + ri, static_cast<int>(lastChild.x),
               static_cast<int>(lastChild.y), static_cast<int>(firstChild.x), static_cast<int>(firstChild.y));
      gdi::SelectObject(c.dc, old);
    }
  }
  int px = static_cast<int>(std::lround(p.x)), py = static_cast<int>(std::lround(p.y));
  if (hasParent) {
    gdi::GdiHandle old = gdi::SelectObject(c.dc, view->Marked() ? brushes.marked : brushes.branch);
    Polar from = parent;
    if (state.squareEdges) {
      double dx = p.x - c.centre.x, dy = p.y - c.centre.y, length = std::hypot(dx, dy);
      double parentRadius = std::hypot(parent.x - c.centre.x, parent.y - c.centre.y);
      // Starts the line on the parent's circle but in this node's direction, so it is purely
      // radial and meets the parent's arc. With the parent at radius 50 and this node 100 straight
      // below the centre, it starts 50 below the centre.
      if (length > 0) from = Polar{c.centre.x + dx / length * parentRadius, c.centre.y + dy / length * parentRadius};
    }
    gdi::MoveToEx(c.dc, static_cast<int>(std::lround(from.x)), static_cast<int>(std::lround(from.y)), nullptr);
    gdi::LineTo(c.dc, px, py);
    gdi::SelectObject(c.dc, old);
  }
  // Read by the parent's call for its arc and later by the hit tests.
  view->x = px;
  view->y = py;
  view->box = gdi::Rect{px - s / 2, py - s / 2, px + s / 2, py + s / 2};
  const gdi::Rect& b = view->box;
  if (view->Leaf())
    gdi::FillRect(c.dc, b, view->Selected() ? brushes.selection : brushes.leaf);
  else
    FillEllipse(c.dc, view->Selected() ? brushes.selection : view->Expanded() ? brushes.expanded : brushes.collapsed,
                b.left, b.top, b.right, b.bottom);
  std::string label = NodeLabel(state, view, true);
  // Labels run away from the centre: left of it they end at the marker, elsewhere they begin
  // there.
  if (c.centre.x > px)
    DrawLabel(c.dc, label, gdi::Rect{c.area.left, py - 30, px - s / 2, py + 30}, gdi::DT_RIGHT);
  else
    DrawLabel(c.dc, label, gdi::Rect{px + s / 2, py - 30, c.area.right, py + 30}, gdi::DT_LEFT);
}

}  // namespace

void DrawTreeView(TreeViewState& state, gdi::Dc& dc, const gdi::Rect& client) {
  gdi::FontHandle font = gdi::CreateFont(state.fontHeight, "Ariel");
  // Must be selected before the labels are measured below, or their widths would belong to another
  // font. Both ways out put the old font back.
  gdi::GdiHandle oldFont = gdi::SelectObject(dc, font);
  AttachNodeViews(state);
  // The vertical margin trims both ends and offsetY moves both, while offsetX moves only the left
  // edge and so changes the width. A client height of 400 with margin 10 and offsetY 20 gives -10
  // to 370.
  gdi::Rect area{client.left + state.offsetX, client.top + state.verticalMargin - state.offsetY,
                 client.right - state.rightMargin, client.bottom - state.verticalMargin - state.offsetY};
  gdi::FillRect(dc, client, gdi::CreateSolidBrush(gdi::Rgb(255, 255, 255)));
  TreeNodeView* root = RootView(state);
  if (root == nullptr) {
    gdi::SelectObject(dc, oldFont);
    return;
  }
  int s = state.leafSpacing;
  if (area.right > s) area.left += s / 2;
  // The widest label among the leaves leaves room at the right.
  int widest = 0;
  NodeViewCursor cursor;
  // Walks the source's leaves, including those inside collapsed subtrees, so collapsing does not
  // change the room kept for labels.
  for (cursor.StartLeavesFromFirst(state.source); cursor.Valid(); cursor.Advance()) {
    TreeNodeView* leaf = ViewOf(state, cursor.Current());
    if (leaf == nullptr) continue;
    gdi::Size size;
    gdi::GetTextExtentPoint32(dc, NodeLabel(state, leaf, true), &size);
    widest = std::max(widest, size.cx);
  }
  if (state.leafSpacing == 0) state.leafSpacing = 15;
  // Keeps room for the marker, the widest label and a gap of 5: a right edge of 800, a label of
  // 120 and a spacing of 15 give 660. When labels leave no room, the middle of the area is used
  // instead.
  state.alignX = area.right - widest - state.leafSpacing - 5;
  if (state.alignX <= 0) state.alignX = (area.left + area.right) / 2;
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  DrawContext c{state, dc, area, {}, 0};
  if (state.freeGraph) {
    c.centre = {(area.left + client.right) / 2, (area.top + area.bottom) / 2};
    // Radii use only ratios to this depth, so the branchScale left by an earlier paint cancels out
    // of them.
    c.depth = MaxDepth(state, root);
    double budget = 0.9 * (area.bottom - area.top) / 2;
    DrawTreeRadial(c, root, 0, 2 * kPi, 0, budget, Polar{static_cast<double>(c.centre.x), static_cast<double>(c.centre.y)});
  } else {
    // The deepest leaf lies alignX pixels right of the root; a tree without
    // depth (a lone root, or every branch of length 0) keeps one pixel a unit.
    state.branchScale = 1;
    // Measured at scale 1 because MaxDepth goes through BranchPixels, which multiplies by the
    // scale. A depth of 0.8 with alignX 640 then gives 800 pixels a unit.
    float d = MaxDepth(state, root);
    if (d > 0) state.branchScale = static_cast<float>(state.alignX) / d;
    DrawTreeRectangular(c, root, area.left, area.top, area.right, area.bottom);
  }
  gdi::SelectObject(dc, oldFont);
}

// ---- Hit tests and clicks ---------------------------------------------------------------------------

SlotHit HitTestSlot(const TreeViewState& state, TreeNodeView* view, int x, int y) {
  // In the rectangular layout a box spans the rows of the whole subtree, so a point outside it
  // rules out the descendants as well. A radial box covers just the marker, so a miss there still
  // has to try the children.
  if (view == nullptr) return {};
  int s = state.leafSpacing;
  gdi::Rect r = view->box;
  // The slot starts at the node's x, but an inner node's marker begins s / 2 to the left of it.
  r.left -= s;
  bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  int children = view->node->ChildCount();
  if (state.freeGraph) {
    if (inside) return {view, false};
    if (!view->Expanded()) return {};
    for (int i = 0; i < children; ++i)
      if (SlotHit hit = HitTestSlot(state, ChildView(state, view, i), x, y); hit.view) return hit;
    return {};
  }
  if (!inside) return {};
  if (!view->ShownAsLeaf())
    for (int i = 0; i < children; ++i)
      if (SlotHit hit = HitTestSlot(state, ChildView(state, view, i), x, y); hit.view) return hit;
  // No descendant claimed the point. Near the node's own row it belongs to the node; otherwise it
  // may lie on the level line leading to a child, left of that child's box, and the answer is the
  // child's branch. The equality test keeps this working when s / 2 is 0, where nothing is
  // strictly smaller.
  if (std::abs(y - view->y) > s / 2) {
    if (view->ShownAsLeaf()) return {};
    for (int i = children - 1; i >= 0; --i) {
      TreeNodeView* child = ChildView(state, view, i);
      if (child && (std::abs(child->y - y) < s / 2 || child->y == y)) return {child, true};
    }
    return {};
  }
  return {view, false};
}

TreeNodeView* HitTestNode(const TreeViewState& state, TreeNodeView* view, int x, int y) {
  if (view == nullptr) return nullptr;
  int s = state.leafSpacing;
  bool hit;
  if (state.freeGraph) {
    hit = x >= view->box.left && x < view->box.right && y >= view->box.top && y < view->box.bottom;
  } else {
    // Unlike HitTestSlot, this accepts the marker alone, with the limits excluded: spacing 15 and
    // y = 100 accept 94 to 106. A marker shown as a leaf starts at x, an inner one is centred on
    // it.
    bool band = view->y - s / 2 < y && y < view->y + s / 2;
    if (view->ShownAsLeaf()) hit = band && view->x < x && x < view->x + s;
    else hit = band && view->x - s / 2 < x && x < view->x + s / 2;
  }
  if (hit) return view;
  // Nodes under a collapsed one keep positions from an earlier paint, so they must not be tested.
  if (!view->Expanded()) return nullptr;
  for (int i = 0; i < view->node->ChildCount(); ++i)
    if (TreeNodeView* found = HitTestNode(state, ChildView(state, view, i), x, y)) return found;
  return nullptr;
}

namespace {

void SetFlag(TreeNodeView* view, uint32_t flag, bool on) {
  if (view == nullptr) return;
  view->flags = on ? view->flags | flag : view->flags & ~flag;
}

// The marks of a node's branch and of its children's follow the selection:
// a branch is marked where the selection stops.
void MarksFromSelection(const TreeViewState& state, TreeNodeView* view) {
  if (TreeNodeView* parent = ParentView(state, view)) SetFlag(view, kNodeMarked, parent->Selected() && !view->Selected());
  int children = view->node->ChildCount();
  if (!view->Expanded() || view->Leaf() || children == 0) return;
  // Reaches all children of a node with up to three. With two, index 1 comes up twice, which is
  // harmless because the flag is set, not toggled.
  for (int i : {0, 1, children - 1}) {
    if (i >= children) continue;
    TreeNodeView* child = ChildView(state, view, i);
    if (child) SetFlag(child, kNodeMarked, !view->Selected() && child->Selected());
  }
}

void Repaint(const TreeViewState& state) {
  // The window is 0 when the state is used without a display, and the second test covers a window
  // already destroyed.
  if (state.window != 0 && win::IsWindow(state.window)) win::InvalidateWindow(state.window);
}

}  // namespace

void OnTreeButtonDown(TreeViewState& state, int x, int y) {
  if (!state.ready) return;
  TreeNodeView* pressed = HitTestNode(state, RootView(state), x, y);
  // Nodes are remembered, not views, because a rebuild between press and release frees the leaves'
  // views. The release only compares these pointers.
  state.pressedNode = pressed ? pressed->node : nullptr;
  SlotHit slot = HitTestSlot(state, RootView(state), x, y);
  state.pressedSlot = slot.view ? slot.view->node : nullptr;
  state.pressedBranch = slot.branch;
}

void OnTreeButtonUp(TreeViewState& state, int x, int y) {
  if (!state.ready) return;
  SlotHit hit = HitTestSlot(state, RootView(state), x, y);
  if (hit.view && !hit.branch) MarksFromSelection(state, hit.view);
  // A press and a release on the same node (or the same branch) is a click.
  bool clicked = hit.view && (hit.view->node == state.pressedNode ||
                              (hit.view->node == state.pressedSlot && hit.branch == state.pressedBranch));
  if (clicked) {
    // Flipped before the notification, so a listener that reads the views sees the new selection.
    // The state's address tells it which viewer changed.
    hit.view->flags ^= hit.branch ? kNodeMarked : kNodeSelected;
    Repaint(state);
    NotifyDataSourcesNow(kCodeNodeSelectionChanged, reinterpret_cast<intptr_t>(&state));
  }
  // Cleared even when there was no click, so a later release needs a new press.
  state.pressedNode = state.pressedSlot = nullptr;
}

void OnTreeDoubleClick(TreeViewState& state, int x, int y) {
  if (!state.ready) return;
  SlotHit hit = HitTestSlot(state, RootView(state), x, y);
  TreeNodeView* view = hit.view;
  // A branch hit names the child at its lower end, but the node to collapse or expand is the one
  // above.
  if (view && hit.branch) view = ParentView(state, view);
  if (view == nullptr || view->Leaf()) return;
  // The click before the double click toggled the selection; this undoes it.
  view->flags ^= kNodeExpanded | kNodeSelected;
  Repaint(state);
}

bool OnTreeKey(TreeViewState& state, int key) {
  switch (key) {
    // The margin counts at both ends, so one press makes the tree area 10 pixels taller.
    case win::VK_PRIOR: state.verticalMargin -= 5; break;
    case win::VK_NEXT: state.verticalMargin += 5; break;
    case win::VK_END: state.rightMargin += 5; break;
    case win::VK_HOME: state.rightMargin -= 5; break;
    case win::VK_LEFT: state.offsetX -= 5; break;
    case win::VK_RIGHT: state.offsetX += 5; break;
    // The offset is subtracted from the top and the bottom, so adding to it moves the tree up.
    case win::VK_UP: state.offsetY += 5; break;
    case win::VK_DOWN: state.offsetY -= 5; break;
    case win::VK_ESCAPE:
      state.offsetX = state.offsetY = state.verticalMargin = state.rightMargin = 0;
      state.fontHeight = 16;
      break;
    // Other keys change nothing, ask for no repaint and are reported as not handled.
    default: return false;
  }
  Repaint(state);
  return true;
}

bool OnTreeWheel(TreeViewState& state, int delta) {
  // Only the low 16 bits count, read as signed: 0xFF88 is -120, one notch back, and gives -1. Less
  // than a full notch rounds to 0.
  int step = static_cast<int16_t>(delta) / 120;
  // Each size is guarded by itself and stays at 1 or more, so one may stop shrinking while the
  // other goes on.
  if (state.leafSpacing + step > 0) state.leafSpacing += step;
  if (state.fontHeight + step > 0) state.fontHeight += step;
  Repaint(state);
  return true;
}

}  // namespace sequence
