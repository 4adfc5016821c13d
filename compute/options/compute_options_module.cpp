#include "compute/options/compute_options_module.h"

#include "compute/basis/basis_sets.h"
#include "compute/box/periodic_box.h"
#include "compute/options/option_state.h"

void RegisterComputationOptions() {
  RegisterOptionVariables();
  RegisterBasisSets();
  RegisterPeriodicBox();
}

void ResetComputationOptions() {
  ResetOptionState();
  ResetBasisSets();
  ResetPeriodicBox();
}
