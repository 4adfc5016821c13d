// United and all atoms: Build > United Atoms folds the hydrogens bonded to
// carbon into their carbons (hidden, their charge added to the carbon's, the
// carbons typed again), as the united-atom force fields expect; Build > All
// Atoms brings them back, placed anew, with their charges given back.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace building {

// Refuses (12432) while a quantum method is chosen.
void UnitedAtomsCommand();
void AllAtomsCommand();
// All Atoms over the whole system, whatever is selected; nothing when no
// atom is united. Run before the calculation method becomes a quantum one.
void RestoreAllUnitedAtoms();

void RegisterUnitedAtomCommands();

}  // namespace building
