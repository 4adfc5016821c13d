// The frame of every computation run, molecular mechanics and quantum
// alike, and the one path a run takes: the options it is handed, the job
// (compute/link/job_writer.h), the link to the server of the method
// (compute/link/engine_link.h), the results read into the system and the
// result items (compute/link/results_reader.h, compute/link/result_items.h),
// whose status text goes to the status line and the log by one function
// (compute/link/run_status.h), and the finish. What a method and a run send
// and receive is the catalogue's (protocol/catalogue.h).
#pragma once

#include "compute/link/engine_link.h"
#include "compute/link/run_observer.h"
#include "compute/options/option_state.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// A whole run of the given kind on the current system with the options it
// is handed: start, job, results, finish. Errors of the link end the run
// after their message; the system keeps what the last complete results block
// gave it. A run the user cancelled returns false; a run that ended without
// its results any other way passes its error on, so the statement that asked
// for it fails. The seed the run continues with goes back to the options.
// True when the run ended without an error.
bool RunComputation(protocol::wire::CalculationType type, RunOptions& options, const RunObserver* observer = nullptr);
// The same with the options as they stand.
bool RunComputation(protocol::wire::CalculationType type, const RunObserver* observer = nullptr);

}  // namespace compute
