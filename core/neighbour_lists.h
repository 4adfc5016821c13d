// Rewriting an atom's neighbour list in place.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Replaces each neighbour of `atom` by `map(neighbour)`, dropping those it
// maps to null; each kept neighbour keeps its bond order, the order of the
// list is kept and the freed places are emptied.
template <typename Map>
void RewriteNeighbours(AtomNode* atom, Map map) {
  int32_t kept = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* neighbour = map(atom->neighbours[i]);
    if (neighbour == nullptr) continue;
    atom->neighbours[kept] = neighbour;
    atom->bondOrders[kept] = atom->bondOrders[i];
    ++kept;
  }
  for (int32_t i = kept; i < kMaxNeighbours; ++i) {
    atom->neighbours[i] = nullptr;
    atom->bondOrders[i] = 0;
  }
  atom->neighbourCount = static_cast<int8_t>(kept);
}

}  // namespace core
