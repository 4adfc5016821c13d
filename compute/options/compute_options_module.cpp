/*
 * Gathers the start-up of the computation options into one call that registers the parts in a
 * fixed order, and a second that resets the option state, roles, basis sets and periodic box.
 */
#include "compute/options/compute_options_module.h"

#include "compute/basis/basis_sets.h"
#include "compute/box/periodic_box.h"
#include "compute/options/option_roles.h"
#include "compute/options/option_state.h"
#include "compute/restraints/restraints.h"
#include "compute/setup/setup_dialogs.h"

namespace compute {

void RegisterComputationOptions() {
  RegisterOptionVariables();
  InstallOptionRoles();
  RegisterBasisSets();
  RegisterPeriodicBox();
  RegisterRestraints();
  RegisterSetupDialogs();
}

void ResetComputationOptions() {
  ResetOptionState();
  RemoveOptionRoles();
  ResetBasisSets();
  ResetPeriodicBox();
}

}  // namespace compute
