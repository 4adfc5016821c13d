/*
 * Moves nodes of the object tree by vectors and matrices, and tells which atoms the view shows and
 * what box they fill. TransformNodes moves a subtree together with its stored centres. Moves of
 * chosen atoms go through TransformWalkedNodes instead, which shifts the points, flags them and
 * their ancestors for a new projection and then recomputes the ancestors' centres. The visibility
 * tests and the boxes rest on one rule, IsCountedAsShown. The state kept between calls is the
 * cached bond frame: TransformSelection marks it stale, while RotateFragmentAboutBond moves its
 * atoms through TransformListAtoms and so can use it again.
 */
#include "core/node_transforms.h"
#include "core/view_requests.h"
#include "core/status_line.h"
#include "core/selections.h"
#include "core/molecule_ops.h"

#include <algorithm>
#include <vector>

#include "core/element_table.h"
#include "core/object_heap.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"

namespace core {

namespace {

struct NodeTransformState {
  // The frame that puts the rotation bond on the z axis, and its inverse.
  AffineMatrix bondFrame{};
  AffineMatrix bondFrameInverse{};
  // True only after a bond was found and the frame built; a refused search leaves it false, so the
  // next rotation searches again.
  bool bondFrameValid = false;
  // Set by NoteSelectionMoved and cleared by RotateFragmentAboutBond as it starts a new search.
  bool selectionMoved = true;
};

NodeTransformState& NodeTransformsState() {
  static NodeTransformState state;
  return state;
}

// Kinds up to kAtomNodeType carry a point. Test this before PointOf, whose cast is unchecked.
bool IsStructural(const TreeNode* node) { return node->kind <= kAtomNodeType; }

ProjectedPoint& PointOf(TreeNode* node) { return static_cast<PointNode*>(node)->point; }

Vector3 PositionOf(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// The shown-atom rule of the atom counts: not hidden, no hidden united-atom
// hydrogen, and a hydrogen only while hydrogens (or, bridging, hydrogen
// bonds) are shown.
bool IsCountedAsShown(const AtomNode* atom) {
  if ((atom->flags & kAtomHidden) != 0 || IsHiddenUnitedHydrogen(atom)) return false;
  DisplaySettings& display = DisplaySettingsRole().Get();
  bool showHydrogens = display.ShowHydrogens();
  bool showHydrogenBonds = display.ShowHydrogenBonds();
  // Element 0 fails `element > 1` as well, so it follows the hydrogen rule. With hydrogens off and
  // hydrogen bonds on, a hydrogen with two neighbours counts and one with a single neighbour does
  // not.
  return showHydrogens || atom->element > 1 || (showHydrogenBonds && atom->neighbourCount > 1);
}

void MarkWithAncestors(TreeNode* node) {
  for (TreeNode* n = node; n != nullptr; n = n->parent)
    if (IsStructural(n)) PointOf(n).colourWord |= kProjectAgain;
}

int Depth(const TreeNode* node) {
  int depth = 0;
  for (const TreeNode* n = node->parent; n != nullptr; n = n->parent) ++depth;
  return depth;
}

void RequestRedraw() { ViewRequestsRole()->RequestRedraw(); }

NamedSelection* CurrentSelection() { return GetCurrentSelection(); }

Vector3 SelectionCentre() { return GetStoredSelectionCentre(); }

}  // namespace


bool IsAtomHiddenOrClipped(const AtomNode* atom) {
  return !IsCountedAsShown(atom) || IsPointClipped(atom->point);
}

bool IsAtomInSlab(const AtomNode* atom, bool shownTest) {
  if (!shownTest) return !IsAtomHiddenOrClipped(atom);
  if (!IsCountedAsShown(atom)) return false;
  // The stored depth is in tenths of a unit, so 10 here is one unit; the planes below are compared
  // with depth / 10.
  if (IsPerspectiveMode() && atom->point.depth < 10) return false;
  double nearPlane = 0, farPlane = 0;
  GetClipSlab(&nearPlane, &farPlane);
  double depth = atom->point.depth / 10.0;
  double radius = GetElementRadius(atom->element);
  // Touching the slab is enough: a stored depth of 95 is 9.5, and with a radius of 1.5 the sphere
  // spans 8 to 11, so a slab from 10 to 20 still holds the atom although its centre lies outside.
  return depth + radius >= nearPlane && depth - radius <= farPlane;
}

bool IsAtomOnScreen(AtomNode* atom, bool shownTest) {
  // Must come first, since the depth and screen position read below come from the projection.
  ProjectIfNeeded(&atom->point);
  if (atom->element == 0) return false;
  if (!IsAtomInSlab(atom, shownTest)) return false;
  double radius = GetElementRadius(atom->element);
  double rx = radius * GetScreenScale();
  // The disk is an ellipse in screen units: with rx 30 and an aspect of 1.5, ry is 20.
  double ry = rx / GetViewAspect();
  const ViewRect& r = GetViewRect();
  double x = atom->point.screenX, y = atom->point.screenY;
  return x + rx >= r.left && x - rx <= r.right && y + ry >= r.top && y - ry <= r.bottom;
}

bool GetBoundingBox(TreeWalker* walker, Vector3* min, Vector3* max, bool radius) {
  bool first = true;
  while (TreeNode* node = NextWalkNode(walker)) {
    if (node->kind != kAtomNodeType) continue;
    auto* atom = static_cast<AtomNode*>(node);
    if (!IsCountedAsShown(atom)) continue;
    ExtendBoundingBox(min, max, PositionOf(atom), &first, radius ? GetElementRadius(atom->element) : 0.0);
  }
  if (first) {
    *min = *max = Vector3{0, 0, 0};
    return false;
  }
  return true;
}

bool GetWorkspaceBoundingBox(TreeWalker* walker, Vector3* min, Vector3* max, bool radius) {
  // The first pass uses up *walker, so its start, mode and mask are copied beforehand for the
  // second.
  TreeWalker again = *walker;
  for (bool hiddenToo : {false, true}) {
    bool first = true;
    while (TreeNode* node = NextWalkNode(walker)) {
      if (node->kind != kAtomNodeType) continue;
      auto* atom = static_cast<AtomNode*>(node);
      if ((atom->flags2 & kAtomMechanical) != 0) continue;
      if (!hiddenToo && !IsCountedAsShown(atom)) continue;
      ExtendBoundingBox(min, max, PositionOf(atom), &first, radius ? GetElementRadius(atom->element) : 0.0);
    }
    // One shown atom in the first pass ends the search, so hidden atoms cannot widen the box of a
    // partly visible system.
    if (!first) return true;
    BeginWalk(walker, again.start, again.mode, again.kindMask);
  }
  *min = *max = Vector3{0, 0, 0};
  return false;
}

void MarkNodesForProjection(TreeNode* node, bool markChanged) {
  TreeWalker walker;
  BeginWalk(&walker, node, kWalkPreOrder, kMaskStructure);
  while (TreeNode* n = NextWalkNode(&walker))
    if (IsStructural(n)) PointOf(n).colourWord |= kProjectAgain;
  if (markChanged) AddTreeChangeFlags(0, 1);
}

void MarkListForProjection(const NamedSelection* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->atoms[i] != nullptr) MarkWithAncestors(list->atoms[i]);
}

// Container nodes in the subtree have their own points moved by the same matrix, so no centre is
// recomputed here. Nodes above `node` are neither moved, marked nor recomputed.
void TransformNodes(uint32_t kindMask, TreeNode* node, const AffineMatrix& m) {
  TreeWalker walker;
  // The low four kind bits are on whatever the caller passes, and only bits 5 to 8 of kindMask get
  // through: 0x30 becomes 0x2F.
  BeginWalk(&walker, node, kWalkPreOrder, (kindMask & 0x1E0) | 0xF);
  while (TreeNode* n = NextWalkNode(&walker)) {
    if (!IsStructural(n)) continue;
    ProjectedPoint& p = PointOf(n);
    Vector3 v{p.x, p.y, p.z};
    TransformPoint(&v, m);
    p.x = v.x;
    p.y = v.y;
    p.z = v.z;
    p.colourWord |= kProjectAgain;
  }
  AddTreeChangeFlags(kCoordinatesChanged, 1);
}

void TranslateNodes(uint32_t kindMask, TreeNode* node, const Vector3& vector) {
  AffineMatrix m;
  SetIdentityMatrix(&m);
  TranslateMatrix(vector.x, vector.y, vector.z, &m);
  TransformNodes(kindMask, node, m);
}

// To turn about a pivot, pass its negative as `vector`. For a half turn about z at pivot (5,0,0),
// the vector is (-5,0,0): an atom at (7,0,0) goes to (2,0,0), turns to (-2,0,0), and subtracting
// the vector gives (3,0,0).
void TransformWalkedNodes(TreeWalker* walker, const Vector3& vector, const AffineMatrix* m) {
  uint32_t stamp = NewWalkStamp();
  std::vector<TreeNode*> ancestors;
  while (TreeNode* node = NextWalkNode(walker)) {
    if (!IsStructural(node)) continue;
    ProjectedPoint& p = PointOf(node);
    Vector3 v = AddVectors({p.x, p.y, p.z}, vector);
    if (m != nullptr) {
      TransformPoint(&v, *m);
      v = SubtractVectors(v, vector);
    }
    p.x = v.x;
    p.y = v.y;
    p.z = v.z;
    MarkWithAncestors(node);
    for (TreeNode* a = node->parent; a != nullptr; a = a->parent) {
      // The stamp enters each ancestor once, however many of its atoms move, so its centre is
      // recomputed once.
      if (!IsStructural(a) || a->walkStamp == stamp) continue;
      a->walkStamp = stamp;
      ancestors.push_back(a);
    }
  }
  // Residues before their molecule, molecules before the workspace.
  std::stable_sort(ancestors.begin(), ancestors.end(),
                   [](const TreeNode* a, const TreeNode* b) { return Depth(a) > Depth(b); });
  for (TreeNode* a : ancestors) UpdateCentreOfMass(a, false);
  AddTreeChangeFlags(kCoordinatesChanged, 1);
}

void TransformListAtoms(NamedSelection* list, const AffineMatrix& m) {
  if (list == nullptr) return;
  TreeWalker walker;
  BeginWalk(&walker, list, kWalkListMembers, kMaskAtoms);
  TransformWalkedNodes(&walker, Vector3{0, 0, 0}, &m);
  // The stored centre takes the same matrix as the atoms. The cached bond frame is not marked
  // stale here, which RotateFragmentAboutBond depends on.
  if (list != nullptr && list == CurrentSelection()) {
    Vector3 centre = SelectionCentre();
    TransformPoint(&centre, m);
    SetStoredSelectionCentre(centre);
  }
}

void TransformSelection(const AffineMatrix* m, const Vector3* vector, bool wholeMolecules, bool all) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr || (m == nullptr && vector == nullptr)) return;
  NamedSelection* selection = CurrentSelection();
  // 1. What moves.
  bool everything = all || selection == nullptr || selection->count == 0;
  // Every atom moves anyway, and `selection` may be null here, while the whole-molecule branch
  // reads it.
  if (everything) wholeMolecules = false;
  if (wholeMolecules) {
    // walkLevel serves as a mark: cleared on all molecules, then set on those with a selected
    // atom. A molecule with ten selected atoms is thus moved once, not ten times.
    for (TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling)
      if (n->kind == kMoleculeNodeType) n->walkLevel = 0;
    for (int32_t i = 0; i < selection->count; ++i) {
      TreeNode* molecule = FindAncestorOfType(selection->atoms[i], kMoleculeNodeType);
      if (molecule != nullptr) molecule->walkLevel = 1;
    }
  }
  // 2. The offset: a move without a matrix; with one, the point it turns about.
  Vector3 move = vector != nullptr ? *vector : Vector3{0, 0, 0};
  Vector3 pivot = vector != nullptr ? *vector : SelectionCentre();
  // 3. Move.
  TreeWalker walker;
  if (wholeMolecules) {
    for (TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling) {
      if (n->kind != kMoleculeNodeType || n->walkLevel != 1) continue;
      BeginWalk(&walker, n, kWalkPreOrder, kMaskAtoms);
      if (m == nullptr) {
        TransformWalkedNodes(&walker, move, nullptr);
      } else {
        const ProjectedPoint& c = PointOf(n);
        // Without a given point each molecule turns about its own centre; with one, all turn about
        // the same point and keep their places relative to each other.
        Vector3 about = vector != nullptr ? *vector : Vector3{c.x, c.y, c.z};
        TransformWalkedNodes(&walker, ScaleVector(about, -1.0), m);
      }
    }
  } else {
    if (everything) BeginWalk(&walker, workspace, kWalkPreOrder, kMaskAtoms);
    else BeginWalk(&walker, selection, kWalkListMembers, kMaskAtoms);
    if (m == nullptr) TransformWalkedNodes(&walker, move, nullptr);
    else TransformWalkedNodes(&walker, ScaleVector(pivot, -1.0), m);
  }
  // 4. The centre follows the atoms: recomputed from them, since the vector
  // given is a move or a pivot, not the new centre.
  RecomputeStoredSelectionCentre();
  NoteSelectionMoved();
  RequestRedraw();
}

