// What the program says about the current selection: the distance, angle or
// torsion of two to four atoms (with the atoms put into bonded order first),
// the principal axes, centres and planes of the selection and of the
// predefined POINT, LINE and PLANE selections, the relations between them,
// and the status-line text that follows every selection change.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "core/core_namespace.h"

namespace core {

// Messages.

// ---- Measures -----------------------------------------------------------------------------

// With the list's atoms that are not hidden united-atom hydrogens: 2 atoms
// their distance, 3 the angle at the second, 4 the signed torsion about the
// middle bond (degrees); otherwise 0. With the reorder switch on, three and
// four atoms are first put into bonded order (on a copy). A result within
// 1e-5 of -180 is answered as 180.
double MeasureAtomList(const NamedSelection* list);
double MeasureSelection();
// Puts three atoms into bonded order when the first and third are bonded;
// answers whether the order changed. Bonded: any bond, hydrogen bonds
// included.
bool OrderAtomsForAngle(AtomNode* atoms[3]);
// Puts four atoms into the first bonded chain found, unless they form one
// already; answers whether the order changed.
bool OrderAtomsForTorsion(AtomNode* atoms[4]);
// With the reorder switch on a list of three or four atoms is first put into
// bonded order in place; then whether each atom after the first (hidden
// united-atom hydrogens skipped) is bonded to the one before. True for an
// empty list.
bool IsSelectionBondedChain(NamedSelection* list);
bool IsBondedSelection();
// Exactly `count` atoms are selected (hidden ones not counted) and they are
// bonded in a chain: the selections the geometry commands work on.
bool IsBondedSelectionOf(int32_t count);

// ---- Reference geometry -------------------------------------------------------------------
// Each answers 1 on success and 0 when the named selection does not exist or
// the geometry is degenerate (then warning 14256 has been shown).

// The principal axes (unit vectors, by increasing moment of inertia) and the
// centre of mass of the list's atoms, hidden united-atom hydrogens left out;
// of the whole workspace when the list holds no other atom. Axes whose
// moments coincide are answered equal, since no direction tells them apart:
// the first two for a symmetric top about its long axis, the last two for
// atoms on one line, all three for a single point.
void ComputeInertialAxes(Vector3 axes[3], Vector3* centre, NamedSelection* list);
int32_t GetSelectionAxis(Vector3* axis, Vector3* centre);
// point[0] = centre + plane normal (unit length), point[1] = centre. A null
// argument answers 1.
int32_t GetSelectionPlaneNormal(Vector3 point[2]);
int32_t GetNamedPointSelection(Vector3* point);
int32_t GetNamedLineSelection(Vector3* axis, Vector3* centre);
int32_t GetPlaneSelectionAxis(Vector3* axis, Vector3* centre);
// As GetSelectionPlaneNormal for the PLANE selection; a null argument answers
// whether it exists.
int32_t GetNamedPlaneSelection(Vector3 point[2]);
// Centre of mass of the PLANE selection; a null argument answers whether it
// exists.
int32_t GetPlaneSelectionCentre(Vector3* point);

// ---- Relations to the POINT, LINE and PLANE selections -----------------------------------
// False when a reference is missing (or degenerate), else true and the value
// (distances in Angstrom, angles in degrees folded into 0 to 90).

bool GetPointPointDistance(double* value);
bool GetPointLineDistance(double* value);
bool GetPointPlaneDistance(double* value);
bool GetLineDirectionAngle(double* value);
bool GetLinePlaneAngle(double* value);
bool GetPlanePlaneAngle(double* value);
// The folding rules, from the cosine of the angle between two directions.
double FoldedAxisAngle(double cosine);
double FoldedLinePlaneAngle(double cosine);

// ---- Status text -------------------------------------------------------------------------

// The status-line text of the current selection by selection level. With
// three or four atoms that do not form a bonded chain and the reorder switch
// on, the selection is first rebuilt in bonded order.
void ShowSelectionStatus();

}  // namespace core
