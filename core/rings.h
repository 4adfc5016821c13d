// Aromatic ring records and ring searches over the bonds.
//
// Ring records (kind 10) are children of the workspace that hold up to eight
// ring atoms; they are made from the native file's "arom" lines and by the
// substituent builder, and are dropped when a bond or an atom they hold goes
// away or leaves the aromatic order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Frees every ring record of the atoms' workspace that holds both atoms.
void DeleteRingsWithBond(AtomNode* a, AtomNode* b);
// Frees every ring record of the atom's workspace that holds the atom.
void DeleteRingsOfAtom(AtomNode* atom);
// True when one ring record holds both atoms (a record that holds `a` counts
// for a == b).
bool IsBondInRing(AtomNode* a, AtomNode* b);
// The colour index of the ring's last atom unless it is coloured by element;
// else the ring colour of the display settings when set; else the element
// colour of the lowest element among the ring's atoms.
int32_t GetRingColour(const AromaticRingNode* ring);

// Frees the ring records of `workspace` that hold any atom of the subtree
// under `node`.
void DeleteRingsUnder(WorkspaceNode* workspace, TreeNode* node);

// Frees, in one pass over the ring records, every record that holds one of
// `atoms` (what DeleteRingsOfAtom would free for each of them).
void DeleteRingsOfAtoms(const std::vector<AtomNode*>& atoms);

// While one lives, DeleteRingsOfAtom and DeleteRingsUnder do nothing: its
// owner has freed the ring records of every atom it deletes beforehand, and
// a deletion of many molecules does not look through every ring record for
// each of them.
class RingRecordsAlreadyFreed {
 public:
  RingRecordsAlreadyFreed();
  ~RingRecordsAlreadyFreed();
  RingRecordsAlreadyFreed(const RingRecordsAlreadyFreed&) = delete;
  RingRecordsAlreadyFreed& operator=(const RingRecordsAlreadyFreed&) = delete;

 private:
  bool outer_;
};

// The smallest ring through the atom's first ring bond, shortest by bond
// count: writes up to `capacity` ring atoms in ring order (the atom itself
// last) and answers the ring size, 0 when no bond of the atom lies on a ring.
int32_t FindSmallestRing(AtomNode* atom, AtomNode** out, int32_t capacity);

}  // namespace core
