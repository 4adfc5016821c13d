#include "compute/options/compute_options_module.h"

#include "compute/basis/basis_sets.h"
#include "compute/box/periodic_box.h"

void RegisterComputationOptions() {
  RegisterBasisSets();
  RegisterPeriodicBox();
}

void ResetComputationOptions() {
  ResetBasisSets();
  ResetPeriodicBox();
}
