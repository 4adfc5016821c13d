// What the results of a run change beyond the atoms: the results record, the
// result items it announces, the seed the run continues with, and the
// status and log texts the workbench writes for molecular mechanics and
// dynamics (a quantum run's status text is the server's own, sent as a
// status block before its results).
#pragma once

#include "compute/options/option_state.h"
#include "protocol/wire/job_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// A results record of a single point, an optimisation step, a
// transition-state step or the energy before a vibration's modes.
void TakeSinglePointResults(RunOptions& options, const protocol::wire::ComputationResults& results);
// A results record of a dynamics or Monte Carlo step.
void TakeDynamicsResults(RunOptions& options, const protocol::wire::ComputationResults& results);

// Results back to their start (a new system).
void ResetComputationResults();
// Registers the result items.
void RegisterResultVariables();

}  // namespace compute
