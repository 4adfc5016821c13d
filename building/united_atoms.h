// United and all atoms: Build > United Atoms folds the hydrogens bonded to
// carbon into their carbons (hidden, their charge added to the carbon's, the
// carbons typed again), as the united-atom force fields expect; Build > All
// Atoms brings them back, placed anew, with their charges given back.
#pragma once

#include <cstdint>

// Refuses (12432) while a quantum method is chosen.
void UnitedAtomsCommand();
// Also run before the calculation method changes.
void AllAtomsCommand();

void RegisterUnitedAtomCommands();
