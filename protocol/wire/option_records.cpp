/*
 * Encodes and decodes the four option records through two templates shared by all of them. Each
 * record's `Fields` visitor names its members in wire order, and the templates pass every one to a
 * ByteWriter or a ByteReader, so writing and reading cannot disagree on the order. The public
 * functions only choose the record type. Compile-time checks tie the struct declarations to the
 * fixed offsets, and decoding yields a record only when the payload has exactly the right size.
 */
#include "protocol/wire/option_records.h"

#include "protocol/wire/little_endian.h"

namespace protocol::wire {
namespace {

// The struct mirrors the wire: same size, fields at their wire offsets.
static_assert(sizeof(MechanicsRunRecord) == MechanicsRunRecord::kSize);
// The anchors sit at chosen members, so inserting, removing or resizing one shifts a later anchor
// and stops the build. Swapping two neighbours of equal width can go unnoticed, as can a `Fields`
// list that differs from the declaration order.
static_assert(offsetof(MechanicsRunRecord, rmsGradient) == 24);
static_assert(offsetof(MechanicsRunRecord, randomSeed) == 64);
static_assert(offsetof(MechanicsRunRecord, boxSize) == 72);
static_assert(offsetof(MechanicsRunRecord, startingTemperature) == 120);
static_assert(offsetof(MechanicsRunRecord, fixedValue1) == 192);
static_assert(offsetof(MechanicsRunRecord, mechanicsComponentFlags) == 200);
static_assert(offsetof(MechanicsRunRecord, fixedValue2) == 208);
static_assert(offsetof(MechanicsRunRecord, fixedCount) == 224);
static_assert(offsetof(MechanicsRunRecord, dataFrequency) == 248);
static_assert(offsetof(MechanicsRunRecord, fieldStrength) == 256);
static_assert(offsetof(MechanicsRunRecord, vibrationControl1) == 288);
static_assert(offsetof(MechanicsRunRecord, computeSubmode) == 300);
// The 16 bytes of the tail from 320 complete the 336 of kSize, which leaves no room for padding at
// the end.
static_assert(offsetof(MechanicsRunRecord, reservedTail) == 320);

static_assert(sizeof(QuantumOptionRecord) == QuantumOptionRecord::kSize);
// The convergence double needs an 8-byte boundary; computeEnergy and reserved4 fill the 8 bytes
// before it. Dropping such a reserved word would leave the offset the same through hidden padding,
// yet the encoded record would come out four bytes short.
static_assert(offsetof(QuantumOptionRecord, scfConvergence) == 8);
static_assert(offsetof(QuantumOptionRecord, planeOrigin) == 56);
static_assert(offsetof(QuantumOptionRecord, uhf) == 128);
static_assert(offsetof(QuantumOptionRecord, huckelConstant) == 144);
static_assert(offsetof(QuantumOptionRecord, sigmaSigmaWeight) == 176);
static_assert(offsetof(QuantumOptionRecord, ciExcitationEnergy) == 216);
static_assert(offsetof(QuantumOptionRecord, fieldStrength) == 256);
static_assert(offsetof(QuantumOptionRecord, polarizabilityField) == 272);
static_assert(offsetof(QuantumOptionRecord, zandorParameterSet) == 288);
static_assert(offsetof(QuantumOptionRecord, smallDensityCutoff) == 328);
static_assert(offsetof(QuantumOptionRecord, magneticFieldStrength) == 368);
static_assert(offsetof(QuantumOptionRecord, extrapolateConvergence) == 380);

static_assert(sizeof(AbInitioOptionRecord) == AbInitioOptionRecord::kSize);
// Two int32, one double and six int32 come first: 8 + 8 + 24 = 40.
static_assert(offsetof(AbInitioOptionRecord, scfConvergence) == 40);
static_assert(offsetof(AbInitioOptionRecord, mp2FrozenCore) == 56);

static_assert(sizeof(ForceFieldOptionRecord) == ForceFieldOptionRecord::kSize);
// Three int32 and the 12 reserved bytes make up the 24 before this member.
static_assert(offsetof(ForceFieldOptionRecord, distanceDependentDielectric) == 24);
static_assert(offsetof(ForceFieldOptionRecord, inverseDielectricScale) == 40);
static_assert(offsetof(ForceFieldOptionRecord, cutoffType) == 80);
static_assert(offsetof(ForceFieldOptionRecord, innerCutoff) == 88);
static_assert(offsetof(ForceFieldOptionRecord, presetValue1) == 112);
static_assert(offsetof(ForceFieldOptionRecord, presetValue3) == 160);
static_assert(offsetof(ForceFieldOptionRecord, mechanicsPrintLevel) == 168);

template <class Record>
std::vector<uint8_t> EncodeRecord(const Record& r) {
  std::vector<uint8_t> out;
  // This only avoids reallocation; the length of the result is whatever `Fields` writes.
  out.reserve(Record::kSize);
  ByteWriter w(out);
  Record::Fields(r, [&w](const auto& field) { w.field(field); });
  return out;
}

template <class Record>
std::optional<Record> DecodeRecord(std::span<const uint8_t> bytes) {
  // The size is tested before any member is read, so an empty, short or long payload gives nullopt
  // and never a partly filled record.
  if (bytes.size() != Record::kSize) return std::nullopt;
  Record r;
  ByteReader in(bytes);
  Record::Fields(r, [&in](auto& field) { in.field(field); });
  // With the size already right, this guards against a `Fields` list that does not cover kSize
  // bytes: a missed int32 would leave four bytes unread, and an extra one would fail the reader.
  if (!in.atEnd()) return std::nullopt;
  return r;
}

}  // namespace

// Adding a record type takes a kSize, a `Fields` visitor and a pair of wrappers like these; the
// templates are local to this source file, so callers reach them only through the wrappers.
std::vector<uint8_t> Encode(const MechanicsRunRecord& r) { return EncodeRecord(r); }
std::vector<uint8_t> Encode(const QuantumOptionRecord& r) { return EncodeRecord(r); }
std::vector<uint8_t> Encode(const AbInitioOptionRecord& r) { return EncodeRecord(r); }
std::vector<uint8_t> Encode(const ForceFieldOptionRecord& r) { return EncodeRecord(r); }

std::optional<MechanicsRunRecord> DecodeMechanicsRunRecord(std::span<const uint8_t> bytes) {
  return DecodeRecord<MechanicsRunRecord>(bytes);
}
std::optional<QuantumOptionRecord> DecodeQuantumOptionRecord(std::span<const uint8_t> bytes) {
  return DecodeRecord<QuantumOptionRecord>(bytes);
}
std::optional<AbInitioOptionRecord> DecodeAbInitioOptionRecord(std::span<const uint8_t> bytes) {
  return DecodeRecord<AbInitioOptionRecord>(bytes);
}
std::optional<ForceFieldOptionRecord> DecodeForceFieldOptionRecord(std::span<const uint8_t> bytes) {
  return DecodeRecord<ForceFieldOptionRecord>(bytes);
}

}  // namespace protocol::wire
