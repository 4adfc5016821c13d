// The reactant and product geometries of a synchronous-transit search, kept
// beside the system in the engine's atom order.
#pragma once

#include <array>
#include <vector>

// Takes the current positions of the shown atoms as the reactant or product.
void StoreReactantPositions();
void StoreProductPositions();
// Both geometries exist and match the number of shown atoms.
bool HaveTransitionEndpoints();
// Frees both (an atom was created or deleted).
void FreeTransitionStateEndpoints();
// With `save` set, keeps a copy of both while they exist and none is held;
// without it, puts a held copy back and forgets it.
void SaveOrRestoreTransitionEndpoints(bool save);
