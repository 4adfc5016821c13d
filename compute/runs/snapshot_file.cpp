/*
 * Reads and writes the snapshot file of a run: a header, the run record, a counted block of atom
 * records, then frames of equal size. ReadHead checks the layout against the file's length and
 * fills a Head, from which ReadFrame works out where a frame lies and how its results block is
 * arranged. Writer works the other way and needs its calls in the order Create, WriteAtoms,
 * WriteFrame, Finish, because the counts and the first frame's offset are known only at the end.
 * Span tables translate between the results record and the shorter block kept in a frame.
 */
#include "compute/runs/snapshot_file.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace compute {

namespace snapshot {
namespace {

namespace wire = protocol::wire;

// Copying instead of casting the pointer lets the value sit at an unaligned address. The bytes are
// taken in the machine's own order, as PutInt writes them.
int32_t Int(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutInt(std::vector<uint8_t>* b, int32_t v) {
  uint8_t bytes[4];
  std::memcpy(bytes, &v, 4);
  b->insert(b->end(), bytes, bytes + 4);
}

// Where the results block of a frame takes its parts from in the 424-byte
// results record: frame offset, record offset, bytes.
struct Span {
  int32_t frame;
  int32_t record;
  int32_t size;
  // False for a part that is written into frames but not taken back on reading, so the caller's
  // value survives ReadFrame.
  bool restored;
};
// The frame side is gapless from 0 to 352, while the record side has holes: bytes 248 to 271 and
// those from 376 on are not carried. A new entry must keep both offsets in step, since writing and
// reading share this table.
constexpr Span kFrameSpans[] = {
    {0, 0, 248, true},     {248, 272, 8, true},   {256, 280, 8, true},   {264, 288, 8, true},
    {272, 296, 8, true},   {280, 304, 8, true},   {288, 312, 8, true},   {296, 320, 4, true},
    {300, 324, 4, true},   {304, 328, 4, true},   {308, 332, 4, true},   {312, 336, 4, true},
    {316, 340, 4, false},  {320, 344, 8, true},   {328, 352, 8, true},   {336, 360, 8, true},
    {344, 368, 8, true},
};
// Layout of the results block in version 0, used for reading alone. It has an order of its own:
// the 8 bytes of record offset 272 come first, before those of offset 0.
constexpr Span kOldFrameSpans[] = {
    {0, 272, 8, true}, {8, 0, 8, true},    {16, 280, 8, true}, {24, 288, 8, true},
    {32, 296, 8, true}, {40, 304, 8, true}, {48, 312, 8, true}, {56, 332, 4, true},
};

// The version-0 run record's fields: old offset, new offset, bytes.
constexpr std::array<int32_t, 3> kWiden[] = {
    {0, 0, 4},     {4, 8, 4},     {8, 12, 4},    {12, 16, 4},   {16, 24, 8},   {24, 32, 4},   {28, 36, 4},
    {32, 40, 4},   {36, 44, 4},   {40, 48, 8},   {48, 56, 4},   {52, 60, 4},   {56, 72, 8},   {64, 80, 8},
    {72, 88, 8},   {80, 120, 8},  {88, 128, 8},  {96, 136, 8},  {104, 144, 8}, {112, 152, 8}, {120, 160, 8},
    {128, 168, 8}, {136, 176, 8}, {144, 192, 8}, {152, 200, 4}, {160, 208, 8}, {168, 216, 8}, {176, 248, 4},
    {180, 252, 4},
};

// Returns false in all cases, so a check can record its failure and leave in one statement.
bool Fail(ReadFailure* f, int64_t offset, const std::string& what) {
  f->offset = offset;
  f->what = what;
  return false;
}

// The state is cleared first because a seek on a stream still marked as failed does nothing. The
// read position ends at the start.
int64_t FileSize(std::istream& in) {
  in.clear();
  in.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(in.tellg());
  in.seekg(0);
  return size;
}

// A short read marks the stream as failed; clearing here keeps one failed read from spoiling the
// next. On false the buffer may be partly overwritten.
bool ReadAt(std::istream& in, int64_t offset, void* into, size_t bytes) {
  in.clear();
  in.seekg(offset);
  in.read(static_cast<char*>(into), static_cast<std::streamsize>(bytes));
  return static_cast<size_t>(in.gcount()) == bytes;
}

}  // namespace

int32_t AtomRecordSize(int32_t version) { return version == 0 ? 88 : (version == 1 ? 112 : kAtomRecordSize); }

// An atom takes 48 bytes: three doubles of position, then three of velocity. Ten atoms thus put
// the results block at byte 480.
int32_t FrameSize(int32_t version, int32_t atoms) {
  return 48 * atoms + (version == 0 ? kOldFrameResultsSize : kFrameResultsSize);
}

// Expects 184 readable bytes. Fields without an old counterpart stay zero, and the gaps between
// the new offsets do too; for example old bytes 16 to 23 land at 24 to 31, leaving 20 to 23 zero.
wire::MechanicsRunRecord WidenOldRunRecord(const uint8_t* old184) {
  std::vector<uint8_t> wide(wire::MechanicsRunRecord::kSize, 0);
  for (const auto& [from, to, size] : kWiden)
    std::memcpy(wide.data() + to, old184 + from, static_cast<size_t>(size));
  return *wire::DecodeMechanicsRunRecord(wide);
}

// Fills the head while it checks, so after a false return its contents are incomplete and must not
// be used. The failure's offset points at the place in the file where the check failed.
bool ReadHead(std::istream& in, Head* head, ReadFailure* failure) {
  const int64_t size = FileSize(in);
  uint8_t bytes[kHeaderSize];
  if (!ReadAt(in, 0, bytes, kHeaderSize)) return Fail(failure, 0, "the file is shorter than its header");
  Header& h = head->header;
  h.frameCount = Int(bytes);
  h.firstFrameOffset = Int(bytes + 4);
  h.atomCount = Int(bytes + 8);
  h.stepsPerFrame = Int(bytes + 12);
  if (h.frameCount < 0) return Fail(failure, 0, "the frame count is negative");
  if (h.atomCount < 0 || h.atomCount > wire::kMaxAtoms) return Fail(failure, 8, "the atom count is out of range");
  if (h.stepsPerFrame < 0) return Fail(failure, 12, "the steps per frame are negative");

  // The version sits in the second byte of the calculation type.
  uint8_t type[4];
  if (!ReadAt(in, kRunRecordOffset, type, 4)) return Fail(failure, kRunRecordOffset, "the run record is missing");
  // Taken from the raw bytes before decoding, because the version decides how long the run record
  // is.
  head->version = type[1];
  if (head->version > kCurrentVersion) {
    failure->newerVersion = true;
    failure->version = head->version;
    return Fail(failure, kRunRecordOffset + 1, "the layout version is newer than this program reads");
  }
  const int32_t recordSize = head->version == 0 ? 184 : static_cast<int32_t>(wire::MechanicsRunRecord::kSize);
  std::vector<uint8_t> record(static_cast<size_t>(recordSize));
  if (!ReadAt(in, kRunRecordOffset, record.data(), record.size()))
    return Fail(failure, kRunRecordOffset, "the run record is cut short");
  head->run = head->version == 0 ? WidenOldRunRecord(record.data()) : *wire::DecodeMechanicsRunRecord(record);

  const int64_t countAt = kRunRecordOffset + recordSize;
  uint8_t count[4];
  if (!ReadAt(in, countAt, count, 4)) return Fail(failure, countAt, "the atom count of the records is missing");
  // The count is stored twice, and both must agree before it is used to size the atom block.
  if (Int(count) != h.atomCount) return Fail(failure, countAt, "the atom count differs from the header's");
  const int32_t atomSize = AtomRecordSize(head->version);
  const int64_t recordsAt = countAt + 4;
  const int64_t firstFrame = recordsAt + static_cast<int64_t>(atomSize) * h.atomCount;
  if (h.firstFrameOffset != firstFrame) return Fail(failure, 4, "the offset of the first frame does not follow the atoms");
  // This check also keeps the size difference in the frame calculation below from being negative.
  if (size < firstFrame) return Fail(failure, size, "the atom records are cut short");
  const int64_t frameSize = FrameSize(head->version, h.atomCount);
  const int64_t wanted = firstFrame + frameSize * h.frameCount;
  // Bytes beyond the last frame are accepted. When frames are missing, the division gives the
  // zero-based number of the first incomplete one: with frames of 1000 bytes starting at 500 and a
  // file of 2700, two are whole, and the failure names frame 2 at offset 2500.
  if (size < wanted) {
    const int64_t whole = (size - firstFrame) / frameSize;
    return Fail(failure, firstFrame + whole * frameSize,
                "frame " + std::to_string(whole) + " of " + std::to_string(h.frameCount) + " is cut short");
  }
  // Version 0 keeps 6 neighbour slots per atom, later ones 12. They follow eight leading words, so
  // they begin at byte 32 of the record.
  const int32_t neighbours = head->version == 0 ? 6 : 12;
  head->atomWords.assign(static_cast<size_t>(h.atomCount), {});
  head->neighbourWords.assign(static_cast<size_t>(h.atomCount), std::vector<int32_t>(neighbours));
  std::vector<uint8_t> atom(static_cast<size_t>(atomSize));
  for (int32_t i = 0; i < h.atomCount; ++i) {
    const int64_t at = recordsAt + static_cast<int64_t>(i) * atomSize;
    if (!ReadAt(in, at, atom.data(), atom.size())) return Fail(failure, at, "an atom record is cut short");
    for (int w = 0; w < 8; ++w) head->atomWords[i][w] = Int(atom.data() + 4 * w);
    // Word 7 holds how many neighbour slots are in use, hence offset 28 in the failure. The unused
    // slots are copied as well, so readers must stop at this count.
    const int32_t n = head->atomWords[i][7];
    if (n < 0 || n > neighbours) return Fail(failure, at + 28, "an atom record has a wrong neighbour count");
    for (int w = 0; w < neighbours; ++w) head->neighbourWords[i][w] = Int(atom.data() + 32 + 4 * w);
  }
  return true;
}

// Needs a head that ReadHead accepted. The results are both input and output: what the frame does
// not carry keeps the caller's value. A failure leaves them untouched, though the frame may
// already be partly overwritten.
bool ReadFrame(std::istream& in, const Head& head, int32_t index, Frame* frame, wire::ComputationResults* results,
               ReadFailure* failure) {
  const int32_t n = head.header.atomCount;
  const int64_t frameSize = FrameSize(head.version, n);
  const int64_t at = head.header.firstFrameOffset + frameSize * index;
  if (index < 0 || index >= head.header.frameCount) return Fail(failure, at, "there is no such frame");
  std::vector<uint8_t> bytes(static_cast<size_t>(frameSize));
  if (!ReadAt(in, at, bytes.data(), bytes.size())) return Fail(failure, at, "the frame is cut short");
  frame->positions.resize(static_cast<size_t>(n));
  frame->velocities.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(frame->positions[i].data(), bytes.data() + 48 * i, 24);
    std::memcpy(frame->velocities[i].data(), bytes.data() + 48 * i + 24, 24);
    // Infinities are refused along with NaN. The offset names the exact component: the y velocity
    // of atom 2 lies at 96 + 24 + 8 = 128 bytes into the frame.
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(frame->positions[i][k]))
        return Fail(failure, at + 48 * i + 8 * k, "a position is not a number");
      // A velocity goes on to a restarted run: one that is not a number
      // would break it there, far from the file.
      if (!std::isfinite(frame->velocities[i][k]))
        return Fail(failure, at + 48 * i + 24 + 8 * k, "a velocity is not a number");
    }
  }
  // Starting from the caller's encoded record, rather than a blank one, is what preserves the
  // parts no span restores.
  std::vector<uint8_t> record = wire::Encode(*results);
  const uint8_t* block = bytes.data() + 48 * static_cast<size_t>(n);
  auto restore = [&](const auto& spans) {
    for (const Span& s : spans)
      if (s.restored) std::memcpy(record.data() + s.record, block + s.frame, static_cast<size_t>(s.size));
  };
  if (head.version == 0)
    restore(kOldFrameSpans);
  else
    restore(kFrameSpans);
  *results = *wire::DecodeComputationResults(record);
  return true;
}

