#include "compute/engine_runs.h"

#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/link/job_writer.h"
#include "compute/link/results_reader.h"
#include "compute/options/option_state.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/status_line.h"
#include "lexory/ids.h"

namespace compute {

using protocol::wire::CalculationType;

namespace {

// The run's name as the status line says what Cancel stopped.
int32_t CancelledRunName(CalculationType type) {
  switch (type) {
    case CalculationType::SinglePoint: return kRunNameSinglePoint;
    case CalculationType::Optimization: return kRunNameOptimization;
    case CalculationType::MolecularDynamics: return kRunNameMolecularDynamics;
    case CalculationType::Vibrations: return kRunNameVibrations;
    case CalculationType::TransitionStateEigenvector:
    case CalculationType::TransitionStateSynchronous: return kRunNameTransitionState;
    case CalculationType::LangevinDynamics: return kRunNameLangevinDynamics;
    case CalculationType::MonteCarlo: return kRunNameMonteCarlo;
  }
  return kRunNameSinglePoint;
}

}  // namespace

bool RunComputation(CalculationType type, RunOptions& options, const RunObserver* observer) {
  ComputeState& s = Compute();
  if (s.busy) return false;
  // The changes made to the structure before this run (the last run's
  // coordinates among them) are told now, before the run's results are
  // taken: told later, they would read as changes of the structure the run
  // computed, and the result lists that end with the first change (normal
  // modes, transitions, orbitals) would be thrown away as soon as they came.
  FlushChangeNotifications();
  options.run.calculationType = static_cast<int32_t>(type);
  s.computeMode = GetComputeMode() == 1 ? 1 : 0;
  s.computationCancelled = false;
  s.scanStopped = false;
  // Convergence is this run's to report: a run refused, cancelled or cut
  // short never reads as converged by the previous run's flag (a client
  // that optimises and then asks optim-converged would take the structure
  // it holds for a minimum).
  s.results.converged = 0;
  RunCancelHandler previous = nullptr;
  bool started = false;
  ErrorFrame frame;
  try {
    // The results that come back, and the records the job is built from,
    // are this run's.
    RefuseUncomputedOptions(options);
    s.computedWith = options;
    std::vector<AtomNode*> atoms = EngineAtoms(options.calculationMethod);
    PrepareJob(options, atoms);
    s.computedWith = options;
    previous = StartComputation(options, false, true, SendMethodParameters);
    started = true;
    SendJob(options, atoms, observer);
    if (s.computeMode == 0)
      ReceiveRunResults(options, type, observer);
    else
      ReleaseBatchServer();
  } catch (const NumberedError&) {
  }
  bool failed = frame.errorFlag != 0;
  // A batch run that failed placed no results to tell of.
  if (failed && s.computeMode == 1) s.suppressBatchReportSearch = true;
  if (started) FinishComputation(previous);
  if (failed) StopComputationEngine(false);
  // Cancel (the menu's or Esc) says what it stopped; the step status the run
  // showed last would otherwise stand as if the run went on.
  if (s.computationCancelled)
    ShowStructureStatus(kStatusRunCancelled, LoadResourceText(CancelledRunName(type)).c_str());
  // A run the user cancelled ends quietly. Any other end without the run's
  // results (the server gone, killed or cut short, a block refused) fails
  // the statement that asked for the run, as a server's error block does;
  // the message was shown when the error was raised.
  const bool cancelled = s.computationCancelled || s.scanStopped;
  bool absorb = failed && cancelled && IsLinkError(GetLastErrorId());
  SetErrorReporting(1);
  // The seed the run continues with is the options' from now on.
  OptionState& o = Options();
  if (o.run.randomSeed != options.run.randomSeed) {
    o.run.randomSeed = options.run.randomSeed;
    NotifyStateVariableChanged(kItemDynamicsSeed);
  }
  const bool ok = !failed && !s.computationCancelled && !s.scanStopped;
  PopErrorFrame(absorb ? 1 : 0);
  return ok;
}

bool RunComputation(CalculationType type, const RunObserver* observer) {
  RunOptions options = TakeRunOptions();
  return RunComputation(type, options, observer);
}

}  // namespace compute
