// The command-language items of the selection model: the switches and the
// selection level, the counts, the selected atoms, the named selections and
// their values, the measured value of the selection and its relations to the
// POINT, LINE and PLANE selections, and the molecule names.
#pragma once

#include <cstdint>
#include "command/command_namespace.h"

namespace command {

// Word list of the selection levels molecules, residues and atoms.

// Registers every item of the selection model with the item table (which must
// exist). At start-up, after the settings have set the switches they keep.
void RegisterSelectionVariables();

}  // namespace command
