// The store of normal modes and electronic transitions: what a run receives
// lands under the right atoms and columns, a server's bad counts leave the
// system as it was, transitions keep only real lines, and a change of the
// structure discards both.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "command/change_delivery.h"
#include "command/state_variable_table.h"
#include "compute/bands/normal_modes.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "tests/core/test_molecules.h"

namespace {

using namespace bands;
using test_molecules::StructureTest;

template <typename Body>
int32_t RaisedBy(Body body) {
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    body();
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  return raised;
}

// A server's data messages, queued in order: int32 words and byte blocks.
class ScriptedSource : public EngineDataSource {
 public:
  void Int(int32_t v) { words_.push_back(v); }
  void Bytes(std::vector<uint8_t> b) { blocks_.push_back(std::move(b)); }
  void Doubles(const std::vector<double>& values) {
    std::vector<uint8_t> b(values.size() * 8);
    std::memcpy(b.data(), values.data(), b.size());  // the test host is little-endian like the wire
    Bytes(b);
  }
  int32_t ReceiveInt32() override {
    if (words_.empty()) RaiseError(kErrEngineReceive, "no word");
    const int32_t v = words_.front();
    words_.pop_front();
    return v;
  }
  void ReceiveBytes(std::span<uint8_t> out) override {
    if (blocks_.empty() || blocks_.front().size() != out.size()) RaiseError(kErrEngineReceive, "wrong block");
    std::memcpy(out.data(), blocks_.front().data(), out.size());
    blocks_.pop_front();
  }

 private:
  std::deque<int32_t> words_;
  std::deque<std::vector<uint8_t>> blocks_;
};

std::vector<uint8_t> Rows(const std::vector<NormalMode>& modes) {
  std::vector<uint8_t> out(modes.size() * kModeRowBytes);
  for (size_t i = 0; i < modes.size(); ++i)
    EncodeModeRow(modes[i], std::span<uint8_t, kModeRowBytes>(out.data() + i * kModeRowBytes, kModeRowBytes));
  return out;
}

NormalMode Mode(double frequency, int32_t column, double intensity) {
  NormalMode m;
  m.frequency = frequency;
  m.column = column;
  m.intensity = intensity;
  m.symmetryNumber = 1;
  m.symmetryLabel = {'A', '1', ' ', ' '};
  return m;
}

class NormalModeStoreTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    AllocateStateVariableTable();
    atoms_ = Atoms(Molecule(), 2);
  }
  void TearDown() override {
    FreeElectronicTransitions();  // the block is not in the object heap
    ResetNormalModeStore();
    ResetStateVariableTable();
    StructureTest::TearDown();
  }
  std::vector<AtomNode*> atoms_;
};

TEST_F(NormalModeStoreTest, ReceivedVectorsGoToTheColumnOfTheirModeUnderEachAtom) {
  ScriptedSource server;
  // Two modes whose rows name swapped columns, vectors sent in two pieces of one mode each.
  server.Int(2);
  server.Bytes(Rows({Mode(1600, 1, 50), Mode(3700, 0, 10)}));
  server.Int(1);
  server.Doubles({1, 2, 3, 4, 5, 6});  // mode 0: atom 0, atom 1
  server.Int(1);
  server.Doubles({7, 8, 9, 10, 11, 12});  // mode 1
  ReceiveVibrationalModes(server, 2, -1);

  ASSERT_EQ(ModeCount(), 2);
  EXPECT_DOUBLE_EQ(ModeAt(0).frequency, 1600);
  EXPECT_DOUBLE_EQ(ModeAt(1).intensity, 10);
  EXPECT_EQ(ModeAt(0).symmetryLabel[0], 'A');
  std::array<double, 3> d{};
  ASSERT_TRUE(ModeDisplacement(atoms_[1], 0, &d));
  EXPECT_EQ(d, (std::array<double, 3>{4, 5, 6}));
  ASSERT_TRUE(ModeDisplacement(atoms_[0], 1, &d));
  EXPECT_EQ(d, (std::array<double, 3>{7, 8, 9}));
  // The stored slot is the row's column.
  const auto* set = GetFirstAtomVectors(atoms_[0]);
  ASSERT_NE(set, nullptr);
  EXPECT_DOUBLE_EQ(const_cast<AtomVectorSetNode*>(set)->Vectors()[1][0], 1.0);
  EXPECT_EQ(SelectedModeColumn(), 1);

  SetSelectedSpectrumLine(kVibrationalLines, 1);
  EXPECT_EQ(GetSelectedSpectrumLine(kVibrationalLines), 1);
  EXPECT_NE(GetChangeMask() & kChangeSelectedMode, 0u);
  SetSelectedSpectrumLine(kVibrationalLines, 2);  // out of range: ignored
  EXPECT_EQ(GetSelectedSpectrumLine(kVibrationalLines), 1);
}

TEST_F(NormalModeStoreTest, ASelectionLimitsTheAnalysedAtoms) {
  atoms_[1]->flags |= kAtomSelected;
  PutNormalModes({Mode(500, 0, 1)}, {{1, 1, 1}}, AnalysedAtoms(), ModeOrigin::Vibrations);
  std::array<double, 3> d{};
  EXPECT_FALSE(ModeDisplacement(atoms_[0], 0, &d));
  EXPECT_TRUE(ModeDisplacement(atoms_[1], 0, &d));
}