std::vector<uint8_t> EncodeFrameResults(const wire::ComputationResults& results) {
  const std::vector<uint8_t> record = wire::Encode(results);
  std::vector<uint8_t> block(kFrameResultsSize, 0);
  // The restored flag is ignored here, so the block also holds the part that ReadFrame skips.
  for (const Span& s : kFrameSpans)
    std::memcpy(block.data() + s.frame, record.data() + s.record, static_cast<size_t>(s.size));
  return block;
}

// Closes a file still open from before, without completing its header, and truncates the target.
// The run is taken by value, so stamping it does not alter the caller's record.
bool Writer::Create(const std::string& path, wire::MechanicsRunRecord run) {
  Close();
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) return false;
  // Puts the layout version into bits 8 to 15 and keeps the rest: type 7 becomes 7 + 256 times the
  // version.
  run.calculationType = (run.calculationType & ~0xFF00) | (kCurrentVersion << 8);
  run_ = run;
  frames_ = atoms_ = 0;
  firstFrameOffset_ = 0;
  ok_ = true;
  // The header stays zero until Finish. ReadHead refuses a file abandoned before that, as a first
  // frame offset of 0 cannot match the atoms.
  std::vector<uint8_t> head(kHeaderSize, 0);
  const std::vector<uint8_t> record = wire::Encode(run);
  head.insert(head.end(), record.begin(), record.end());
  out_.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  ok_ = static_cast<bool>(out_);
  return ok_;
}

