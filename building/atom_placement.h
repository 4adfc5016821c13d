// Atom placement geometry: once the model builder has chosen the next atom X
// and the constraints usable for it (each with X as its only atom still to be
// placed), these constructions compute X's coordinates from a bond length to
// a placed partner A and what the other constraints say about the bond's
// direction: an angle at A, A's geometry, a torsion, or afterwards a
// reflection for chirality. They write X only and answer 1 when X was placed,
// 0 when their preconditions do not hold; they never raise.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"

#include <vector>
#include "building/building_namespace.h"

namespace building {

// The cis or trans arrangement across every double bond of `atoms` as they
// stand before a build (a drawing, or coordinates the structure had): while
// it is noted, an atom placed across a double bond takes the side it had
// instead of always the trans one. Arrangements the positions leave open
// (atoms on one point or in one line, torsions near a right angle, hydrogens
// never placed) are not noted.
void NoteDoubleBondArrangements(const std::vector<AtomNode*>& atoms);
void ForgetDoubleBondArrangements();
// After a build: every open-chain double bond whose sides ended up in the
// other arrangement has the side of its second atom given a half turn about
// the bond. A double bond in a ring of eight or more atoms has the half of
// the ring on its second atom's side turned, and the molecule is cleaned up
// to close the ring again; in smaller rings the arrangement stays as built.
void RestoreDoubleBondArrangements();
// The torsion x-a-e-s to build: 0 for a noted cis arrangement across the
// double bond a=e, else pi.
double TorsionToBuild(const AtomNode* x, const AtomNode* a, const AtomNode* e, const AtomNode* s);
// The noted arrangement of x-a=e-s: 1 cis, 0 trans, -1 none noted.
int32_t NotedArrangement(const AtomNode* x, const AtomNode* a, const AtomNode* e, const AtomNode* s);

int32_t PlaceAtOrigin(AtomNode* x);
// X = partner + (0, length, 0); only for a bond-length constraint.
int32_t PlaceFromBond(AtomNode* x, const ConstraintRecord* bond);
// Dispatchers by constraint types. Pair mode forbids the constructions that
// use an atom's geometry.
int32_t PlaceFromTwoConstraints(AtomNode* x, uint32_t stamp, ConstraintRecord* c1, ConstraintRecord* c2,
                                bool pairMode);
int32_t PlaceFromThreeConstraints(AtomNode* x, uint32_t stamp, ConstraintRecord* c1, ConstraintRecord* c2,
                                  ConstraintRecord* c3, bool pairMode);

// The chirality correction: when a constrained centre beside X now shows the
// wrong sense, X is reflected through the plane of the centre and two of its
// placed neighbours.
int32_t EnforceChiralityAfterPlacement(AtomNode* x, uint32_t stamp);
int32_t EnforceChirality(AtomNode* x, const ConstraintRecord* chirality, uint32_t stamp);
// Reflects `atom` through the plane through the record's centre that holds
// the first two of its atoms after the centre whose flag is set (room for 13
// flags) and that are not `atom`; nothing when they are collinear.
void ReflectThroughChiralPlane(const ConstraintRecord* chirality, const bool* flags, AtomNode* atom);

// Basic constructions on points (X written; r a length, angles in radians).
int32_t PlaceByBondAndAngle(AtomNode* x, double r, double theta, const Vector3& far, const Vector3& centre);
int32_t PlaceByBondAngleTorsion(AtomNode* x, double r, const Vector3& a, double theta, const Vector3& b,
                                double tau, const Vector3& d);
int32_t PlaceByTwoAngles(AtomNode* x, double r, double theta1, double theta2, const Vector3& centre,
                         const Vector3& far1, const Vector3& far2);
int32_t PlaceTrigonalThird(AtomNode* x, double r, const Vector3& n1, const Vector3& n2, const Vector3& centre);
int32_t PlaceTetrahedralFourth(AtomNode* x, double r, const Vector3& n1, const Vector3& n2, const Vector3& n3,
                               const Vector3& centre);
int32_t PlaceLinear(AtomNode* x, double r, const Vector3& n, const Vector3& centre);

// Whether two points count as the same (their coordinates differ by less than
// 3e-5 in sum).
bool IsSamePoint(const Vector3& a, const Vector3& b);

}  // namespace building
