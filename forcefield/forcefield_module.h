// Typing and the parameter sets in the running workbench: their menu
// commands, the force-field variable, the settings they keep, and what the
// other subsystems ask of them (type names for atom items and files, the
// sets of the current force field).
#pragma once

#include <cstdint>
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

// Start-up: installs the menu handlers (Calculate Types, Compile Type Rules,
// Compile Parameter File), the type names of the atom items, the settings
// hooks of the force-field keys and, while no computation settings are
// installed, the molecular-mechanics-method variable.
void RegisterForceFieldModule();

// The Calculate Types command: the selection (when `useSelection` and atoms
// are selected) or every atom, then a redraw.
void CalculateTypesCommand(int32_t useSelection);

// The set names of the current force field, separated by commas (kept until
// the next call).
const char* CurrentParameterSetNamesText();
// Makes set `index` of the current force field's list current, as the
// Select Parameter Set dialog's OK does (switching AMBER or BIO+ to their
// later version for the sets that belong to it).
void SelectCurrentForceFieldSet(int32_t index);

// For the native file: the index of an upper-case type name in a force
// field's table (-1 absent) and the name of an index ("**" when none).
int32_t LookUpAtomTypeForFile(int32_t forceField, const char* upperName);
const char* AtomTypeNameText(int32_t forceField, int32_t index);

}  // namespace forcefield