// Call once, after Create and before the first frame: the bytes are appended at the current
// position, and the offset computed here assumes nothing else lies between. An empty list is valid
// and writes a count of 0.
bool Writer::WriteAtoms(const std::vector<wire::EngineAtomRecord>& atoms) {
  if (!out_.is_open()) return false;
  atoms_ = static_cast<int32_t>(atoms.size());
  std::vector<uint8_t> bytes;
  PutInt(&bytes, atoms_);
  for (const wire::EngineAtomRecord& a : atoms) {
    const std::vector<uint8_t> r = wire::Encode(a);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  firstFrameOffset_ = kRunRecordOffset + static_cast<int32_t>(wire::MechanicsRunRecord::kSize) + 4 +
                      atoms_ * kAtomRecordSize;
  ok_ = ok_ && static_cast<bool>(out_);
  return ok_;
}

// Refuses a position list whose length differs from the atoms written, since frames must have
// equal size to be found by index. Missing velocities are stored as zero and surplus ones ignored.
bool Writer::WriteFrame(const std::vector<std::array<double, 3>>& positions,
                        const std::vector<std::array<double, 3>>& velocities,
                        const wire::ComputationResults& results) {
  if (!out_.is_open() || positions.size() != static_cast<size_t>(atoms_)) return false;
  std::vector<uint8_t> bytes(48 * positions.size(), 0);
  for (size_t i = 0; i < positions.size(); ++i) {
    std::memcpy(bytes.data() + 48 * i, positions[i].data(), 24);
    if (i < velocities.size()) std::memcpy(bytes.data() + 48 * i + 24, velocities[i].data(), 24);
  }
  const std::vector<uint8_t> block = EncodeFrameResults(results);
  bytes.insert(bytes.end(), block.begin(), block.end());
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ok_ = ok_ && static_cast<bool>(out_);
  // A failed write is not counted, and ok_ then stays false, so later frames are not counted
  // either.
  if (ok_) ++frames_;
  return ok_;
}

// Goes back to fill in the header reserved by Create. The file is closed whatever the outcome, so
// a second call returns false.
bool Writer::Finish(int32_t stepsPerFrame) {
  if (!out_.is_open()) return false;
  std::vector<uint8_t> head;
  PutInt(&head, frames_);
  PutInt(&head, firstFrameOffset_);
  PutInt(&head, atoms_);
  PutInt(&head, stepsPerFrame);
  out_.seekp(0);
  out_.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // Flushing before the check brings out errors of data still held in the buffer; otherwise they
  // would surface at the close, after the result was taken.
  out_.flush();
  const bool ok = ok_ && static_cast<bool>(out_);
  out_.close();
  return ok;
}

// Does not write the header, so a file ended this way instead of by Finish cannot be read back.
void Writer::Close() {
  if (out_.is_open()) out_.close();
}

}  // namespace snapshot

}  // namespace compute
