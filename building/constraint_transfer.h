// Constraints in a form that survives a copy of the system (undo and redo)
// and a molecule file: atoms by a number the caller gives them, and a
// chirality sense that does not depend on identity order. A chirality
// record's sense is relative to its neighbours in identity order, which a copy
// or a file read makes anew; in the portable form it is relative to the order
// in which the record lists them (reference first), and turned back on the way
// in by the parity of the new order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// The sense of a chirality record relative to its listed neighbours.
int32_t ChiralityValueInListedOrder(const ConstraintRecord* record);
// Makes a user chirality record over centre, reference and the other
// neighbours (`atoms`, 4 or 5 of them) from a sense in listed order. Null when
// the atoms are not the centre and all its present neighbours.
ConstraintRecord* CreateChiralityFromListedOrder(AtomNode* const* atoms, int32_t count, int32_t listedValue);

// One user (not temporary) constraint, its atoms by number.
struct SavedConstraint {
  uint32_t type = 0;
  int32_t key = 0;
  ConstraintValue value{};  // chirality: the sense in listed order
  std::vector<int32_t> atoms;
};

// Every user constraint whose atoms all have a number (`numberOf` answers -1
// for an atom that has none).
std::vector<SavedConstraint> SaveUserConstraints(const std::function<int32_t(const AtomNode*)>& numberOf);
// Makes them again over the atoms of those numbers (`atomAt` answers null for
// a number that has none; such a constraint is left out).
void RestoreUserConstraints(const std::vector<SavedConstraint>& saved,
                            const std::function<AtomNode*(int32_t)>& atomAt);

}  // namespace building
