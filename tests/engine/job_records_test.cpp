// The job and results records and the message header, byte for byte.
#include "protocol/wire/job_records.h"

#include <gtest/gtest.h>

#include "protocol/wire/framing.h"
#include "protocol/wire/little_endian.h"

namespace protocol::wire {
namespace {

int32_t IntAt(const std::vector<uint8_t>& b, size_t at) {
  return ByteReader(std::span<const uint8_t>(b).subspan(at)).i32();
}
double DoubleAt(const std::vector<uint8_t>& b, size_t at) {
  return ByteReader(std::span<const uint8_t>(b).subspan(at)).f64();
}

TEST(JobRecords, AtomRecordFieldsSitAtTheirOffsets) {
  EngineAtomRecord a;
  a.atomNumber = 136;
  a.atomicNumber = -1;
  a.typeIndex = 17;
  a.flags = EngineAtomRecord::kFlagI | EngineAtomRecord::kFlagSelected;
  a.fixed = 1;
  a.quantumRegion = 1;
  a.neighbourCount = 2;
  a.neighbours[0] = 3 + (1 << 16);
  a.neighbours[1] = 4 + (0xFFFF << 16);  // a bond order byte of -1
  a.charge = -0.834;
  a.position = {1.5, -2.25, 3.125};
  a.mass = 15.999;
  std::vector<uint8_t> b = Encode(a);
  ASSERT_EQ(b.size(), 120u);
  const std::pair<size_t, int32_t> ints[] = {{0, 136}, {4, -1}, {8, 17}, {12, 9}, {16, 1}, {20, 1}, {24, 0},
                                             {28, 2}, {32, 0x10003}, {36, int32_t(0xFFFF0004)}, {40, -1}, {76, -1}};
  for (auto [at, v] : ints) EXPECT_EQ(IntAt(b, at), v) << at;
  const std::pair<size_t, double> reals[] = {{80, -0.834}, {88, 1.5}, {96, -2.25}, {104, 3.125}, {112, 15.999}};
  for (auto [at, v] : reals) EXPECT_EQ(DoubleAt(b, at), v) << at;
  auto back = DecodeAtomBlock(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->front(), a);
  EXPECT_FALSE(DecodeAtomBlock(std::vector<uint8_t>(119)));
}

TEST(JobRecords, ResultsRecordFieldsSitAtTheirOffsetsAndShortOnesAreRefused) {
  ComputationResults r;
  r.totalEnergy = -12.5;
  r.electrostaticEnergy = 6.5;
  r.monteCarloAcceptance = 0.25;
  r.bindingEnergy = -1.5;
  r.mp2Energy = -7.75;
  r.randomSeed = 4242.0;
  r.dipoleMoment = 1.85;
  r.dipoleVector = {0.5, 0.25, 0.125};
  r.rmsGradient = 0.09;
  r.gradientComponents = {1, 2, 3};
  r.temperature = 300;
  r.simulationTime = 0.05;
  r.countA = 7;
  r.countB = 19;
  r.converged = 1;
  r.runFinished = 1;
  r.carried336[87] = 0x5A;
  std::vector<uint8_t> b = Encode(r);
  ASSERT_EQ(b.size(), 424u);
  const std::pair<size_t, double> reals[] = {{0, -12.5}, {48, 6.5},   {88, 0.25}, {128, -1.5}, {168, -7.75},
                                             {176, 4242}, {208, 1.85}, {216, 0.5}, {232, 0.125}, {240, 0.09},
                                             {248, 1},    {264, 3},    {272, 300}, {312, 0.05}};
  for (auto [at, v] : reals) EXPECT_EQ(DoubleAt(b, at), v) << at;
  const std::pair<size_t, int32_t> ints[] = {{320, 7}, {324, 19}, {328, 1}, {332, 1}};
  for (auto [at, v] : ints) EXPECT_EQ(IntAt(b, at), v) << at;
  EXPECT_EQ(b[423], 0x5A);
  EXPECT_EQ(DecodeComputationResults(b), r);
  for (size_t n : {size_t(0), size_t(336), size_t(423), size_t(425)})
    EXPECT_FALSE(DecodeComputationResults(std::vector<uint8_t>(n))) << n;
}

TEST(JobRecords, QuantumRecordsSitAtTheirOffsets) {
  QuantumAtomRecord q;
  q.atomNumber = 5;
  q.basisSet = 2;
  q.extraKind = 3;
  q.extraExponent = 0.0438;
  q.ghost = 1;
  std::vector<uint8_t> b = Encode(q);
  ASSERT_EQ(b.size(), 32u);
  EXPECT_EQ(IntAt(b, 0), 5);
  EXPECT_EQ(IntAt(b, 4), 2);
  EXPECT_EQ(IntAt(b, 8), 3);
  EXPECT_EQ(IntAt(b, 12), 0);
  EXPECT_EQ(DoubleAt(b, 16), 0.0438);
  EXPECT_EQ(IntAt(b, 24), 1);

  QuantumPartRecord p;
  p.lastAtom = 3;
  p.lastOrbital = 9;
  p.largestOrbitalCount = 9;
  p.largestAtomCount = 3;
  p.semiEmpiricalMethod = 11;
  p.atomNumbers = {2, 1, 3};
  b = Encode(p);
  ASSERT_EQ(b.size(), 36u + 12u);
  const int32_t expected[] = {1, 3, 1, 9, 9, 3, 0, 1, 11, 2, 1, 3};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(IntAt(b, 4 * i), expected[i]) << i;
  EXPECT_EQ(DecodeQuantumPartRecord(b), p);
  EXPECT_FALSE(DecodeQuantumPartRecord(std::vector<uint8_t>(35)));
  EXPECT_FALSE(DecodeQuantumPartRecord(std::vector<uint8_t>(38)));
}

// The header both ways: what the workbench sends, and what a receiver
// refuses before it reads a payload.
TEST(JobRecords, HeaderTravelsAndBadHeadersAreRefused) {
  MessageHeader h = WorkbenchHeader(kTypeControl, 260, -1, 1);
  auto bytes = EncodeHeader(h);
  const int32_t expected[] = {0x5A5A, 11, 260, -1, 1, -3, 0, -1};
  std::vector<uint8_t> b(bytes.begin(), bytes.end());
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(IntAt(b, 4 * i), expected[i]) << i;
  EXPECT_EQ(DecodeHeader(bytes), h);
  EXPECT_TRUE(CheckHeader(h).empty());

  struct Bad {
    int32_t magic, length;
  };
  for (Bad bad : {Bad{0x5A5B, 4}, Bad{0x5A5A, -1}, Bad{0x5A5A, 0x7FFFFFFF}, Bad{0x5A5A, kMaxPayload + 1}}) {
    MessageHeader x = h;
    x.magic = bad.magic;
    x.length = bad.length;
    EXPECT_FALSE(CheckHeader(x).empty()) << bad.magic << " " << bad.length;
  }
  // A text block is read up to its zero and never beyond its bound.
  EXPECT_EQ(MessageText(TextPayload("step 3 done")), "step 3 done");
  std::vector<uint8_t> endless(100000, 'a');
  EXPECT_EQ(MessageText(endless).size(), size_t(kMaxTextPayload));
}

}  // namespace
}  // namespace protocol::wire
