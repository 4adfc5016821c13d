/*
 * Turns job and result records, and plain arrays of numbers, into payload bytes and back. The
 * fixed-size records share one path: their own `Fields` visitor hands each member in turn to a
 * ByteWriter or ByteReader, so a single member list drives both directions. The part record has a
 * variable tail and is written and read by hand. Decoders derive element counts from the payload
 * length, since no count is sent, and answer nullopt when the length does not fit.
 */
#include "protocol/wire/job_records.h"

#include "protocol/wire/little_endian.h"

namespace protocol::wire {
namespace {

// These checks pin the struct's layout, not the bytes sent: the wire order comes from `Fields`, so
// a moved or added member must be changed there too. Here eight int32 take 32 bytes and twelve
// neighbour words 48 more, which puts the charge at 80.
static_assert(sizeof(EngineAtomRecord) == EngineAtomRecord::kSize);
static_assert(offsetof(EngineAtomRecord, neighbourCount) == 28);
static_assert(offsetof(EngineAtomRecord, neighbours) == 32);
static_assert(offsetof(EngineAtomRecord, charge) == 80);
static_assert(offsetof(EngineAtomRecord, position) == 88);
static_assert(offsetof(EngineAtomRecord, mass) == 112);
static_assert(sizeof(QuantumAtomRecord) == QuantumAtomRecord::kSize);
static_assert(offsetof(QuantumAtomRecord, extraExponent) == 16);
static_assert(offsetof(QuantumAtomRecord, ghost) == 24);
// Seven doubles and four carried ones come before the acceptance, 11 x 8 = 88. At the other end
// four int32 run from 320 to 336, and 88 carried bytes complete the 424.
static_assert(sizeof(ComputationResults) == ComputationResults::kSize);
static_assert(offsetof(ComputationResults, monteCarloAcceptance) == 88);
static_assert(offsetof(ComputationResults, bindingEnergy) == 128);
static_assert(offsetof(ComputationResults, randomSeed) == 176);
static_assert(offsetof(ComputationResults, dipoleMoment) == 208);
static_assert(offsetof(ComputationResults, rmsGradient) == 240);
static_assert(offsetof(ComputationResults, temperature) == 272);
static_assert(offsetof(ComputationResults, simulationTime) == 312);
static_assert(offsetof(ComputationResults, countA) == 320);
static_assert(offsetof(ComputationResults, runFinished) == 332);
static_assert(offsetof(ComputationResults, carried336) == 336);

template <class Record>
void Put(ByteWriter& w, const Record& r) {
  // The generic lambda lets overload resolution pick the `field` writer from each member's type,
  // so a new member type needs overloads in both ByteWriter and ByteReader.
  Record::Fields(r, [&w](const auto& field) { w.field(field); });
}

template <class Record>
std::vector<uint8_t> EncodeOne(const Record& r) {
  std::vector<uint8_t> out;
  out.reserve(Record::kSize);
  ByteWriter w(out);
  Put(w, r);
  return out;
}

template <class Record>
std::optional<std::vector<Record>> DecodeMany(std::span<const uint8_t> bytes) {
  // An empty payload passes and gives an empty vector, not a failure. For 120-byte atom records,
  // 240 bytes give two and 241 are refused.
  if (bytes.size() % Record::kSize != 0) return std::nullopt;
  std::vector<Record> out(bytes.size() / Record::kSize);
  ByteReader in(bytes);
  for (Record& r : out) Record::Fields(r, [&in](auto& field) { in.field(field); });
  // The length is already a multiple of kSize, so this fails only when `Fields` visits more or
  // fewer bytes than kSize, such as after a member was left out of it.
  if (!in.atEnd()) return std::nullopt;
  return out;
}

}  // namespace

std::vector<uint8_t> Encode(const EngineAtomRecord& r) { return EncodeOne(r); }
std::vector<uint8_t> Encode(const QuantumAtomRecord& r) { return EncodeOne(r); }
std::vector<uint8_t> Encode(const ComputationResults& r) { return EncodeOne(r); }

std::vector<uint8_t> Encode(const QuantumPartRecord& r) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  // These nine words must stay in the order DecodeQuantumPartRecord reads them and fill exactly
  // kHeadSize, 36 bytes; the atom numbers follow with no count before them.
  for (int32_t v : {r.firstAtom, r.lastAtom, r.firstOrbital, r.lastOrbital, r.largestOrbitalCount,
                    r.largestAtomCount, r.reserved24, r.one, r.semiEmpiricalMethod})
    w.i32(v);
  for (int32_t n : r.atomNumbers) w.i32(n);
  return out;
}

