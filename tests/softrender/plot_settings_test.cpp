// The plot grid settings: their variables, default grids, the automatic
// isovalue and the colour of a plotted value.
#include <gtest/gtest.h>

#include <algorithm>

#include "command/change_delivery.h"
#include "command/command_state.h"
#include "command/command_table_fixture.h"
#include "command/script_contexts.h"
#include "command/menu_dispatcher.h"
#include "core/selections.h"
#include "lexory/ids.h"
#include "soft_fixture.h"

namespace {

using soft_test::SoftTest;

std::vector<int32_t>& Announced() {
  static std::vector<int32_t> announced;
  return announced;
}
void Record(int32_t item) { Announced().push_back(item); }

class PlotSettingsTest : public SoftTest {
 protected:
  void SetUp() override {
    SoftTest::SetUp();
    cmdtable_test::B() = cmdtable_test::Bench{};
    SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
    ResetCommandState();
    SetMessageBoxPresenter(&boxes_);
    SetCommandTextSource(cmdtable_test::Text);
    AllocateStateVariableTable();
    InitScriptContexts();
    cmdtable_test::SetRepliesTagged(false);
    RegisterPlotVariables();
    for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item) AddChangeCallback(item, Record);
    Announced().clear();
  }
  void TearDown() override {
    ResetCommandState();
    ResetFileErrorIds();
    SoftTest::TearDown();
  }
  static bool WasAnnounced(int32_t item) {
    return std::find(Announced().begin(), Announced().end(), item) != Announced().end();
  }

  cmdtable_test::ReplyBoxes boxes_;
};

TEST_F(PlotSettingsTest, AValueAlreadyHeldChangesNothing) {
  for (auto [item, text] : {std::pair{kItemIsosurfaceGridStep, "0"}, std::pair{kItemIsosurfaceXPoints, "2"},
                            std::pair{kItemIsosurfaceValue, "0"}, std::pair{kItemIsosurfaceRendering, "wire-mesh"},
                            std::pair{kItemIsosurfaceOptionC, "true"}, std::pair{kItemShowIsosurface, "false"}}) {
    EXPECT_EQ(cmdtable_test::Assign(item, text), 0) << item;
  }
  EXPECT_TRUE(Announced().empty());
  EXPECT_EQ(drawing_.invalidations, 0);
  EXPECT_EQ(grids_.rebuilds, 0);
}

TEST_F(PlotSettingsTest, PointsAndStepGiveTheSameExtentsAndMoveTheFarCorner) {
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceGridStep, "0.5"), 0);
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceXPoints, "11"), 0);
  const PlotGridSettings& p = GetPlotGridSettings();
  EXPECT_DOUBLE_EQ(p.extentX, 5.0);
  EXPECT_TRUE(WasAnnounced(kItemIsosurfaceXPoints));
  EXPECT_EQ(p.gridChosen, 1) << "the step chose the grid";
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceXOrigin, "-2"), 0);
  EXPECT_DOUBLE_EQ(GetGridMaxX(), 3.0);
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceXPoints, "21"), 0);
  EXPECT_DOUBLE_EQ(GetGridMaxX(), -2.0 + 10.0) << "the far corner follows a change of the points";
  EXPECT_NE(cmdtable_test::Assign(kItemIsosurfaceXPoints, "129"), 0);
  EXPECT_EQ(p.pointsX, 21);
}

TEST_F(PlotSettingsTest, ASingleAtomGetsAGridOfTwentyOnePointsAFifthApart) {
  AtomAt(Molecule(), test_molecules::kC, 1, 2, 3);
  SetProportionalGrid(21);
  const PlotGridSettings& p = GetPlotGridSettings();
  EXPECT_EQ(p.pointsX, 21);
  EXPECT_EQ(p.pointsY, 21);
  EXPECT_EQ(p.pointsZ, 21);
  EXPECT_DOUBLE_EQ(p.gridStep, 0.2);
  EXPECT_DOUBLE_EQ(p.extentX, 4.0);
}

TEST_F(PlotSettingsTest, ProportionalGridsKeepEveryAxisWithinTheLimits) {
  MoleculeNode* m = Molecule();
  AtomAt(m, test_molecules::kC, 0, 0, 0);
  AtomAt(m, test_molecules::kC, 200, 0, 0);
  SetProportionalGrid(51);
  const PlotGridSettings& p = GetPlotGridSettings();
  EXPECT_EQ(p.pointsX, kMaxGridPoints);
  EXPECT_GE(p.pointsY, kMinGridPoints);
  EXPECT_GE(p.pointsZ, kMinGridPoints);
  EXPECT_GT(p.gridStep, 0.0);
}

