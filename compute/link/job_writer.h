// The job of a run as the workbench writes it to its computation server:
// the method's parameters once per connection (the compiled parameter file,
// the semi-empirical parameter files of the catalogue's row, or the basis
// sets), then per run the batch state, the option records, the system, the
// restraints switched on and, for quantum methods, the partition of the atoms, their basis data and the
// transit end points, in the order the server's job assembler reads them.
#pragma once

#include <vector>

#include "compute/link/run_observer.h"
#include "compute/options/option_state.h"
#include "core/node_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// The method's parameters, after every new connection (the link calls it,
// StartComputation). What the server of the current link was sent is
// remembered in the computation state (`Compute().jobWriter`) and forgotten
// with it.
void SendMethodParameters(const RunOptions& options);

// What is checked before a run starts a server, so that bad input ends the
// run with its own message: atoms of molecular mechanics that lie on top of
// each other; the parameter files or basis sets of a quantum method (a
// server that stays between runs starts again when they changed). The
// orbitals of the previous run are dropped.
void PrepareJob(RunOptions& options, const std::vector<AtomNode*>& atoms);

// The run's job; the records go as the run is handed them, with the words
// filled in at send time.
void SendJob(RunOptions& options, const std::vector<AtomNode*>& atoms, const RunObserver* observer);

// The spins of the orbitals the server sends back: two when the options the
// job sends ask for unrestricted orbitals.
int32_t SentSpins(const RunOptions& options);

}  // namespace compute
