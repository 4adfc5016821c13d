// The residues' part of the running workbench: the residue-labels variable
// and the template cache's end.
#pragma once

#include "building/building_namespace.h"

namespace building {

// Registers residue-labels (the label mode of new residues and of the
// residues of the selection, or of every residue when nothing is selected).
void RegisterResidueModule();
// Frees the template cache (at the end of a run).
void FreeResidueModule();

}  // namespace building
