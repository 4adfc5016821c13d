// Chirality constraints: a type-5 constraint record fixes the sense of a
// stereo centre, so that the model builder, placement and clean-up keep or
// produce it. The user sets one from the present 3-D structure (keep the
// sense, or demand the opposite), or from a wedge mark on a bond of the
// drawing, where the bond partner becomes the reference neighbour and the
// sense is read from the screen. This module also inverts a stereo centre in
// place, keeps the constraints consistent when bonds change, and places new
// neighbours of a constrained centre.
//
// The senses are not R/S by priority: they are handedness labels over the
// neighbours in identity order, one read in 3-D (IdentityOrderHandedness), one
// read on the screen (BondSenseLabel). A record's value 1 means 'R' in that
// sense, 0 'S'.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace building {

// How model points reach the screen: the view matrix (screen scale folded
// in, screen y growing downwards) and the perspective switch. Passed in, so
// that screen senses can be computed without a window.
struct ScreenProjection {
  AffineMatrix view;
  bool perspective = false;
};
// The projection of the molecule view as it stands.
ScreenProjection CurrentScreenProjection();
// The screen point of a model point: (x, y) in pixels, z the depth.
Vector3 ProjectToScreenPoint(const ScreenProjection& projection, const Vector3& point);

// The centre's chirality record (the first type-5 record in its list), or null.
ConstraintRecord* FindChiralityConstraint(AtomNode* centre);

// The sense of the drawing: the centre's neighbours in identity order without
// the reference, their turn on the screen; see the module comment.
char BondSenseLabel(const AtomNode* centre, const AtomNode* reference, bool solid,
                    const ScreenProjection& projection);
// The same over an explicit neighbour list (the reference among them).
char BondSenseLabelOver(const AtomNode* centre, const AtomNode* reference, AtomNode* const* neighbours,
                        int32_t count, bool solid, const ScreenProjection& projection);

// The drawn sense agrees with the record (BondSenseLabel with solid set).
bool ChiralityConstraintHolds(const ConstraintRecord* record, const AtomNode* centre, const AtomNode* reference,
                              const ScreenProjection& projection);
// The 3-D sense agrees with the record.
bool ChiralityAgreesIn3D(const ConstraintRecord* record);

// Sets a constraint from the 3-D sense: keeping it, or demanding the opposite
// one. During a build the record is temporary, nothing is raised and
// hydrogens that were never placed are left out of the sense. Failures raise
// with `raise`, else beep and show the message on the status line.
bool SetChiralityConstraint(AtomNode* centre, bool opposite, bool duringBuild, bool raise);
// Sets a constraint from the screen sense of the bond centre-partner: a solid
// wedge (solid) or a hashed one. Raises 14048, 14064, 16848.
void SetChiralityFromBond(AtomNode* centre, AtomNode* partner, bool solid, const ScreenProjection& projection);
// Removes an agreeing constraint... see the module comment: no constraint or
// an agreeing one becomes a constraint that demands the inverted centre; a
// disagreeing one is removed.
bool ToggleChiralityConstraint(AtomNode* centre, bool raise);
// Deletes the atom's chirality records (status 5872 for each).
void RemoveChiralityConstraint(AtomNode* atom);
// For every selected atom (all atoms when none is selected), then status 5936.
void RemoveChiralityConstraintsCommand();
// One click on a bond of the drawing cycles its mark: no mark, a solid wedge
// at the lower-numbered end, a hashed wedge there, a solid wedge at the other
// end, a hashed wedge there, no mark. False when neither end can carry one.
bool ApplyBondChiralityMark(AtomNode* a, AtomNode* b, const ScreenProjection& projection);
// Turns the two smallest branches (one with three neighbours) by a half turn
// so that the centre's sense inverts. Failures raise with `raise`, else the
// answer is false.
bool InvertStereoCentre(AtomNode* centre, bool raise);

bool NearZeroOrPi(double angle, double tolerance);
bool IsPlanarCentre(const AtomNode* atom, double tolerance);
// 3 or 4 neighbours, not planar within 0.1 rad, at most two branches in rings.
bool IsStereoCentreCandidate(AtomNode* atom);
// Maximum valence 3 or 4, and 3 or 4 bonds, all single (hydrogen bonds
// ignored); or a lone-pair centre.
bool IsTetrahedralCentre(const AtomNode* atom);
// Phosphorus, sulfur or a heavier kin with three bonded neighbours and one
// lone pair in the fourth place (a phosphine, a sulfoxide, a sulfinate, a
// sulfonium ion): its lone pair keeps the hand, where an amine's nitrogen
// turns inside out.
bool IsLonePairCentre(const AtomNode* atom);

// Places a new atom along its centre's flat-drawn reference direction when
// the centre is constrained (with a build stamp the centre must be placed in
// that build). False when it does not apply.
bool PlaceAtomForChirality(AtomNode* newAtom, uint32_t buildStamp);
// Removes the bonds to neighbours that carry a chirality constraint; true when
// every bond of the atom went.
bool DetachChiralNeighbours(AtomNode* atom);

// After a bond of the atom changed: records of other centres that list the
// atom are made again without it; the atom's own record is made again over its
// present neighbours, or dropped when it is no longer a tetrahedral centre.
void UpdateChiralityAfterBondChange(AtomNode* atom);
void UpdateCentreChiralityAfterBondChange(AtomNode* centre);

}  // namespace building
