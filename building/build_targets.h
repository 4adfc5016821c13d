// Build targets: what geometry an atom or a bond should have when no
// constraint says otherwise (build classes, ideal bond lengths, the default
// geometry of an atom), the targets the embedding and the clean-up read (in
// each of which an exact, level-5 constraint wins: a negative answer marks a
// value fixed by one), the placed mark of the current build, the two makers
// of the builder's default constraints, and the table of ring-closure records
// that the fragment pass fills.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// Whether the atom counts as placed in the build of `buildStamp`: it keeps its
// position or bears the stamp; a hidden united-atom hydrogen never does.
bool IsAtomPlaced(const AtomNode* atom, uint32_t buildStamp);
// For each atom of the record in slot order, whether it is placed (into
// `flags`, room for 13); answers how many are.
int32_t CountPlacedConstraintAtoms(const ConstraintRecord* record, bool* flags, uint32_t buildStamp);

// Build class from element index and neighbour count: hydrogen 1; carbon with
// 4, 3, 2, 1 neighbours 2, 3, 4, 5; nitrogen with 3, 2, 1 neighbours 6, 7, 8;
// oxygen with 2, 1 neighbours 9, 10; fluorine with 1 neighbour 11; else 0.
int32_t AtomBuildClass(int32_t element, int32_t neighbourCount);
// Ideal length of the bond a-b in Angstrom (the sum of the covalent radii when
// no row of the tables applies).
double IdealBondLength(const AtomNode* a, const AtomNode* b);
// The geometry code an atom should have (0: none).
int32_t DefaultAtomGeometry(const AtomNode* atom);
// The ideal angle of a geometry code 1-7 in radians (0 for other codes).
double GeometryCodeAngle(int32_t code);

// Targets; negative values are fixed by exact constraints.
double BondLengthTarget(AtomNode* a, AtomNode* b);
ConstraintRecord* FindExactAngleOrGeometry(AtomNode* a, AtomNode* centre, AtomNode* c);
double IdealAngle(AtomNode* a, AtomNode* centre, AtomNode* c);
// 100.0 (-100.0 when exact) means that no angle term applies.
double AngleTarget(AtomNode* a, AtomNode* centre, AtomNode* c);
double TorsionTarget(AtomNode* a, AtomNode* b, AtomNode* c, AtomNode* d);

// The builder's default constraints (temporary, level 1, sub-level 3).
void AddAtomGeometryConstraint(AtomNode* atom);
void AddBondLengthConstraint(AtomNode* a, AtomNode* b);

// One bond that closes a ring (or, without atoms, a crowded-centre fragment).
struct RingClosureRecord {
  AtomNode* atomA = nullptr;
  AtomNode* atomB = nullptr;
  int32_t isSixRing = 0;
  int32_t bondOrder = 0;  // 255 for a crowded-centre record
  AtomNode* ring[6] = {};
  int32_t fragment = -1;  // index of the fragment that holds this ring or centre
};

// The ring-closure table of the fragment pass that is running (empty outside
// it).
std::vector<RingClosureRecord>& GetRingClosureRecords();

}  // namespace building
