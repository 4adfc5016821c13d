// The job messages in the pieces the link carries them, and the matching
// receives of the results: atom records in blocks of 136, restraints and
// parameter files in pieces of at most 16,384 bytes (record boundaries need
// not fall on piece boundaries), per-atom vectors in blocks of 682 atoms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/link/server_link.h"
#include "engine/wire/job_records.h"
#include "engine/wire/option_records.h"

namespace engine::link {

// The payload sizes a long block is sent in.
std::vector<size_t> PieceSizes(size_t total, size_t piece);

// Each of these sends with argument 1 = -1 and argument 2 = 1, paced.
LinkStatus SendRecord(EngineLink& link, const std::vector<uint8_t>& bytes, std::string* error);
LinkStatus SendInt(EngineLink& link, int32_t value, std::string* error);
// The atom count, then the records in blocks of 136.
LinkStatus SendAtoms(EngineLink& link, const std::vector<wire::EngineAtomRecord>& atoms, std::string* error);
// The four counts (tether, distance, angle, torsion), then the 56-byte
// records of all kinds in that order, in pieces.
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

}  // namespace engine::link
