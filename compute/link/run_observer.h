// What a run hands back on its way to the code that started it: the job's
// atom records once sent, each step of a loop run once taken, and the
// normal modes of a vibration run. The job writer and the results reader
// call it; the run frame (compute/engine_runs.h) passes it through.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "protocol/wire/job_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// One normal mode as a vibration run receives it: frequency (cm^-1, an
// imaginary one negative), intensity (km/mol) and the displacement of every
// atom of the job.
struct ReceivedMode {
  double frequency = 0;
  double intensity = 0;
  std::array<double, 3> intensityComponents{0, 0, 0};
  std::vector<std::array<double, 3>> displacements;
};

// Null members are not called.
struct RunObserver {
  // The job's atom records, just after they were sent.
  std::function<void(const std::vector<protocol::wire::EngineAtomRecord>&)> systemSent;
  // After each block of a loop run (results, then coordinates) has been
  // taken into the system.
  std::function<void()> stepReceived;
  // The modes of a vibration run.
  std::function<void(std::vector<ReceivedMode>)> modesReceived;
};

}  // namespace compute