// The translation goes in as a matrix, so TransformSelection takes its pivot path and the pivot
// cancels out. Along one axis, with an atom at 3, a pivot at 5 and a move of 2: 3 - 5 = -2, then
// 0, then 5, which is 3 + 2.
void TranslateSelection(const Vector3& vector, bool wholeMolecules) {
  AffineMatrix m;
  SetIdentityMatrix(&m);
  TranslateMatrix(vector.x, vector.y, vector.z, &m);
  TransformSelection(&m, nullptr, wholeMolecules, false);
}

void RotateFragmentAboutBond(double angle) {
  NodeTransformState& s = NodeTransformsState();
  // Called outside the condition, where || could skip it, so it runs on every rotation.
  bool viewChanged = TakeViewChangeForBondFrame();
  if (s.selectionMoved || viewChanged || !s.bondFrameValid) {
    s.bondFrameValid = false;
    s.selectionMoved = false;
    NamedSelection* boundary = GetSelectionBoundary();
    AtomNode* q = boundary != nullptr && boundary->count > 0 ? boundary->atoms[0] : nullptr;
    AtomNode* from = nullptr;
    AtomNode* to = nullptr;
    if (q != nullptr) {
      int selected = 0, unselected = 0;
      AtomNode* selectedNeighbour = nullptr;
      AtomNode* unselectedNeighbour = nullptr;
      for (int i = 0; i < q->neighbourCount && i < kMaxNeighbours; ++i) {
        AtomNode* n = q->neighbours[i];
        if (n == nullptr || IsHiddenUnitedHydrogen(n)) continue;
        if ((n->flags & kAtomSelected) != 0) {
          ++selected;
          selectedNeighbour = n;
        } else {
          ++unselected;
          unselectedNeighbour = n;
        }
      }
      // A single selected neighbour decides first. One selected and three unselected gives the
      // bond from that neighbour to q; two selected and one unselected gives the bond from q to
      // the unselected one; two of each is refused.
      if (selected == 1) {
        from = selectedNeighbour;
        to = q;
      } else if (unselected == 1) {
        from = q;
        to = unselectedNeighbour;
      }
    }
    if (from == nullptr) {
      ShowViewStatus(kFragmentRotationRefused);
      StatusLineRole()->Beep();
      return;
    }
    BuildFrameFromTwoPoints(PositionOf(from), PositionOf(to), &s.bondFrame, &s.bondFrameInverse);
    s.bondFrameValid = true;
  }
  // Into the bond's frame, about its axis, and back; the cached frame stays.
  AffineMatrix turn = s.bondFrame;
  // Axis 2 is z, where bondFrame has put the bond. Points meet the frame first, then the turn,
  // then the inverse, so the order of these calls matters.
  RotateMatrixAboutAxis(angle, 2, &turn);
  ComposeMatrices(&turn, turn, s.bondFrameInverse);
  // Turning about the bond leaves its axis in place, so the cached frame stays right and repeated
  // calls add up their angles.
  TransformListAtoms(CurrentSelection(), turn);
  RequestRedraw();
}

void NoteSelectionMoved() { NodeTransformsState().selectionMoved = true; }

void ResetNodeTransforms() { NodeTransformsState() = NodeTransformState{}; }

}  // namespace core
