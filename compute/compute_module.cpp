#include "compute/compute_module.h"
#include "compute/engine_settings.h"

#include "command/command_roles.h"

#include "command/script_commands.h"
#include "compute/compute_menu_rules.h"
#include "compute/compute_roles.h"
#include "compute/compute_state.h"
#include "compute/engine_runs.h"
#include "compute/link/result_items.h"
#include "compute/runs/compute_runs.h"
#include "compute/selection_roles.h"
#include "compute/transition_endpoints.h"
#include "core/computation_notices.h"
#include "lexory/ids.h"

namespace compute {

namespace {

// An atom created or deleted discards the transit geometries.
class EndpointNotices : public ComputationNotices {
 public:
  void FreeTransitionStateEndpoints() override { ::FreeTransitionStateEndpoints(); }
};

void InstallComputationNotices() {
  static EndpointNotices notices;
  ComputationNoticesRole().Install(&notices);
}

// The busy rules and the conversation server ask whether a run is under way.
// No run computes a plotted grid yet.
class RunActivity : public ComputationActivity {
 public:
  bool IsRunning() override { return Compute().busy; }
};

void InstallComputationActivity() {
  static RunActivity activity;
  ComputationActivityRole().Install(&activity);
}

}  // namespace

void RegisterComputeModule() {
  ResetComputeState();
  RegisterResultVariables();
  RegisterEngineSettings();
  ResetComputationResults();
  RegisterComputeRuns();
  RegisterComputeMenuCommands();
  InstallComputationNotices();
  InstallComputationActivity();
  InstallComputeRoles();
  InstallSelectionDialogRoles();
}

}  // namespace compute
