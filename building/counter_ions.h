// Counter ions: a sodium ion beside every phosphate of the system's
// nucleotides.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace core { struct ResidueNode; }

namespace building {

// A sodium ion (charge +1) in a molecule of its own, on the bisector of the
// phosphate's two free oxygens (OP1 and OP2, or O1P and O2P) at 2.4 A from
// each; false when the residue lacks P or either oxygen.
bool AddCounterIonAtPhosphate(ResidueNode* residue);

// Add Counter Ions: asks first (message 1088) when the system already holds
// a lone sodium ion; status 5280 with the number added. Answers it.
int32_t AddCounterIonsCommand();

}  // namespace building
