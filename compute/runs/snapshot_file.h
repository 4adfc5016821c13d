// The snapshot file of a dynamics run: a 16-byte header, the run record
// whose calculation type carries the layout version in bits 8-15, the atom
// count and the atom records as they were sent to the engine, then one frame
// per recorded step (positions and velocities of every atom, then the step's
// results).
//
// Versions: 2 (written) and 1 keep the 336-byte run record and 400-byte
// frame results; 2 has 120-byte atom records, 1 112-byte ones. Version 0
// has a 184-byte run record (widened on reading), 88-byte atom records and
// 64-byte frame results. A newer version is refused.
//
// The reader checks every count against the bytes the file holds: a damaged
// or truncated file is refused with the byte offset where it goes wrong.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace snapshot {

inline constexpr int32_t kCurrentVersion = 2;
inline constexpr int32_t kHeaderSize = 16;
inline constexpr int32_t kRunRecordOffset = 16;
inline constexpr int32_t kAtomRecordSize = 120;
inline constexpr int32_t kFrameResultsSize = 400;
inline constexpr int32_t kOldFrameResultsSize = 64;

struct Header {
  int32_t frameCount = 0;
  int32_t firstFrameOffset = 0;
  int32_t atomCount = 0;
  int32_t stepsPerFrame = 0;
};

// What opening a file found.
struct Head {
  Header header;
  int32_t version = 0;
  protocol::wire::MechanicsRunRecord run;  // widened for version 0; the version stays in its type
  // The first eight words of every stored atom record, and the neighbour
  // words of the record (6 or 12).
  std::vector<std::array<int32_t, 8>> atomWords;
  std::vector<std::vector<int32_t>> neighbourWords;
};

// Why a file was refused: where and what.
struct ReadFailure {
  int64_t offset = 0;
  std::string what;
  bool newerVersion = false;
  int32_t version = 0;
};

int32_t AtomRecordSize(int32_t version);
int32_t FrameSize(int32_t version, int32_t atoms);

// Reads and checks the header, run record and atom records, and that the
// file holds every frame the header counts. False with the failure.
bool ReadHead(std::istream& in, Head* head, ReadFailure* failure);

// One frame: positions and velocities per atom, and the results restored
// into `results` (the fields the frame carries; the others as they were).
struct Frame {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<double, 3>> velocities;
};
bool ReadFrame(std::istream& in, const Head& head, int32_t index, Frame* frame,
               protocol::wire::ComputationResults* results, ReadFailure* failure);

// The results block of a frame (400 bytes) from a results record.
std::vector<uint8_t> EncodeFrameResults(const protocol::wire::ComputationResults& results);

// A version-0 run record (184 bytes) in the 336-byte layout.
protocol::wire::MechanicsRunRecord WidenOldRunRecord(const uint8_t* old184);

// Writing: the placeholder header, the run record (version 2 set in it), the
// atom count and records; frames; at the end the real header.
class Writer {
 public:
  // False when the file cannot be created.
  bool Create(const std::string& path, protocol::wire::MechanicsRunRecord run);
  bool WriteAtoms(const std::vector<protocol::wire::EngineAtomRecord>& atoms);
  bool WriteFrame(const std::vector<std::array<double, 3>>& positions,
                  const std::vector<std::array<double, 3>>& velocities,
                  const protocol::wire::ComputationResults& results);
  // Rewrites the header with the frames written and closes the file.
  bool Finish(int32_t stepsPerFrame);
  void Close();
  bool IsOpen() const { return out_.is_open(); }
  int32_t Frames() const { return frames_; }
  int32_t Atoms() const { return atoms_; }
  const protocol::wire::MechanicsRunRecord& Run() const { return run_; }

 private:
  std::ofstream out_;
  protocol::wire::MechanicsRunRecord run_;
  int32_t frames_ = 0;
  int32_t atoms_ = 0;
  int32_t firstFrameOffset_ = 0;
  bool ok_ = true;
};

}  // namespace snapshot

}  // namespace compute
