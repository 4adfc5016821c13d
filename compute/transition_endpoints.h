// The reactant and product geometries of a synchronous-transit search, kept
// beside the system in the engine's atom order.
#pragma once

#include <array>
#include <vector>
#include "compute/compute_namespace.h"

namespace core { struct AtomNode; }

namespace compute {

// Takes the current positions of the shown atoms as the reactant or product.
void StoreReactantPositions();
void StoreProductPositions();
// A system that holds its reactant and its product side by side, named as
// two halves: `reactant` and `product` are the atoms of the two named
// selections. The halves must share no atom, hold every atom between them
// and list the same elements in the same order (in the engine's atom order);
// else a warning says what differs and nothing changes. After the user's
// yes, the product is laid onto the reactant by the rigid motion that fits
// it best, the product's atoms leave the system, and both geometries are
// kept in the numbering of the atoms that stay. Answers true when kept.
bool KeepReactionEnds(const std::vector<AtomNode*>& reactant, const std::vector<AtomNode*>& product);

// The rigid motion (rotation and translation, never a mirror) that lays
// `moving` best onto `fixed` in the least-squares sense, applied to
// `moving`. Both hold the same number of points.
void LayOnto(const std::vector<std::array<double, 3>>& fixed, std::vector<std::array<double, 3>>* moving);

// Both geometries exist and match the number of shown atoms.
bool HaveTransitionEndpoints();
// Frees both (an atom was created or deleted).
void FreeTransitionStateEndpoints();
// With `save` set, keeps a copy of both while they exist and none is held;
// without it, puts a held copy back and forgets it.
void SaveOrRestoreTransitionEndpoints(bool save);

}  // namespace compute
