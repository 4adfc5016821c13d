// The frame of every computation run: which server computes, starting it and
// linking to it, the busy state and the Cancel action during a run, sending
// the job, taking the results into the system and the result items, and
// stopping the server at the end. The server runs as its own process,
// reached over TCP on the loopback address (or through an ssh port forward
// for a remote host).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/wire/job_records.h"
#include "engine/wire/option_records.h"

// Chooses the server program for the current method; true when the name
// differs from the previous one.
bool SelectEngineServerName();
const std::string& EngineServerName();

void SetComputationBusy(bool busy);
bool IsComputationBusy();

// Stops the server of the current kind; the next run starts a fresh one.
void StopComputationEngine(bool wait);
// The Cancel actions of a run and of a potential scan.
void CancelComputation();
void CancelPotentialScan();

using RunCancelHandler = void (*)();
// Prepares a run: the server chosen, started when needed, linked; the busy
// state set and the Cancel action installed. Answers the Cancel action it
// replaced, for FinishComputation.
RunCancelHandler StartComputation(bool forceRestart, bool restartIfChanged);
void FinishComputation(RunCancelHandler previous);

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

// A whole run of the given kind on the current system: start, job, results,
// finish. Errors of the link end the run after their message; the system
// keeps what the last complete results block gave it. True when the run
// ended without an error (a cancelled run is not one).
bool RunMechanicsComputation(engine::wire::CalculationType type, const RunObserver* observer = nullptr);

// Results back to their start (a new system).
void ResetComputationResults();
// Registers the result items.
void RegisterResultVariables();
