// Atoms that the symmetry of a molecule makes interchangeable: the atomic
// environment key of every atom, and the renumberings of the compared atoms
// that map the bond graph onto itself (the three hydrogens of a methyl
// group, the two ends of a symmetric chain, the ring atoms of benzene).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "confsearch/host_system.h"

namespace confsearch {

// Sets every atom's environment key ("6 4 1 s 1 s 1 s 6 s": element,
// coordination, then element and bond letter of each neighbour, sorted as
// text without regard to case) and stores its neighbour slots in that order.
void GetAtomicEnvironments(SystemRecord* system);

// -1, 0 or 1 as a's key sorts before, equal to or after b's (by character
// code).
int CompareEnvironments(const SystemRecord& system, int a, int b);

inline constexpr int32_t kMaxEquivalentOrders = 32766;

struct EquivalentOrders {
  // orders[0] is the compared atoms in ascending index; orders[j][p] is the
  // atom that takes the place of orders[0][p] in renumbering j. Every
  // renumbering maps bonds onto bonds of the same kind and keeps each atom's
  // environment key; it extends to the whole molecule, uncompared atoms too.
  std::vector<std::vector<int32_t>> orders;
  // Why the list is incomplete, for the user; empty when it is complete.
  std::string limitText;
};

// Finds the renumberings of `compared` (system-wide indices). The list stops
// at `maxOrders`, or when the search has taken `stepBudget` steps; either
// limit is stated in `limitText`. `checkCancel` runs every 128 steps and may
// raise the cancel.
EquivalentOrders FindEquivalentOrders(const SystemRecord& system, const std::vector<int32_t>& compared,
                                      int32_t maxOrders = kMaxEquivalentOrders, int64_t stepBudget = 20000000,
                                      const std::function<void()>& checkCancel = {});

}  // namespace confsearch