TEST_F(NormalModeStoreTest, WhatTheServerSendsOutOfShapeLeavesTheOldModes) {
  PutNormalModes({Mode(900, 0, 1)}, {{0, 0, 1}, {0, 0, 2}}, atoms_, ModeOrigin::Vibrations);
  struct Case {
    const char* what;
    void (*script)(ScriptedSource&);
  };
  const Case cases[] = {
      {"negative mode count", [](ScriptedSource& s) { s.Int(-4); }},
      {"mode count beyond the largest", [](ScriptedSource& s) { s.Int(GetMaxModeCount() + 1); }},
      {"a piece of more modes than sent",
       [](ScriptedSource& s) {
         s.Int(1);
         s.Bytes(Rows({Mode(100, 0, 1)}));
         s.Int(2);
       }},
      {"pieces that stop short",
       [](ScriptedSource& s) {
         s.Int(1);
         s.Bytes(Rows({Mode(100, 0, 1)}));
         s.Int(0);
         s.Int(0);
       }},
      {"a column outside the modes",
       [](ScriptedSource& s) {
         s.Int(1);
         s.Bytes(Rows({Mode(100, 5, 1)}));
         s.Int(1);
         s.Doubles({1, 2, 3, 4, 5, 6});
         s.Int(0);
       }},
  };
  for (const Case& c : cases) {
    ScriptedSource server;
    c.script(server);
    EXPECT_EQ(RaisedBy([&] { ReceiveVibrationalModes(server, 2, -1); }), kErrEngineReceive) << c.what;
    ASSERT_EQ(ModeCount(), 1) << c.what;
    EXPECT_DOUBLE_EQ(ModeAt(0).frequency, 900) << c.what;
    std::array<double, 3> d{};
    ASSERT_TRUE(ModeDisplacement(atoms_[1], 0, &d)) << c.what;
    EXPECT_DOUBLE_EQ(d[2], 2) << c.what;
    EXPECT_EQ(GetNodeCount(kAtomVectorSetNodeType), 2) << c.what;
  }
}

TEST_F(NormalModeStoreTest, TransitionsKeepRealLinesWithTheirMultiplicity) {
  std::vector<ElectronicTransition> sent(3);
  sent[0].position = 250;
  sent[0].multiplicity = 1;  // S = 1: a triplet
  sent[1].position = 0;      // not a line
  sent[2].position = 180;
  sent[2].multiplicity = 0;
  sent[2].oscillatorStrength = 0.4;
  sent[2].transitionDipole = {1, 2, 3};
  ScriptedSource server;
  server.Int(3);
  std::vector<uint8_t> bytes(3 * kTransitionRowBytes);
  for (size_t i = 0; i < 3; ++i)
    EncodeTransitionRow(sent[i], std::span<uint8_t, kTransitionRowBytes>(bytes.data() + i * kTransitionRowBytes,
                                                                          kTransitionRowBytes));
  server.Bytes(bytes);
  ReceiveElectronicTransitions(server, -1);
  ASSERT_EQ(TransitionCount(), 2);
  EXPECT_DOUBLE_EQ(TransitionAt(0).multiplicity, 3);
  EXPECT_DOUBLE_EQ(TransitionAt(1).position, 180);
  EXPECT_DOUBLE_EQ(TransitionAt(1).multiplicity, 1);
  EXPECT_EQ(TransitionAt(1).transitionDipole, (std::array<double, 3>{1, 2, 3}));
}

bool g_animating = false;

TEST_F(NormalModeStoreTest, AStructureChangeDiscardsModesAndTransitionsOnce) {
  struct Case {
    int32_t item;
    bool animating;
    bool discarded;
  };
  const Case cases[] = {
      {kItemCoordinates, false, true},  {kItemAtomCount, false, true},       {kItemAtomicNumber, false, true},
      {kItemSemiEmpiricalMethod, false, true}, {kItemCoordinates, true, false}, {kItemTotalEnergy, false, false},
  };
  SetModeAnimationQuery([] { return g_animating; });
  for (const Case& c : cases) {
    PutNormalModes({Mode(900, 0, 1)}, {{0, 0, 1}, {0, 0, 2}}, atoms_, ModeOrigin::Vibrations);
    PutElectronicTransitions({ElectronicTransition{.position = 300}});
    g_animating = c.animating;
    NotifyStateVariableChanged(c.item);
    EXPECT_EQ(ModeCount() == 0, c.discarded) << c.item;
    EXPECT_EQ(TransitionCount() == 0, c.discarded) << c.item;
    EXPECT_EQ(GetNodeCount(kAtomVectorSetNodeType) == 0, c.discarded) << c.item;
  }
  g_animating = false;
  // Discarded data is not discarded again: new modes survive nothing but a new change.
  FreeVibrationalData();
  FreeElectronicTransitions();
  PutEmptyModes(3, ModeOrigin::TransitionStateSearch);  // a search's modes are not tied to the structure
  NotifyStateVariableChanged(kItemCoordinates);
  EXPECT_EQ(ModeCount(), 3);
  SetModeAnimationQuery(nullptr);
}

}  // namespace
