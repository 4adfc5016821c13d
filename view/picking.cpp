/*
 * Finds the atom or bond nearest to a screen point by comparing projected pixel positions with the
 * pick tolerance. Atom picks feed candidates to Nearest, and Answer then accepts or rejects the
 * winner. PickAtom normally walks the tree, but during a pick session it searches a grid that is
 * filled once by the first pick. Bond and backbone picks walk the workspace each time.
 */
#include "view/picking.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/node_records.h"
#include "core/selection_operations.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "view/display_state.h"
#include "view/mouse_tools.h"
#include "view/scale_to_fit.h"

namespace view {

namespace {

// One shown, unclipped atom of the workspace with its screen point, in walk
// order.
struct PickEntry {
  NodeRef atom;  // an atom deleted during the drag is passed over
  // The screen point at the time of gathering; it is not refreshed during the session.
  int32_t x, y;
  int32_t order;
};

// The cells hold indexes into `entries`, so the two have to be filled and cleared together.
struct PickState {
  bool sessionActive = false;
  bool gathered = false;
  int32_t cell = 16;
  std::vector<PickEntry> entries;
  std::unordered_map<int64_t, std::vector<int32_t>> cells;  // cell key -> entry indexes
};

PickState& PickingState() {
  static PickState state;
  return state;
}

// The screen point the user sees the atom at: the view's projection, through
// the left image of the stereo pair when stereo is on.
void ScreenPointOf(AtomNode* atom, int32_t* x, int32_t* y) {
  ProjectIfNeeded(&atom->point);
  if (IsStereo()) {
    // The stereo projection works on a copy, so that the atom keeps its ordinary projected point.
    ProjectedPoint copy = atom->point;
    ProjectStereoPoint(&copy);
    *x = copy.screenX;
    *y = copy.screenY;
    return;
  }
  *x = atom->point.screenX;
  *y = atom->point.screenY;
}

// A candidate of the picks: shown and not cut away by depth clipping.
bool IsPickable(AtomNode* atom, int32_t* x, int32_t* y) {
  if (!IsShownAtom(atom)) return false;
  ScreenPointOf(atom, x, y);
  // Tested after ScreenPointOf, which brings the atom's projected point up to date first. A
  // clipped atom therefore still has its x and y written.
  return !IsPointClipped(atom->point);
}

// The column fills the upper 32 bits and the row the lower. The row passes through uint32_t so
// that a negative one does not spill its sign into the column: (1, -1) gives 0x1FFFFFFFF.
int64_t CellKey(int32_t cx, int32_t cy) {
  return (static_cast<int64_t>(cx) << 32) ^ static_cast<int64_t>(static_cast<uint32_t>(cy));
}

// Rounds towards minus infinity. With cells of 16, -1 and -16 fall in cell -1 and -17 in cell -2;
// plain division would put -15 to 15 together in cell 0.
int32_t CellOf(int32_t v, int32_t cell) {
  return v >= 0 ? v / cell : -((-v + cell - 1) / cell);
}

void Gather() {
  PickState& p = PickingState();
  p.entries.clear();
  p.cells.clear();
  // At least 1, because CellOf divides by it.
  p.cell = std::max<int32_t>(1, GetPickTolerance());
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace != nullptr) {
    TreeWalker w;
    BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
    int32_t order = 0;
    while (TreeNode* n = NextWalkNode(&w)) {
      auto* atom = static_cast<AtomNode*>(n);
      int32_t x = 0, y = 0;
      if (!IsPickable(atom, &x, &y)) continue;
      const auto index = static_cast<int32_t>(p.entries.size());
      p.entries.push_back({NodeRef(atom), x, y, order++});
      p.cells[CellKey(CellOf(x, p.cell), CellOf(y, p.cell))].push_back(index);
    }
  }
  // Set even when there is no workspace, so an empty result is kept for the rest of the session
  // too.
  p.gathered = true;
}

// A node counts as being under itself.
bool IsUnder(const TreeNode* node, const TreeNode* root) {
  for (; node != nullptr; node = node->parent)
    if (node == root) return true;
  return false;
}

// Keeps the best candidate: smallest truncated distance, the first found on ties.
struct Nearest {
  AtomNode* atom = nullptr;
  int32_t distance = std::numeric_limits<int32_t>::max();
  int32_t order = std::numeric_limits<int32_t>::max();
  int32_t x = 0, y = 0;
  void Offer(AtomNode* a, int32_t ax, int32_t ay, int32_t mx, int32_t my, int32_t o) {
    const int32_t d = Distance2DRounded(ax, ay, mx, my);
    if (d < distance || (d == distance && o < order)) {
      atom = a;
      distance = d;
      order = o;
      x = ax;
      y = ay;
    }
  }
};

// A distance of 15 is a hit and 16 a miss at the usual tolerance. On a miss the caller's point
// stays unchanged.
AtomNode* Answer(const Nearest& best, int32_t* x, int32_t* y) {
  if (best.atom == nullptr || best.distance >= GetPickTolerance()) return nullptr;
  *x = best.x;
  *y = best.y;
  return best.atom;
}

// Nine cells are enough because a cell is as wide as the tolerance: an atom nearer than 16 pixels
// is at most one cell away. With the mouse at x = 33 (cell 2), an atom at x = 18 lies in cell 1.
AtomNode* PickFromSession(TreeNode* root, int32_t* x, int32_t* y) {
  PickState& p = PickingState();
  if (!p.gathered) Gather();
  Nearest best;
  const int32_t cx = CellOf(*x, p.cell);
  const int32_t cy = CellOf(*y, p.cell);
  for (int32_t i = cx - 1; i <= cx + 1; ++i) {
    for (int32_t j = cy - 1; j <= cy + 1; ++j) {
      auto found = p.cells.find(CellKey(i, j));
      if (found == p.cells.end()) continue;
      for (int32_t index : found->second) {
        const PickEntry& e = p.entries[static_cast<size_t>(index)];
        AtomNode* atom = e.atom.Get<AtomNode>();
        if (atom == nullptr || (root != GetWorkspace() && !IsUnder(atom, root))) continue;
        // Cells are not visited in walk order, so the stored order settles ties the way the full
        // walk would.
        best.Offer(atom, e.x, e.y, *x, *y, e.order);
      }
    }
  }
  return Answer(best, x, y);
}

bool IsBackboneName(const char* name) {
  static const char* const kNames[] = {"N", "CA", "C", "P", "O5*", "C5*", "C4*", "C3*", "O3*", "OXT"};
  for (const char* n : kNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

// The name alone is not enough: a lone atom called "CA", such as a calcium ion, has no backbone
// neighbour and is turned down.
bool IsBackboneAtom(const AtomNode* atom) {
  if (!IsBackboneName(GetPooledString(atom->nameOffset))) return false;
  for (int i = 0; i < atom->neighbourCount; ++i)
    if (IsBackboneName(GetPooledString(atom->neighbours[i]->nameOffset))) return true;
  return false;
}

}  // namespace

AtomNode* PickAtom(TreeNode* root, int32_t* x, int32_t* y) {
  if (root == nullptr) return nullptr;
  // The grid holds workspace atoms only, so a root elsewhere is walked directly.
  if (PickingState().sessionActive && IsUnder(root, GetWorkspace())) return PickFromSession(root, x, y);
  Nearest best;
  TreeWalker w;
  BeginWalk(&w, root, kWalkPreOrder, kMaskAtoms);
  int32_t order = 0;
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    int32_t ax = 0, ay = 0;
    if (!IsPickable(atom, &ax, &ay)) continue;
    best.Offer(atom, ax, ay, *x, *y, order++);
  }
  return Answer(best, x, y);
}

// Zero on the segment and growing away from it. For A (0,0), B (10,0) and M (5,12) it is 13 + 13 -
// 10 = 16. With `rounded`, each length is cut to whole pixels before the sum.
double SegmentExcess(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t mx, int32_t my, bool rounded) {
  if (rounded)
    return Distance2DRounded(ax, ay, mx, my) + Distance2DRounded(bx, by, mx, my) - Distance2DRounded(ax, ay, bx, by);
  return Distance2D(ax, ay, mx, my) + Distance2D(bx, by, mx, my) - Distance2D(ax, ay, bx, by);
}

// Every bond once (from the atom stored first), hydrogen bonds left out;
// a candidate when the whole-pixel excess is within the tolerance, the
// smallest exact excess wins, answered when it is below the tolerance.
bool PickAtomOrBond(int32_t x, int32_t y, AtomNode** first, AtomNode** second) {
  *first = *second = nullptr;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return false;
  const int32_t tolerance = GetPickTolerance();
  double bestScore = std::numeric_limits<double>::infinity();
  std::unordered_set<const AtomNode*> walked;
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* a = static_cast<AtomNode*>(n);
    // Entered before the visibility test, so that the later end of a bond always finds its earlier
    // end here and skips the bond.
    walked.insert(a);
    int32_t ax = 0, ay = 0;
    if (!IsPickable(a, &ax, &ay)) continue;
    for (int i = 0; i < a->neighbourCount; ++i) {
      AtomNode* b = a->neighbours[i];
      if (walked.count(b) != 0 || a->bondOrders[i] == 0) continue;
      int32_t bx = 0, by = 0;
      if (!IsPickable(b, &bx, &by)) continue;
      // A box test first: a bond whose ends are both far on one side cannot qualify.
      if ((ax < x - tolerance && bx < x - tolerance) || (ax > x + tolerance && bx > x + tolerance) ||
          (ay < y - tolerance && by < y - tolerance) || (ay > y + tolerance && by > y + tolerance))
        continue;
      if (SegmentExcess(ax, ay, bx, by, x, y, true) > tolerance) continue;
      const double score = SegmentExcess(ax, ay, bx, by, x, y, false);
      // Strictly smaller, so the bond met first wins a tie.
      if (score < bestScore) {
        bestScore = score;
        *first = a;
        *second = b;
      }
    }
  }
  // The null test comes first because bestScore is still infinite then and cannot be converted to
  // an integer. An excess of exactly 16 passes the whole-pixel test above but is refused here.
  if (*first == nullptr || static_cast<int32_t>(bestScore) >= tolerance) {
    *first = *second = nullptr;
    return false;
  }
  return true;
}

AtomNode* PickBackboneAtom(int32_t* x, int32_t* y) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return nullptr;
  Nearest best;
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
  int32_t order = 0;
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    // Neither visibility nor clipping is tested, so hidden and cut-away atoms can be picked. Atoms
    // outside a residue are passed over.
    if (ResidueOf(atom) == nullptr || !IsBackboneAtom(atom)) continue;
    int32_t ax = 0, ay = 0;
    ScreenPointOf(atom, &ax, &ay);
    best.Offer(atom, ax, ay, *x, *y, order++);
  }
  return Answer(best, x, y);
}

// Only marks the grid as out of date; the first PickAtom fills it. The view must stay unchanged
// until the session ends, or picks use old positions. Calling this again forces a new gathering.
void BeginPickSession() {
  PickState& p = PickingState();
  p.sessionActive = true;
  p.gathered = false;
}

void EndPickSession() {
  PickState& p = PickingState();
  p.sessionActive = false;
  p.gathered = false;
  p.entries.clear();
  p.cells.clear();
}

bool IsPickSessionActive() { return PickingState().sessionActive; }

void ResetPicking() { EndPickSession(); }

}  // namespace view
