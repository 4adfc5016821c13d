// The command-language commands of chirality constraints and wedge marks.
// Atoms are given as (atom number, molecule number), both from 1.
#pragma once

// Binds center-chirality, constrain-bond-chirality,
// constrain-chiral-bond-inverted, constrain-chirality,
// constrain-flipped-chirality, cycle-chirality, cycle-wedge,
// remove-all-chirality-constraints and remove-chirality-constraint.
void RegisterChiralityCommands();
