#include "compute/compute_state.h"

#include "compute/link/job_writer.h"

ComputeState& Compute() {
  static ComputeState state;
  return state;
}

void ResetComputeState() {
  ComputeState& s = Compute();
  if (s.link) s.link->Kill();
  s = ComputeState{};
  ResetJobWriterState();
}
