// Constraint records: what a few atoms' geometry must be (a bond length, a
// bond angle, a torsion, the geometry around an atom, or the handedness of a
// stereo centre), and the per-atom priority lists through which the model
// builder, the placement and the clean-up find them.
//
// Every record hangs under one constraint root, which is not part of the
// molecular system; its children are all records in creation order. An atom
// that lists records has an AtomConstraintList as its first child, entries
// sorted by descending key. A torsion or an angle is listed on its two end
// atoms only, every other type on all its atoms; a temporary record is not
// listed on an atom that keeps its position during the current build.
//
// Atoms are ordered by identity order: their creation serial, which is the
// same on every run for the same file, never their address.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// Constraint types.
inline constexpr uint32_t kTorsionConstraint = 1;
inline constexpr uint32_t kGeometryConstraint = 2;
inline constexpr uint32_t kAngleConstraint = 3;
inline constexpr uint32_t kBondConstraint = 4;
inline constexpr uint32_t kChiralityConstraint = 5;

// Record flag: made by a build step, deleted by DeleteTemporaryConstraints.
inline constexpr uint32_t kConstraintTemporary = 0x1;

// The level of exact constraints: placement, embedding and clean-up take
// their values unchanged.
inline constexpr int32_t kExactLevel = 5;

// Atom flag: the atom keeps its coordinates during the current build or
// placement.
inline constexpr uint32_t kAtomKeepPosition = 0x10;

// Geometry codes (type-2 values).
inline constexpr int32_t kGeometryComputed = 0;
inline constexpr int32_t kGeometryLinear = 1;
inline constexpr int32_t kGeometryTrigonal = 2;
inline constexpr int32_t kGeometryTetrahedral = 3;
inline constexpr int32_t kGeometrySquarePlanar = 4;
inline constexpr int32_t kGeometryBipyramidal = 5;
inline constexpr int32_t kGeometryOctahedral = 6;
inline constexpr int32_t kGeometryCrowded = 7;  // seven or more domains, set only by the builder

// 256 * level + 16 * sublevel + type in 32-bit two's-complement arithmetic.
int32_t ConstraintPriorityKey(int32_t level, int32_t sublevel, uint32_t type);
// The key shifted right by 8 bits with sign.
int32_t ConstraintLevel(int32_t key);

// Whether atom a comes before atom b in identity order.
bool PrecedesInIdentityOrder(const AtomNode* a, const AtomNode* b);

// The constraint root, made on first use and again after the object heap
// was reset (its records vanished with the old heap).
HolderNode* GetConstraintRoot();
// Makes a new, empty root (the workspace reset calls it right after the
// heap was recreated).
void CreateConstraintRoot();

// The value a record is created with.
ConstraintValue RealConstraintValue(double value);
ConstraintValue CodeConstraintValue(int32_t code);

// Makes and links one record. The atoms follow the type: torsion a, b, c, d;
// geometry the centre (its neighbours are taken from the tree); angle a,
// centre, c; bond a, b; chirality the centre, the reference neighbour and the
// other neighbours (the last may be null). A chirality record for a centre
// with fewer than three neighbours is not made (null). Raises 12464 when the
// heap is exhausted.
ConstraintRecord* CreateConstraint(int32_t level, int32_t sublevel, uint32_t type, uint32_t flags,
                                   ConstraintValue value, AtomNode* atom0, AtomNode* atom1 = nullptr,
                                   AtomNode* atom2 = nullptr, AtomNode* atom3 = nullptr,
                                   AtomNode* atom4 = nullptr);

// The first record of that type on those atoms (the same atoms as
// CreateConstraint takes, in any of their equivalent orders); geometry and
// chirality are matched on the centre alone. Null when there is none.
ConstraintRecord* FindConstraint(uint32_t type, AtomNode* atom0, AtomNode* atom1 = nullptr,
                                 AtomNode* atom2 = nullptr, AtomNode* atom3 = nullptr);

// Removes the record from every atom's list and frees it.
void DeleteConstraint(ConstraintRecord* record);
// Deletes every record listed on the atom (an atom is being deleted).
void DeleteAtomConstraints(AtomNode* atom);
// Deletes every record whose temporary flag is set.
void DeleteTemporaryConstraints();
// Deletes every record (the system is emptied without deleting its atoms one
// by one).
void DeleteAllConstraints();

// The atom's list (its first child of kind 6) or null.
AtomConstraintList* FindAtomConstraintList(const AtomNode* atom);
void InsertConstraintInAtomList(AtomNode* atom, ConstraintRecord* record);
void RemoveConstraintFromAtomList(AtomNode* atom, ConstraintRecord* record);
// Same type, count and atoms in the same order, a's key at least b's, and
// not a of level 3 while b is of another level.
bool ConstraintCovers(const ConstraintRecord* a, const ConstraintRecord* b);

// Word `code` of the geometry names (0 computed .. 6 octahedral); empty
// beyond them.
const char* GetGeometryName(int32_t code);

// Forgets the root (tests; the heap reset forgets it too).
void ResetConstraints();

}  // namespace building
