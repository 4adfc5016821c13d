// The frame of every computation run: start the server of the method (the
// link, compute/link/engine_link.h), send the job (compute/link/job_writer.h),
// read the results into the system and the result items
// (compute/link/results_reader.h, compute/link/result_items.h), and finish.
// The server runs as its own process, reached over TCP on the loopback
// address (or through an ssh port forward for a remote host), or as a
// conversation server that stays between runs. What a method and a run send
// and receive is the catalogue's (protocol/catalogue.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compute/options/option_state.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"

void SetComputationBusy(bool busy);
bool IsComputationBusy();

// Stops the server of the current kind; the next run starts a fresh one.
void StopComputationEngine(bool wait);
// The Cancel actions of a run and of a potential scan.
void CancelComputation();
void CancelPotentialScan();

using RunCancelHandler = void (*)();

// One normal mode as a vibration run receives it: frequency (cm^-1, an
// imaginary one negative), intensity (km/mol) and the displacement of every
// atom of the job.
struct ReceivedMode {
  double frequency = 0;
  double intensity = 0;
  std::array<double, 3> intensityComponents{0, 0, 0};
  std::vector<std::array<double, 3>> displacements;
};

// What a run tells the code that started it on the way. Null members are
// not called.
struct RunObserver {
  // The job's atom records, just after they were sent.
  std::function<void(const std::vector<engine::wire::EngineAtomRecord>&)> systemSent;
  // After each block of a loop run (results, then coordinates) has been
  // taken into the system.
  std::function<void()> stepReceived;
  // The modes of a vibration run.
  std::function<void(std::vector<ReceivedMode>)> modesReceived;
};

// Whether a message number is one of the link's errors (12368-12383).
bool IsLinkError(int32_t id);

// A whole run of the given kind on the current system with the options it
// is handed: start, job, results, finish. Errors of the link end the run
// after their message; the system keeps what the last complete results block
// gave it. A run the user cancelled returns false; a run that ended without
// its results any other way passes its error on, so the statement that asked
// for it fails. The seed the run continues with goes back to the options.
// True when the run ended without an error.
bool RunMechanicsComputation(engine::wire::CalculationType type, RunOptions& options,
                             const RunObserver* observer = nullptr);
// The same with the options as they stand.
bool RunMechanicsComputation(engine::wire::CalculationType type, const RunObserver* observer = nullptr);

// Results back to their start (a new system).
void ResetComputationResults();
// Registers the result items.
void RegisterResultVariables();
