/*
 * Lays one molecule over another by matching three selected atoms in each. The six selected atoms
 * are split into two triples, each triple gives a right-angled frame, and the motion that carries
 * the first frame onto the second is applied to the first molecule. The molecule that comes
 * earlier in the workspace is the one that moves, whatever the order of selection. The menu item
 * is enabled by the same test that the command repeats before it acts.
 */
#include "view/molecule_overlay.h"

#include <algorithm>
#include <cmath>

#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/node_transforms.h"
#include "core/selections.h"
#include "core/structure_helpers.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "files/document_state.h"
#include "lexory/ids.h"
#include "view/mouse_tools.h"

namespace view {

namespace {

// Two points of a triple closer than this (summed coordinate differences) coincide.
constexpr double kCoincident = 0.00003;
// The sine of the angle at the middle atom below which a triple is a line.
constexpr double kCollinearSine = 1e-6;

Vector3 PointOf(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// Never less than the straight-line distance: differences of 1, 2 and 2 give 5, not 3.
double ManhattanDistance(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// The frame of a triple: rows u, v, w and the origin p0; false when the triple
// spans no plane.
bool TripleFrame(AtomNode* const* atoms, AffineMatrix* frame) {
  const Vector3 p0 = PointOf(atoms[0]), p1 = PointOf(atoms[1]), p2 = PointOf(atoms[2]);
  if (ManhattanDistance(p0, p1) < kCoincident || ManhattanDistance(p1, p2) < kCoincident ||
      ManhattanDistance(p2, p0) < kCoincident)
    return false;
  const Vector3 a = SubtractVectors(p1, p0);
  const Vector3 b = SubtractVectors(p2, p1);
  const Vector3 normal = CrossProduct(a, b);
  // The cross product's length is |a||b| times the sine of the angle, so scaling by both lengths
  // makes the test independent of bond length. With both at 1.5, the limit is 2.25e-6.
  if (VectorLength(normal) < kCollinearSine * VectorLength(a) * VectorLength(b)) return false;
  // u runs along the first edge, w stands on the plane and v completes a right-handed set. For
  // (0,0,0), (2,0,0), (2,3,0) this gives u = (1,0,0), w = (0,0,1) and v = (0,1,0).
  const Vector3 u = NormalizeVector(a);
  const Vector3 w = NormalizeVector(CrossProduct(u, b));
  const Vector3 v = CrossProduct(w, u);
  const Vector3 rows[4] = {u, v, w, p0};
  for (int r = 0; r < 4; ++r) {
    frame->m[r][0] = rows[r].x;
    frame->m[r][1] = rows[r].y;
    frame->m[r][2] = rows[r].z;
  }
  return true;
}

// Counts the workspace's children up to the molecule; one that is not found gets the number of
// children and so sorts last. The workspace must exist, which IsOverlaySelection checks first.
int32_t MoleculePosition(const MoleculeNode* molecule) {
  int32_t position = 0;
  for (TreeNode* n = GetWorkspace()->firstChild; n != nullptr; n = n->nextSibling, ++position)
    if (n == molecule) return position;
  return position;
}

}  // namespace

bool IsOverlaySelection(AtomNode* six[6]) {
  const NamedSelection* list = GetCurrentSelection();
  if (list == nullptr || list->count != 6 || GetWorkspace() == nullptr) return false;
  MoleculeNode* first = MoleculeOf(list->atoms[0]);
  MoleculeNode* second = nullptr;
  // Room for six in each, because all the atoms may belong to one molecule; the 3 and 3 split is
  // tested only after the loop.
  AtomNode* inFirst[6];
  AtomNode* inSecond[6];
  int nFirst = 0, nSecond = 0;
  for (int32_t i = 0; i < 6; ++i) {
    MoleculeNode* m = MoleculeOf(list->atoms[i]);
    if (m == first) {
      inFirst[nFirst++] = list->atoms[i];
    } else if (second == nullptr || m == second) {
      second = m;
      inSecond[nSecond++] = list->atoms[i];
    } else {
      return false;
    }
  }
  if (nFirst != 3 || nSecond != 3 || first == nullptr) return false;
  // Fixes which molecule moves: the earlier one takes the first three places.
  if (MoleculePosition(second) < MoleculePosition(first)) std::swap_ranges(inFirst, inFirst + 3, inSecond);
  std::copy(inFirst, inFirst + 3, six);
  std::copy(inSecond, inSecond + 3, six + 3);
  // Atoms are matched by place, six[0] with six[3] and so on, so both triples go through the same
  // ordering.
  OrderAtomsForAngle(six);
  OrderAtomsForAngle(six + 3);
  return true;
}

void OverlaySelection() {
  AtomNode* six[6];
  if (!IsOverlaySelection(six)) RaiseError(kErrOverlaySelection);
  AffineMatrix frameA, frameB, inverseA, motion;
  // Both triples must span a plane before anything is changed; a refusal leaves the molecules
  // where they were.
  if (!TripleFrame(six, &frameA) || !TripleFrame(six + 3, &frameB) || !InvertMatrix(frameA, &inverseA)) {
    ShowStatusAndBeep(kStatusOverlayDegenerate);
    return;
  }
  // Goes from world to the first frame, then from the second frame back to world. The first atoms
  // coincide exactly and the first edges line up; the other atoms meet only as far as the two
  // triangles have the same shape, since nothing is stretched.
  ComposeMatrices(&motion, inverseA, frameB);
  MoleculeNode* moved = MoleculeOf(six[0]);
  TransformNodes(0x1E0, moved, motion);
  // Follows the move, so that the centre is worked out from the new positions.
  UpdateCentreOfMass(GetWorkspace(), false);
  NotifySelectionChanged(1);
  MarkStructureChanged();
  RequestRedraw();
  MarkViewChanged(false);
}

void RegisterMoleculeOverlay() {
  RegisterMenuCommand({.id = kMenuDisplayOverlay,
                       .caption = "&Overlay",
                       .place = {MenuBarMenu::Display, 1, 2},
                       .handler = [](int32_t) { OverlaySelection(); },
                       .enabled = [] {
                         // The sorted atoms are discarded here. Three atoms in a line still enable
                         // the item, and the command then answers with the status message and a
                         // beep.
                         AtomNode* six[6];
                         return IsOverlaySelection(six);
                       }});
}

}  // namespace view
