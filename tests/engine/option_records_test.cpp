#include "protocol/wire/option_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/wire/little_endian.h"

namespace protocol::wire {
namespace {

// One field of a record's wire image: where it sits and what it holds.
struct Slot {
  size_t offset;
  char type;  // 'i' int32, 'd' double
  double value;
};

double ValueAt(const std::vector<uint8_t>& bytes, const Slot& s) {
  ByteReader in(std::span<const uint8_t>(bytes).subspan(s.offset));
  return s.type == 'i' ? double(in.i32()) : in.f64();
}

void ExpectSlots(const std::vector<uint8_t>& bytes, const std::vector<Slot>& slots, const char* what) {
  for (const Slot& s : slots) {
    EXPECT_EQ(ValueAt(bytes, s), s.value) << what << " at offset " << s.offset;
  }
}

// A freshly made record goes out with its start values at their offsets and
// zeros everywhere else.
TEST(OptionRecords, DefaultsSitAtTheirOffsets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t size;
    std::vector<Slot> slots;
  };
  const Case cases[] = {
      {"run",
       Encode(MechanicsRunRecord{}),
       336,
       {{8, 'i', 2}, {16, 'i', 200}, {24, 'd', 0.1}, {44, 'i', 1}, {48, 'd', 0.1}, {64, 'i', -1111},
        {128, 'd', 300}, {152, 'd', 1}, {168, 'd', 0.001}, {176, 'd', 1}, {192, 'd', 50}, {216, 'd', 1},
        {224, 'i', 100}, {232, 'd', 0.01}, {240, 'd', 0.01}, {248, 'i', 1}, {252, 'i', 2}}},
      {"quantum",
       Encode(QuantumOptionRecord{}),
       392,
       {{0, 'i', 1}, {8, 'd', 0.01}, {16, 'i', 50}, {24, 'i', 1}, {32, 'i', 1}, {36, 'i', 1}, {44, 'i', 45},
        {48, 'i', 45}, {52, 'i', 15}, {136, 'i', 1}, {144, 'd', 1.75}, {176, 'd', 1}, {184, 'd', 1},
        {192, 'd', 1}, {204, 'i', 3}, {208, 'i', 3}, {232, 'i', 1}, {236, 'i', 1}, {264, 'i', 1},
        {280, 'i', 1}, {292, 'i', 1}, {300, 'i', 1}, {328, 'd', 0.000001}, {360, 'i', 1}}},
      {"ab initio",
       Encode(AbInitioOptionRecord{}),
       64,
       {{8, 'd', 1e-10}, {16, 'i', 3200}, {20, 'i', 1}, {40, 'd', 0.00001}}},
      {"force field",
       Encode(ForceFieldOptionRecord{}),
       176,
       {{8, 'i', 1}, {56, 'd', 78.0}, {112, 'd', 10.0}, {120, 'd', 10.0}, {160, 'd', 100.0}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.bytes.size(), c.size) << c.name;
    ExpectSlots(c.bytes, c.slots, c.name);
    // Every byte outside the listed fields is zero.
    std::vector<bool> covered(c.size, false);
    for (const Slot& s : c.slots)
      for (size_t i = 0; i < (s.type == 'i' ? 4u : 8u); ++i) covered[s.offset + i] = true;
    for (size_t i = 0; i < c.size; ++i) {
      if (!covered[i]) {
        EXPECT_EQ(c.bytes[i], 0) << c.name << " byte " << i;
      }
    }
  }
}

// Values set on named fields land at the offsets the wire fixes, little-endian,
// and come back from the bytes unchanged.
TEST(OptionRecords, SetFieldsTravelToTheirOffsetsAndBack) {
  MechanicsRunRecord run;
  run.calculationType = 0x200 | 2;
  run.boxSize = {12.5, 13.5, 14.5};
  run.mechanicsComponentFlags = 0x1234;
  run.dataFrequency = 2147483647;
  run.fieldDirection = 3;
  run.computeSubmode = 7;
  run.reservedTail[15] = 0xAB;
  std::vector<uint8_t> bytes = Encode(run);
  ExpectSlots(bytes, {{0, 'i', 0x202}, {72, 'd', 12.5}, {80, 'd', 13.5}, {88, 'd', 14.5}, {200, 'i', 0x1234},
                      {248, 'i', 2147483647}, {264, 'i', 3}, {300, 'i', 7}},
              "run");
  EXPECT_EQ(bytes[0], 0x02);  // little-endian: low byte first
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(bytes[335], 0xAB);
  EXPECT_EQ(DecodeMechanicsRunRecord(bytes), run);

  QuantumOptionRecord q;
  q.totalCharge = -2;
  q.verticalStep = {0.25, 0.5, 0.75};
  q.magneticFieldStrength = -999.5;
  q.extrapolateConvergence = 1;
  bytes = Encode(q);
  ExpectSlots(bytes, {{20, 'i', -2}, {104, 'd', 0.25}, {120, 'd', 0.75}, {368, 'd', -999.5}, {380, 'i', 1}},
              "quantum");
  EXPECT_EQ(DecodeQuantumOptionRecord(bytes), q);

  AbInitioOptionRecord a;
  a.mp2FrozenCore = 1;
  a.ghostAtoms = 1;
  bytes = Encode(a);
  ExpectSlots(bytes, {{48, 'i', 1}, {56, 'i', 1}}, "ab initio");
  EXPECT_EQ(DecodeAbInitioOptionRecord(bytes), a);

  ForceFieldOptionRecord f;
  f.cutoffType = 2;
  f.innerCutoff = 10;
  f.outerCutoff = 14;
  f.mechanicsPrintLevel = 13;
  bytes = Encode(f);
  ExpectSlots(bytes, {{80, 'i', 2}, {88, 'd', 10}, {96, 'd', 14}, {168, 'i', 13}}, "force field");
  EXPECT_EQ(DecodeForceFieldOptionRecord(bytes), f);
}

// A payload of any other length than the record's is refused whole.
TEST(OptionRecords, WrongLengthIsRefused) {
  std::vector<uint8_t> bytes = Encode(MechanicsRunRecord{});
  for (size_t n : {size_t(0), size_t(184), size_t(335), size_t(337)}) {
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + std::min(n, bytes.size()));
    b.resize(n, 0);
    EXPECT_FALSE(DecodeMechanicsRunRecord(b)) << n;
  }
  EXPECT_FALSE(DecodeQuantumOptionRecord(std::vector<uint8_t>(391)));
  EXPECT_FALSE(DecodeAbInitioOptionRecord(std::vector<uint8_t>(65)));
  EXPECT_FALSE(DecodeForceFieldOptionRecord(std::vector<uint8_t>(175)));
}

}  // namespace
}  // namespace protocol::wire
