// The blocks a quantum run sends back, in the order the workbench reads them:
// a single point sends its results, the charges, the spin populations and
// spin couplings, the gradients, the orbitals, the electronic transitions
// when configuration interaction was asked for, and the orbital
// coefficients; an optimisation sends results, coordinates, charges, spins
// and gradients after each reported cycle, and the orbitals and coefficients
// after the last. The server's run code calls it for calculation methods 1
// to 3.
#pragma once

#include <string>

#include "engine/backend/backend.h"
#include "engine/server/run_streams.h"

namespace engine::abinitio {

// The orbital block (36n + 4 bytes) of an orbital set.
std::vector<uint8_t> EncodeOrbitalBlock(const OrbitalSet& orbitals);
// Sends bytes as type-10 messages of at most 16,384 bytes.
bool SendPieces(const std::vector<uint8_t>& bytes, const BlockSender& send);

// Prepares the back end and runs a quantum job; answers an empty text or the
// reason the run failed.
std::string RunQuantumJob(BackEnd& backEnd, const Job& job, RunReporter& reporter, const BlockSender& send);

}  // namespace engine::abinitio
