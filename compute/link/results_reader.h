// The results of a run as the workbench reads them: the blocks of each step
// and of the run's tail in the catalogue's order for the run's method and
// kind (protocol/catalogue.h), each taken into the system and the result
// items as it arrives. A block whose values are not numbers ends the run
// before anything of its step reaches the system; a loop run stops at the
// results record that says it has finished.
#pragma once

#include "compute/link/run_observer.h"
#include "compute/options/option_state.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

void ReceiveRunResults(RunOptions& options, protocol::wire::CalculationType type, const RunObserver* observer);

}  // namespace compute
