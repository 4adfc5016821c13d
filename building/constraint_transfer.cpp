/*
 * Converts constraint records to a list of numbered atoms and back, through numbering functions
 * the caller supplies. Saving walks the constraint root and drops a record as soon as one atom has
 * no number; restoring creates the rest afresh. Chirality takes its own path both ways, since its
 * sense must be corrected for the atoms' identity order at that moment.
 */
#include "building/constraint_transfer.h"

#include <algorithm>

#include "building/constraints.h"
#include "core/atoms_bonds.h"

namespace building {

namespace {

// The parity (0 even, 1 odd) of the permutation that sorts the atoms by
// identity order.
int32_t IdentityOrderParity(AtomNode* const* atoms, int32_t count) {
  // Counts pairs standing in the wrong order. Serials 7, 3, 9 have one such pair (7 before 3), so
  // the parity is 1.
  int32_t inversions = 0;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (PrecedesInIdentityOrder(atoms[j], atoms[i])) ++inversions;
  return inversions % 2;
}

}  // namespace

int32_t ChiralityValueInListedOrder(const ConstraintRecord* record) {
  // Slot 0 is the centre and takes no part in the order.
  const int32_t parity = IdentityOrderParity(record->atoms + 1, record->count - 1);
  return record->value.words[0] ^ parity;
}

ConstraintRecord* CreateChiralityFromListedOrder(AtomNode* const* atoms, int32_t count, int32_t listedValue) {
  if (count != 4 && count != 5) return nullptr;
  AtomNode* centre = atoms[0];
  // Equal counts, a bond to each atom and no duplicates together prove that the list is exactly
  // the centre's neighbours.
  if (centre == nullptr || centre->neighbourCount != count - 1) return nullptr;
  for (int32_t i = 1; i < count; ++i) {
    if (atoms[i] == nullptr || GetBondOrder(centre, atoms[i]) == kNoBond) return nullptr;
    for (int32_t j = 1; j < i; ++j)
      if (atoms[j] == atoms[i]) return nullptr;
  }
  // Exclusive-or undoes itself, so the same step that made the portable sense turns it back under
  // the new order.
  const int32_t value = (listedValue != 0 ? 1 : 0) ^ IdentityOrderParity(atoms + 1, count - 1);
  return CreateConstraint(kExactLevel, 5, kChiralityConstraint, 0, CodeConstraintValue(value), centre, atoms[1],
                          atoms[2], atoms[3], count == 5 ? atoms[4] : nullptr);
}

std::vector<SavedConstraint> SaveUserConstraints(const std::function<int32_t(const AtomNode*)>& numberOf) {
  std::vector<SavedConstraint> saved;
  for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind != kConstraintNodeType) continue;
    auto* record = static_cast<ConstraintRecord*>(n);
    if ((record->flags & kConstraintTemporary) != 0) continue;
    SavedConstraint entry;
    entry.type = record->type;
    entry.key = record->key;
    entry.value = record->value;
    bool complete = true;
    // A geometry record takes its neighbours from the tree when it is made.
    const int32_t count = record->type == kGeometryConstraint ? 1 : record->count;
    for (int32_t i = 0; i < count && complete; ++i) {
      const int32_t number = record->atoms[i] != nullptr ? numberOf(record->atoms[i]) : -1;
      // A negative number ends the loop, and the constraint is dropped whole rather than saved
      // with a gap.
      complete = number >= 0;
      entry.atoms.push_back(number);
    }
    if (!complete) continue;
    if (record->type == kChiralityConstraint) entry.value.words[0] = ChiralityValueInListedOrder(record);
    saved.push_back(std::move(entry));
  }
  return saved;
}

void RestoreUserConstraints(const std::vector<SavedConstraint>& saved,
                            const std::function<AtomNode*(int32_t)>& atomAt) {
  for (const SavedConstraint& entry : saved) {
    AtomNode* atoms[kMaxConstraintAtoms] = {};
    const int32_t count = static_cast<int32_t>(std::min<size_t>(entry.atoms.size(), kMaxConstraintAtoms));
    bool complete = count > 0;
    for (int32_t i = 0; i < count && complete; ++i) complete = (atoms[i] = atomAt(entry.atoms[i])) != nullptr;
    if (!complete) continue;
    if (entry.type == kChiralityConstraint) {
      CreateChiralityFromListedOrder(atoms, count, entry.value.words[0]);
      continue;
    }
    const int32_t level = ConstraintLevel(entry.key);
    // Takes the key apart again: 1332 is 5 * 256 + 3 * 16 + 4, so level 5 and sublevel 3.
    const int32_t sublevel = (entry.key >> 4) & 0xF;
    // Created with no flags. Canonical order, and a geometry's neighbours, are worked out anew
    // from the restored atoms.
    CreateConstraint(level, sublevel, entry.type, 0, entry.value, atoms[0], atoms[1], atoms[2], atoms[3]);
  }
}

}  // namespace building