TEST_F(PlotSettingsTest, UserDefinedQualityResetsToTheCoarseGridButTheDefaultGridOnlyFitsTheStep) {
  AtomAt(Molecule(), test_molecules::kC, 0, 0, 0);
  PlotGridSettings& p = GetPlotGridSettings();
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceKind, "user-defined"), 0);
  EXPECT_EQ(p.pointsX, 21);
  p.pointsX = p.pointsY = p.pointsZ = 5;
  SetDefaultGrid();
  EXPECT_EQ(p.pointsX, 5);
  EXPECT_DOUBLE_EQ(p.gridStep, 1.0) << "4 Angstrom over 4 steps";
}

TEST_F(PlotSettingsTest, AutomaticIsovalueByPropertyType) {
  grids_.property = kPlotTotalChargeDensity;
  grids_.magnitude = 50.0;
  AutoSetIsoValue();
  EXPECT_DOUBLE_EQ(GetIsoValue(), 0.01) << "5 is above 1: the default of a density";
  grids_.property = kPlotOrbital;
  grids_.magnitude = 0.73;
  AutoSetIsoValue();
  EXPECT_DOUBLE_EQ(GetIsoValue(), 0.075);
  grids_.magnitude = 0.0;
  AutoSetIsoValue();
  EXPECT_DOUBLE_EQ(GetIsoValue(), 0.05);
  EXPECT_TRUE(WasAnnounced(kItemIsosurfaceValue));
}

TEST_F(PlotSettingsTest, MappedRangeIsReadAndRefusedWholeWithTextLeftOver) {
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceRange, "(-1.5, 2)"), 0);
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().mappedRange[0], -1.5);
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().mappedRange[1], 2.0);
  EXPECT_EQ(cmdtable_test::Query(kItemIsosurfaceRange), "-1.5, 2");
  Announced().clear();
  EXPECT_EQ(cmdtable_test::Assign(kItemIsosurfaceRange, "(3, 4) extra"), kErrTextLeftOver);
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().mappedRange[0], -1.5) << "a refused assignment changes nothing";
  EXPECT_FALSE(WasAnnounced(kItemIsosurfaceRange));
}

TEST_F(PlotSettingsTest, ChangesThatAlterTheSurfaceRebuildItAndRedraw) {
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceValue, "0.2"), 0);
  EXPECT_EQ(grids_.rebuilds, 1);
  EXPECT_EQ(GetSoftScene()->dirty, 1);
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceRendering, "translucent-surface"), 0);
  ASSERT_EQ(cmdtable_test::Assign(kItemIsosurfaceTransparency, "0.4"), 0);
  EXPECT_EQ(grids_.rebuilds, 3);
  EXPECT_DOUBLE_EQ(GetPlotGridSettings().opacity, 0.6);
  EXPECT_EQ(GetPlotGridSettings().renderType, kRenderTranslucentSurface);
  EXPECT_GE(drawing_.invalidations, 3);
}

TEST_F(PlotSettingsTest, ShowIsosurfaceTogglesTheVariable) {
  ToggleShowIsosurface();
  EXPECT_EQ(GetPlotGridSettings().showIsosurface, 1);
  EXPECT_TRUE(WasAnnounced(kItemShowIsosurface));
  ToggleShowIsosurface();
  EXPECT_EQ(GetPlotGridSettings().showIsosurface, 0);
}

TEST_F(SoftTest, ValuesMapToColoursAcrossTheRange) {
  PlotGridSettings& p = GetPlotGridSettings();
  p.colorMapping = 2;
  p.mappedRange[0] = -1.0;
  p.mappedRange[1] = 1.0;
  EXPECT_EQ(MapValueToColor(-1.0), 0x0000FFu);
  EXPECT_EQ(MapValueToColor(0.0), 0x7FFF7Fu);
  EXPECT_EQ(MapValueToColor(1.0), 0xFF0000u);
  EXPECT_EQ(MapValueToColor(5.0), 0xFF0000u) << "values outside clamp per channel";
  p.colorMapping = 1;
  // Negative green (2), positive magenta (5) of the colour table.
  state_.positive = 5;
  state_.negative = 2;
  EXPECT_EQ(MapValueToColor(1.0), 0xFF00FFu);
  EXPECT_EQ(MapValueToColor(-1.0), 0x00FF00u);
  p.mappedRange[1] = -1.0;
  EXPECT_EQ(MapValueToColor(0.3), 0u) << "a flat range is black";
  EXPECT_EQ(ShadeFlatColor(0xC8C8C8, {0, 0, 1}), 0xC8C8C8u);
  EXPECT_EQ(ShadeFlatColor(0xC8C8C8, {1, 0, 0}), 0x3C3C3Cu);
}

}  // namespace
