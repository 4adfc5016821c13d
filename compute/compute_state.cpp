#include "compute/compute_state.h"

namespace compute {

ComputeState& Compute() {
  static ComputeState state;
  return state;
}

void ResetComputeState() {
  ComputeState& s = Compute();
  if (s.link) s.link->Kill();
  // The job writer's memory of what the server was sent goes with the rest.
  s = ComputeState{};
}

}  // namespace compute
