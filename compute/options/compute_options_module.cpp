#include "compute/options/compute_options_module.h"

#include "compute/basis/basis_sets.h"

void RegisterComputationOptions() { RegisterBasisSets(); }

void ResetComputationOptions() { ResetBasisSets(); }
