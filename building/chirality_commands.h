// The command-language commands of chirality constraints and wedge marks.
// Atoms are given as (atom number, molecule number), both from 1.
#pragma once

#include "building/building_namespace.h"

namespace building {

// Binds chiral-center, constrain-chirality-from-bond,
// constrain-chirality-from-bond-inverted, constrain-chirality,
// constrain-chirality-inverted, toggle-chirality, bond-chirality-mark,
// remove-all-chirality-constraints and remove-chirality-constraint.
void RegisterChiralityCommands();

}  // namespace building
