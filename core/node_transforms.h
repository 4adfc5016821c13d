// Geometry on the object tree: which atoms the view shows, bounding boxes,
// marking nodes for projection, and the transforms that move nodes, the
// selection and a fragment about its bond.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "core/core_namespace.h"

namespace core {

// Change bit of moved coordinates.
inline constexpr uint32_t kCoordinatesChanged = 0x4;


// Visibility of atoms in the view.
// Hidden (0x40), a hidden united-atom hydrogen, not counted as shown, or
// clipped.
bool IsAtomHiddenOrClipped(const AtomNode* atom);
// With `shownTest`: shown, not nearer than one unit in perspective, and its
// element sphere reaches into the slab. Without: !IsAtomHiddenOrClipped.
bool IsAtomInSlab(const AtomNode* atom, bool shownTest);
// Projects the atom if needed; element 0 is never on screen; else as
// IsAtomInSlab, and the element's disk overlaps the view rectangle.
bool IsAtomOnScreen(AtomNode* atom, bool shownTest);

// Box of the shown atoms the walk yields, widened by the element radius with
// `radius`; a zero box and false when there is none.
bool GetBoundingBox(TreeWalker* walker, Vector3* min, Vector3* max, bool radius);
// Box of the atoms the walk yields, mechanical atoms left out; hidden atoms
// count too when no shown atom is found. The walk is started again for that.
bool GetWorkspaceBoundingBox(TreeWalker* walker, Vector3* min, Vector3* max, bool radius);

// Sets the project-again bit of every structural node under `node`; with
// `markChanged` the structure is marked changed.
void MarkNodesForProjection(TreeNode* node, bool markChanged);
// The bit on every atom of the list and on all its ancestors.
void MarkListForProjection(const NamedSelection* list);

// Transforms the structural nodes under `node` that pass (kindMask & 0x1E0) |
// 0xF and marks them for projection.
void TransformNodes(uint32_t kindMask, TreeNode* node, const AffineMatrix& m);
void TranslateNodes(uint32_t kindMask, TreeNode* node, const Vector3& vector);
// Every node the walk yields: p + v, then with M (p + v) * M - v (M acting
// about -v); then the touched ancestors' centres are recomputed, children
// before parents.
void TransformWalkedNodes(TreeWalker* walker, const Vector3& vector, const AffineMatrix* m);
// Transforms the atoms of the list; the selection centre too when the list is
// the current selection.
void TransformListAtoms(NamedSelection* list, const AffineMatrix& m);
// Moves the selection (every atom when `all` is set or nothing is selected;
// whole molecules of selected atoms with `wholeMolecules`): with M about the
// point `vector` (or the selection centre, or each molecule's centre), or
// without M by the move `vector`.
void TransformSelection(const AffineMatrix* m, const Vector3* vector, bool wholeMolecules, bool all);
void TranslateSelection(const Vector3& vector, bool wholeMolecules);
// Turns the selected fragment by `angle` about the one bond that joins it to
// the rest; status 5600 and a beep when there is no such bond.
void RotateFragmentAboutBond(double angle);
// The selection changed or moved: the bond of the next fragment rotation is
// looked up again.
void NoteSelectionMoved();

// Puts the module back to its start state (tests).
void ResetNodeTransforms();

}  // namespace core
