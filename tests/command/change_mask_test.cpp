// The change mask: bits gathered from edits become one announcement per state
// variable, in a fixed order, at the next flush.
#include "command/core_role_owners.h"
#include "core/change_mask.h"
#include "core/computation_notices.h"
#include "core/structure_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/node_records.h"
#include "core/object_heap.h"
#include "tests/command/command_table_fixture.h"
#include "lexory/ids.h"

namespace {

std::vector<int32_t>& MaskAnnouncements() {
  static std::vector<int32_t> announced;
  return announced;
}

void RecordMaskAnnouncement(int32_t item) { MaskAnnouncements().push_back(item); }

// The document and the computations as the mask reaches them.
struct MaskListeners : StructureDocument, ComputationNotices {
  int marks = 0;
  int positionChanges = 0;
  void MarkStructureChanged() override { ++marks; }
  void PositionsChanged() override { ++positionChanges; }
};
MaskListeners g_listeners;
int& g_marks = g_listeners.marks;
int& g_positionHooks = g_listeners.positionChanges;

class ChangeMaskTest : public cmdtable_test::CommandTableTest {
 protected:
  void SetUp() override {
    CommandTableTest::SetUp();
    InstallItemChangeDelivery();
    ResetChangeMask();
    ResetNodeRecords();
    MaskAnnouncements().clear();
    g_listeners = MaskListeners{};
    StructureDocumentRole().Install(&g_listeners);
    ComputationNoticesRole().Install(&g_listeners);
    for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item) AddChangeCallback(item, RecordMaskAnnouncement);
  }

  void TearDown() override {
    StructureDocumentRole().Install(nullptr);
    ComputationNoticesRole().Install(nullptr);
    ResetChangeMask();
    ResetNodeRecords();
    ResetObjectHeapState();
    CommandTableTest::TearDown();
  }

  std::vector<int32_t> Flush(uint32_t bits) {
    MaskAnnouncements().clear();
    AddChangeFlags(bits, 0);
    FlushChangeNotifications();
    return MaskAnnouncements();
  }
};

TEST_F(ChangeMaskTest, EachBitAnnouncesItsVariablesOnceInOrder) {
  struct Case {
    const char* what;
    uint32_t bits;
    std::vector<int32_t> items;
  } cases[] = {
      {"atom count", kChangeAtomCount, {kItemAtomCount, kItemAtomLabel}},
      {"names", kChangeAtomNames, {kItemAtomName, kItemAtomLabel}},
      {"positions",
       kChangePositions,
       {kItemCoordinates, kItemResidueCenter, kItemNamedSelectionValue, kItemSelectionValue, kItemGradient}},
      {"bonds", kChangeBonds, {kItemNeighbors, kItemIsRingAtom}},
      // atom-mass is named by two bits but announced once, at the first.
      {"elements and masses",
       kChangeElements | kChangeMasses,
       {kItemAtomicNumber, kItemAtomicSymbol, kItemAtomMass, kItemAtomLabel}},
      {"masses", kChangeMasses, {kItemAtomMass, kItemAtomLabel}},
      // The label follows the first of the label bits.
      {"charges and types",
       kChangeCharges | kChangeAtomTypes,
       {kItemAtomType, kItemAtomLabel, kItemAtomCharge, kItemResidueAtomCharge}},
      {"counts",
       kChangeMoleculeCount | kChangeResidueCount | kChangeAtomCount,
       {kItemAtomCount, kItemAtomLabel, kItemResidueCount, kItemMoleculeCount}},
      {"modes and transitions",
       kChangeSelectedTransition | kChangeSelectedMode,
       {kItemVibrationSelectedMode, kItemSpectrumSelectedTransition}},
      {"coordination, chirality, velocities",
       kChangeVelocities | kChangeChirality | kChangeCoordination,
       {kItemCoordination, kItemChirality, kItemVelocity}},
      {"bits without variables", kChangeBasisSets | kChangeParameterA | kChangeParameterB | 0x10000000u, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Flush(c.bits), c.items) << c.what;
    EXPECT_EQ(GetChangeMask(), 0u) << c.what;
  }
  // Every bit at once: the whole order.
  const std::vector<int32_t> all = {kItemAtomCount,
                                    kItemAtomLabel,
                                    kItemResidueCount,
                                    kItemMoleculeCount,
                                    kItemVibrationSelectedMode,
                                    kItemSpectrumSelectedTransition,
                                    kItemCoordination,
                                    kItemChirality,
                                    kItemCoordinates,
                                    kItemResidueCenter,
                                    kItemNamedSelectionValue,
                                    kItemSelectionValue,
                                    kItemGradient,
                                    kItemNeighbors,
                                    kItemIsRingAtom,
                                    kItemVelocity,
                                    kItemAtomicNumber,
                                    kItemAtomicSymbol,
                                    kItemAtomMass,
                                    kItemAtomName,
                                    kItemAtomType,
                                    kItemAtomCharge,
                                    kItemResidueAtomCharge};
  EXPECT_EQ(Flush(0xFFFFFFFFu), all);
}

TEST_F(ChangeMaskTest, BitsGatherUntilTheFlush) {
  AddChangeFlags(kChangePositions, 0);
  AddChangeFlags(kChangePositions, 0);
  AddChangeFlags(kChangeAtomNames, 1);
  EXPECT_EQ(GetChangeMask(), kChangePositions | kChangeAtomNames);
  EXPECT_EQ(g_marks, 1);
  EXPECT_TRUE(MaskAnnouncements().empty());
  FlushChangeNotifications();
  EXPECT_EQ(std::count(MaskAnnouncements().begin(), MaskAnnouncements().end(), kItemCoordinates), 1);
  EXPECT_EQ(g_positionHooks, 1);
  // Nothing pending: nothing announced.
  MaskAnnouncements().clear();
  FlushChangeNotifications();
  EXPECT_TRUE(MaskAnnouncements().empty());
}

TEST_F(ChangeMaskTest, TheObjectTreeFeedsTheMask) {
  AddTreeChangeFlags(kChangeBonds, 1);
  EXPECT_EQ(GetChangeMask(), kChangeBonds);
  EXPECT_EQ(g_marks, 1);
  WorkspaceNode* workspace = NewWorkspace();
  SetWorkspace(workspace);
  NewMolecule(workspace, nullptr);
  EXPECT_EQ(GetChangeMask(), kChangeBonds | kChangeMoleculeCount);
  SetWorkspace(nullptr);
}

TEST_F(ChangeMaskTest, AFlushInsideAFlushDoesNothingAndLateBitsWait) {
  // A listener of coordinates flushes again and records a new edit.
  AddChangeCallback(kItemCoordinates, [](int32_t) {
    FlushChangeNotifications();
    AddChangeFlags(kChangeCharges, 0);
  });
  EXPECT_EQ(Flush(kChangePositions),
            (std::vector<int32_t>{kItemCoordinates, kItemResidueCenter, kItemNamedSelectionValue, kItemSelectionValue,
                                  kItemGradient}));
  // The edit made during the flush is announced by the next one.
  EXPECT_EQ(GetChangeMask(), kChangeCharges);
  MaskAnnouncements().clear();
  FlushChangeNotifications();
  EXPECT_EQ(MaskAnnouncements(), (std::vector<int32_t>{kItemAtomCharge, kItemResidueAtomCharge, kItemAtomLabel}));
  EXPECT_EQ(GetChangeMask(), 0u);
}

}  // namespace
