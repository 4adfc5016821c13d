#include "compute/options/compute_options_module.h"

#include "compute/basis/basis_sets.h"
#include "compute/box/periodic_box.h"
#include "compute/options/option_state.h"
#include "compute/restraints/restraints.h"

void RegisterComputationOptions() {
  RegisterOptionVariables();
  RegisterBasisSets();
  RegisterPeriodicBox();
  RegisterRestraints();
}

void ResetComputationOptions() {
  ResetOptionState();
  ResetBasisSets();
  ResetPeriodicBox();
}
