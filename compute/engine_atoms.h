// The atoms of a job, in the order the computation server numbers them.
// Sending and receiving go through this one list, under every method, so the
// per-atom arrays that come back stay aligned with the atoms that were sent:
// every atom of the workspace in walk order except hidden united-atom
// hydrogens, which are part of their carbon.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "protocol/wire/job_records.h"
#include "compute/compute_namespace.h"

namespace compute {

std::vector<AtomNode*> EngineAtoms(int32_t method = 0);

// The atom records of the list: numbers from 0, neighbours among the listed
// atoms joined by a bond whose order byte is not 0; under molecular mechanics
// (method 0) each neighbour word carries the bond order byte in its high 16 bits.
std::vector<protocol::wire::EngineAtomRecord> BuildEngineAtomRecords(const std::vector<AtomNode*>& atoms,
                                                                     int32_t method);

}  // namespace compute
