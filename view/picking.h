// Picking under the mouse: the shown atom nearest to a screen point, the bond
// nearest to it, and backbone atoms in secondary-structure selection mode.
//
// Picks read the projected screen points of the atoms (projecting again only
// the points the view marked stale) and never walk outside the subtree they
// are given. A drag picks many times over an unchanged view: between
// BeginPickSession and EndPickSession the screen points are gathered once into
// a grid of cells of the pick tolerance, so that each move looks at the few
// atoms near the mouse instead of every atom of the system.
#pragma once

#include <cstdint>
#include "view/view_namespace.h"

namespace core { struct AtomNode; }
namespace core { struct TreeNode; }

namespace view {

// Candidates are the shown atoms (IsShownAtom, core/selection_operations.h).
// The shown, unclipped atom under `root` nearest to (*x, *y) (the first found
// on equal whole-pixel distances) when that distance is below the pick
// tolerance; the point then becomes the atom's screen point.
AtomNode* PickAtom(TreeNode* root, int32_t* x, int32_t* y);
// The covalent bond (order other than 0) nearest to (x, y): see the
// definition in picking.cpp. False when none qualifies.
bool PickAtomOrBond(int32_t x, int32_t y, AtomNode** first, AtomNode** second);
// Backbone atoms ("N", "CA", "C", "P", "O5*", ...) bonded to another backbone
// atom, hidden ones included; the point becomes the atom's screen point.
AtomNode* PickBackboneAtom(int32_t* x, int32_t* y);

// The near-segment excess of the bond test: |AM| + |BM| - |AB| in pixels,
// truncated (`rounded`) or exact.
double SegmentExcess(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t mx, int32_t my, bool rounded);

// A drag's picks reuse one gathering of the screen points of the workspace.
void BeginPickSession();
void EndPickSession();
bool IsPickSessionActive();

void ResetPicking();

}  // namespace view
