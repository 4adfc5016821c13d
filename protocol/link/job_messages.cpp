/*
 * Cuts the parts of a job into blocks of limited size and puts the server's answers together
 * again, over whichever EngineLink it is given. It keeps no state of its own, so the order of
 * calls is the caller's to keep. Most sends are paced and each block therefore waits for an end
 * marker, while the batch state goes unpaced. Receives demand exact lengths, and the decoded
 * values are then used without another check, so each length must match what its decoder takes.
 */
#include "protocol/link/job_messages.h"

#include <algorithm>
#include <span>

#include "protocol/wire/framing.h"
#include "protocol/wire/little_endian.h"

namespace protocol::link {

using namespace protocol::wire;

// A total of 10 in pieces of 4 gives 4, 4 and 2, and a total of 0 gives none. piece must be above
// 0, or the loop would not advance.
std::vector<size_t> PieceSizes(size_t total, size_t piece) {
  std::vector<size_t> out;
  for (size_t at = 0; at < total; at += piece) out.push_back(std::min(piece, total - at));
  return out;
}

LinkStatus SendRecord(EngineLink& link, const std::vector<uint8_t>& bytes, std::string* error) {
  return link.SendPaced(kTypeData, bytes, -1, 1, error);
}

LinkStatus SendInt(EngineLink& link, int32_t value, std::string* error) {
  return link.SendPaced(kTypeData, EncodeInt(value), -1, 1, error);
}

LinkStatus SendRecordWithArgument(EngineLink& link, const std::vector<uint8_t>& bytes, int32_t argument1,
                                  std::string* error) {
  return link.SendPaced(kTypeData, bytes, argument1, 1, error);
}

// The count goes first in a block of its own. An empty list sends the count 0 and nothing more,
// and a failed send ends the loop through s.
LinkStatus SendAtoms(EngineLink& link, const std::vector<EngineAtomRecord>& atoms, std::string* error) {
  LinkStatus s = SendInt(link, static_cast<int32_t>(atoms.size()), error);
  std::vector<uint8_t> block;
  for (size_t i = 0; i < atoms.size() && s == LinkStatus::Ok; ++i) {
    std::vector<uint8_t> one = Encode(atoms[i]);
    block.insert(block.end(), one.begin(), one.end());
    // Sends when a block is full or the atoms run out: with 100 to a block, 250 atoms would go as
    // 100, 100 and 50.
    if ((i + 1) % kAtomsPerBlock == 0 || i + 1 == atoms.size()) {
      s = link.SendPaced(kTypeData, block, -1, 1, error);
      block.clear();
    }
  }
  return s;
}

namespace {
// Empty input sends no block at all and returns Ok.
LinkStatus SendPieces(EngineLink& link, std::span<const uint8_t> bytes, size_t piece, std::string* error) {
  size_t at = 0;
  for (size_t n : PieceSizes(bytes.size(), piece)) {
    LinkStatus s = link.SendPaced(kTypeData, bytes.subspan(at, n), -1, 1, error);
    if (s != LinkStatus::Ok) return s;
    at += n;
  }
  return LinkStatus::Ok;
}
}  // namespace

LinkStatus SendRestraints(EngineLink& link, const std::array<int32_t, 4>& counts, const std::vector<uint8_t>& records,
                          std::string* error) {
  std::vector<uint8_t> head;
  ByteWriter w(head);
  for (int32_t c : counts) w.i32(c);
  LinkStatus s = link.SendPaced(kTypeData, head, -1, 1, error);
  if (s != LinkStatus::Ok) return s;
  // Each kind's records in pieces of their own: a piece never holds records
  // of two kinds.
  size_t at = 0;
  for (int32_t c : counts) {
    // A negative count takes no bytes, and a count beyond the records is cut to what is left,
    // which keeps subspan within range. The head block above still carries the counts as they were
    // given.
    const size_t n = std::min(records.size() - at, size_t(std::max(c, 0)) * kRestraintRecordSize);
    s = SendPieces(link, std::span(records).subspan(at, n), kPieceSize, error);
    if (s != LinkStatus::Ok) return s;
    at += n;
  }
  return LinkStatus::Ok;
}

LinkStatus SendVelocities(EngineLink& link, const std::vector<std::array<double, 3>>& velocities,
                          std::string* error) {
  std::vector<uint8_t> bytes = EncodeVectors(velocities);
  // A vector is three doubles, 24 bytes, so no vector is split between two blocks.
  return SendPieces(link, bytes, size_t(kVectorsPerBlock) * 24, error);
}

LinkStatus SendParameterFile(EngineLink& link, const std::vector<uint8_t>& bytes, std::string* error) {
  LinkStatus s = link.SendPaced(kTypeControl, EncodeInt(static_cast<int32_t>(bytes.size())), -1, 1, error);
  if (s != LinkStatus::Ok) return s;
  return SendPieces(link, bytes, kPieceSize, error);
}

LinkStatus SendBatchState(EngineLink& link, int32_t batchWord, const std::string& folder, std::string* error) {
  LinkStatus s = link.SendUnpaced(kTypeControl, EncodeInt(batchWord), -1, 1, error);
  // The folder follows only when the top byte of the word is 1: 0x01000005 sends it, 0x02000005
  // does not.
  if (s != LinkStatus::Ok || (batchWord >> 24) != 1) return s;
  std::vector<uint8_t> path(260, 0);
  // At most 259 bytes are copied into the 260, so the path always ends in a zero; a longer folder
  // is cut off.
  std::copy_n(folder.begin(), std::min<size_t>(folder.size(), 259), path.begin());
  return link.SendUnpaced(kTypeControl, path, -1, 1, error);
}

LinkStatus ReceiveInformationWord(EngineLink& link, int32_t* word, std::string* error) {
  Message m;
  LinkStatus s = link.Receive(kTypeData, 4, true, m, error);
  if (s == LinkStatus::Ok) *word = *DecodeInt(m.payload);
  return s;
}

LinkStatus ReceiveResults(EngineLink& link, ComputationResults* results, std::string* error) {
  Message m;
  LinkStatus s = link.Receive(kTypeData, ComputationResults::kSize, true, m, error);
  if (s == LinkStatus::Ok) *results = *DecodeComputationResults(m.payload);
  return s;
}

// Expects full blocks and then the remainder, the same division SendVelocities uses. A total of 0
// or less reads nothing and returns Ok. After a failure, out holds the vectors that came before
// it.
LinkStatus ReceiveVectors(EngineLink& link, int32_t total, std::vector<std::array<double, 3>>* out,
                          std::string* error) {
  out->clear();
  out->reserve(static_cast<size_t>(std::max(total, 0)));
  while (static_cast<int32_t>(out->size()) < total) {
    int32_t n = std::min<int32_t>(kVectorsPerBlock, total - static_cast<int32_t>(out->size()));
    Message m;
    LinkStatus s = link.Receive(kTypeData, n * 24, true, m, error);
    if (s != LinkStatus::Ok) return s;
    auto v = DecodeVectors(m.payload);
    out->insert(out->end(), v->begin(), v->end());
  }
  return LinkStatus::Ok;
}

LinkStatus ReceiveDoubles(EngineLink& link, int32_t type, int32_t otherType, int32_t count, std::vector<double>* out,
                          std::string* error) {
  out->clear();
  Message m;
  const int32_t length = std::max(count, 0) * 8;
  // Receive can filter on one type only. With a second type allowed it is asked for any, and the
  // check below refuses the rest; with one type, data blocks of other types are skipped instead.
  LinkStatus s = link.Receive(otherType == -1 ? type : -1, length, true, m, error);
  if (s != LinkStatus::Ok) return s;
  if (m.header.type != type && m.header.type != otherType) {
    if (error) *error = "a block of type " + std::to_string(m.header.type) + " came where per-atom values were due";
    return LinkStatus::Refused;
  }
  *out = *DecodeDoubles(m.payload);
  return LinkStatus::Ok;
}

LinkStatus ReceivePieces(EngineLink& link, size_t total, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  // The total may come from the server: room is made as the bytes arrive,
  // never ahead for more than a few pieces.
  out->reserve(std::min<size_t>(total, 64 * kPieceSize));
  while (out->size() < total) {
    // Each piece must have exactly this size, so the server has to cut the bytes at the same
    // kPieceSize steps, with only the last piece shorter.
    const size_t n = std::min<size_t>(kPieceSize, total - out->size());
    Message m;
    LinkStatus s = link.Receive(kTypeData, static_cast<int32_t>(n), true, m, error);
    if (s != LinkStatus::Ok) return s;
    out->insert(out->end(), m.payload.begin(), m.payload.end());
  }
  return LinkStatus::Ok;
}

}  // namespace protocol::link
