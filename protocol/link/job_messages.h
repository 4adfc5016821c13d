// The job messages in the pieces the link carries them, and the matching
// receives of the results: atom records in blocks of 136, restraints and
// parameter files in pieces of at most 16,384 bytes (record boundaries need
// not fall on piece boundaries), per-atom vectors in blocks of 682 atoms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/link/server_link.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"

namespace protocol::link {

// The payload sizes a long block is sent in.
std::vector<size_t> PieceSizes(size_t total, size_t piece);

// Each of these sends with argument 1 = -1 and argument 2 = 1, paced.
LinkStatus SendRecord(EngineLink& link, const std::vector<uint8_t>& bytes, std::string* error);
LinkStatus SendInt(EngineLink& link, int32_t value, std::string* error);
// A data message whose first argument is not -1 (the quantum partition
// carries its part index, the quantum atom data and transit coordinates 1).
LinkStatus SendRecordWithArgument(EngineLink& link, const std::vector<uint8_t>& bytes, int32_t argument1,
                                  std::string* error);
// The atom count, then the records in blocks of 136.
LinkStatus SendAtoms(EngineLink& link, const std::vector<wire::EngineAtomRecord>& atoms, std::string* error);
// The four counts (tether, distance, angle, torsion), then the 56-byte
// records of all kinds in that order (`records` holds them so), each kind's
// in pieces of its own.
LinkStatus SendRestraints(EngineLink& link, const std::array<int32_t, 4>& counts, const std::vector<uint8_t>& records,
                          std::string* error);
LinkStatus SendVelocities(EngineLink& link, const std::vector<std::array<double, 3>>& velocities,
                          std::string* error);
// The file's length as a control message, then its bytes in pieces.
LinkStatus SendParameterFile(EngineLink& link, const std::vector<uint8_t>& bytes, std::string* error);
// The batch word (and in batch mode the 260-byte folder), unpaced.
LinkStatus SendBatchState(EngineLink& link, int32_t batchWord, const std::string& folder, std::string* error);

// The node count of the information word a server sends after connecting.
LinkStatus ReceiveInformationWord(EngineLink& link, int32_t* word, std::string* error);
// One results record; a record of any other length is refused.
LinkStatus ReceiveResults(EngineLink& link, wire::ComputationResults* results, std::string* error);
// `total` vectors in blocks of 682.
LinkStatus ReceiveVectors(EngineLink& link, int32_t total, std::vector<std::array<double, 3>>* out,
                          std::string* error);

// One block of `count` doubles of the given type; with `otherType` not -1,
// a block of that type is taken too (per-atom charges and spins).
LinkStatus ReceiveDoubles(EngineLink& link, int32_t type, int32_t otherType, int32_t count, std::vector<double>* out,
                          std::string* error);
// `total` bytes sent in data messages of at most 16,384 bytes each (orbitals,
// coefficients, transitions).
LinkStatus ReceivePieces(EngineLink& link, size_t total, std::vector<uint8_t>* out, std::string* error);

}  // namespace protocol::link
