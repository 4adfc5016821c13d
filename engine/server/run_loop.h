// The server's run loop: one loop for every method and run, driven by the
// catalogue (protocol/catalogue.h). It checks that the job's method offers
// the run and that the back end has the role the run needs (refusing by
// name otherwise), prepares the energy model, drives the role, and sends
// each step's blocks and the run's tail in the order the catalogue gives
// for the run, which is the order the workbench reads them in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/backend/backend.h"
#include "protocol/wire/job_records.h"

namespace engine {

// Sends one message (type, payload); false when the link is gone.
using BlockSender = std::function<bool(int32_t type, const std::vector<uint8_t>& payload)>;

// The results record of a step.
protocol::wire::ComputationResults ResultsOf(const Job& job, const RunStep& step);

// Runs the job on the back end and sends its results in order. Answers an
// empty text, or the reason the run failed (sent by the caller as an error
// block).
std::string RunJob(BackEnd& backEnd, const Job& job, RunReporter& reporter, const BlockSender& send);

// The status text of a quantum results block: the method, the run, its
// energy (the heat of formation where the method reports one) and the RMS
// gradient where it computes gradients.
std::string QuantumStatusText(const protocol::catalogue::MethodRow& row, const Job& job, const RunStep& step);

// The orbital block (36n + 4 bytes) of an orbital set.
std::vector<uint8_t> EncodeOrbitalBlock(const OrbitalSet& orbitals);

}  // namespace engine
