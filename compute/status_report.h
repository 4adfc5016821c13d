// What the computations show on the status bar, in one place. A run's
// status text (the server's own for a quantum run, sent as a status block
// before its results; the texts the workbench makes of the results of
// molecular mechanics and dynamics) reaches the status line and the log by
// ReportRunStatus alone; the method pane shows the options' method.
#pragma once

#include <string>
#include "compute/compute_namespace.h"

namespace compute {

// Shows `status` on the status line and writes `logLine` to the log when
// it is open.
void ReportRunStatus(const std::string& status, const std::string& logLine);

// The method pane of the status bar shows `method`; nothing while the
// program has no status bar.
void ShowMethodStatus(const std::string& method);

}  // namespace compute