std::optional<std::vector<EngineAtomRecord>> DecodeAtomBlock(std::span<const uint8_t> bytes) {
  return DecodeMany<EngineAtomRecord>(bytes);
}

std::optional<std::vector<QuantumAtomRecord>> DecodeQuantumAtoms(std::span<const uint8_t> bytes) {
  return DecodeMany<QuantumAtomRecord>(bytes);
}

std::optional<ComputationResults> DecodeComputationResults(std::span<const uint8_t> bytes) {
  // DecodeMany alone would also take zero bytes or several records' worth, so the exact size is
  // required first.
  if (bytes.size() != ComputationResults::kSize) return std::nullopt;
  auto many = DecodeMany<ComputationResults>(bytes);
  if (!many || many->size() != 1) return std::nullopt;
  return many->front();
}

std::optional<QuantumPartRecord> DecodeQuantumPartRecord(std::span<const uint8_t> bytes) {
  // The size is compared with the head before the subtraction, which is unsigned and would wrap
  // for a shorter payload. A 44-byte payload leaves 8 bytes after the head, hence two atom
  // numbers; 36 bytes give none.
  if (bytes.size() < QuantumPartRecord::kHeadSize || (bytes.size() - QuantumPartRecord::kHeadSize) % 4 != 0)
    return std::nullopt;
  ByteReader in(bytes);
  QuantumPartRecord r;
  r.firstAtom = in.i32();
  r.lastAtom = in.i32();
  r.firstOrbital = in.i32();
  r.lastOrbital = in.i32();
  r.largestOrbitalCount = in.i32();
  r.largestAtomCount = in.i32();
  r.reserved24 = in.i32();
  r.one = in.i32();
  r.semiEmpiricalMethod = in.i32();
  r.atomNumbers.resize((bytes.size() - QuantumPartRecord::kHeadSize) / 4);
  for (int32_t& n : r.atomNumbers) n = in.i32();
  if (!in.atEnd()) return std::nullopt;
  return r;
}

std::vector<uint8_t> EncodeVectors(std::span<const std::array<double, 3>> vectors) {
  std::vector<uint8_t> out;
  out.reserve(vectors.size() * 24);
  ByteWriter w(out);
  for (const auto& v : vectors) w.field(v);
  return out;
}

std::optional<std::vector<std::array<double, 3>>> DecodeVectors(std::span<const uint8_t> bytes) {
  // Each vector is three 8-byte doubles. Once the length divides by 24, the loop consumes
  // precisely the whole buffer, so no check of the reader is needed afterwards.
  if (bytes.size() % 24 != 0) return std::nullopt;
  std::vector<std::array<double, 3>> out(bytes.size() / 24);
  ByteReader in(bytes);
  for (auto& v : out) in.field(v);
  return out;
}

std::vector<uint8_t> EncodeDoubles(std::span<const double> values) {
  std::vector<uint8_t> out;
  out.reserve(values.size() * 8);
  ByteWriter w(out);
  for (double v : values) w.f64(v);
  return out;
}

std::optional<std::vector<double>> DecodeDoubles(std::span<const uint8_t> bytes) {
  if (bytes.size() % 8 != 0) return std::nullopt;
  std::vector<double> out(bytes.size() / 8);
  ByteReader in(bytes);
  for (double& v : out) v = in.f64();
  return out;
}

std::vector<uint8_t> EncodeInt(int32_t value) {
  std::vector<uint8_t> out;
  // The temporary writer appends to `out` through a reference, so the bytes remain after it is
  // gone.
  ByteWriter(out).i32(value);
  return out;
}

std::optional<int32_t> DecodeInt(std::span<const uint8_t> bytes) {
  if (bytes.size() != 4) return std::nullopt;
  return ByteReader(bytes).i32();
}

}  // namespace protocol::wire
