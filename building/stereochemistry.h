// Stereochemistry: whether an atom is a stereo centre and whether it is R or
// S, by ranking its neighbours sphere by sphere on atomic number (multiple
// bonds duplicated) and reading the handedness of the ranked neighbours in
// space; and a second handedness that orders the neighbours by identity
// order instead of priority, which chirality constraints and the clean-up use
// to keep a centre's sense while atoms move.
//
// Branches alike in their atomic numbers are told apart by their isotopes
// (the heavier atom's mass first, an atom's mass being its element's mean
// unless set apart), then by their double bonds (Z before E, each read on the
// highest-ranked neighbours at its ends), then by the centres in them: a
// branch with a centre before one without, like pairs (RR, SS) before unlike
// ones, r before s, and R before S. Each centre in a branch is read over its
// own branches away from the labelled centre. A nitrogen with three
// neighbours is a centre only as the bridgehead of a small cage.
//
// Labels: ' ' no stereo centre, '?' undetermined (five or more neighbours),
// 'R' or 'S'; 'r' or 's' for a centre between two branches that are mirror
// images of each other (the same in the mirror image of the molecule). A
// centre with three neighbours has a lone pair as its lowest-ranked fourth.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace building {

// The atom's R/S label (never raises for ordinary molecules; 14112 when a
// sphere of the ranking holds more than 128 atoms).
char GetAtomChirality(AtomNode* atom);

// 1 when a ranks above b seen from the centre, -1 below, 0 when they cannot
// be told apart. Raises 14112 when a sphere would exceed 128 atoms.
int32_t ComparePriority(AtomNode* centre, AtomNode* a, AtomNode* b);

// Sorts the neighbours in ascending rank; false (list unchanged in part) when
// two of them tie.
bool SortNeighboursByPriority(AtomNode* centre, AtomNode** list, int32_t count);

// The handedness of points[1..n-1] around points[0], point 1 the lowest rank;
// n counts the centre. Strict: planarity tolerance 0.1 rad, else 0.001 rad.
// The points are changed in place.
char HandednessFromPoints(int32_t n, Vector3* points, bool strict);

// Whether the torsion of points[first..first+3] lies within the tolerance of
// 0 or pi.
bool IsPlanarQuadruple(const Vector3* points, int32_t first, bool strict);

// The centre's neighbours sorted by identity order into `out` (room for 12);
// the count, or 0 when a neighbour has no atom number.
int32_t NeighboursInIdentityOrder(const AtomNode* centre, AtomNode** out);

// HandednessFromPoints over the centre and its neighbours in identity order
// (non-strict) for 3 or 4 neighbours, else ' '. With `dropUnplacedHydrogens`
// hydrogens that were never placed (at the origin and never projected) are
// left out first.
char IdentityOrderHandedness(const AtomNode* centre, bool dropUnplacedHydrogens);

// The same over the neighbours that are `extra` or placed in the build of
// `buildStamp`; with fewer than four left, the label is passed through
// FlipByParity with `parityAtom`.
char IdentityOrderHandednessOfPlaced(const AtomNode* centre, uint32_t buildStamp, const AtomNode* extra,
                                     const AtomNode* parityAtom);

// R and S exchanged when an odd number of the list's atoms come before `atom`
// in identity order; other labels unchanged.
char FlipByParity(int32_t count, AtomNode* const* list, char label, const AtomNode* atom);

// True when more than one entry is a hydrogen.
bool HasSeveralHydrogens(int32_t count, AtomNode* const* list);

// Sorts atoms by identity order (insertion sort; the count is small).
void SortByIdentityOrder(AtomNode** atoms, int32_t count);

}  // namespace building
