// The periodic box: the box chosen around a solute, the solute turned and
// centred only when the box is accepted, the dialog, the commands, and the
// water a solvated box holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "command/menu_dispatcher.h"
#include "command/statement_executor.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/box/periodic_box.h"
#include "compute/options/option_state.h"
#include "files/kvn_fixture.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

namespace {

namespace win = platform::win;
using kvn_test::KvnTest;
using test_molecules::ShownMessages;

class PeriodicBoxTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    SetCurrentForceFieldValue(kForceFieldAmber);
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    AllocateStateVariableTable();
    RegisterPeriodicBox();
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    ResetPeriodicBox();
    ResetOptionState();
    KvnTest::TearDown();
  }

  // A molecule of carbon atoms at the given places.
  std::vector<AtomNode*> Solute(const std::vector<Vector3>& places) {
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> atoms;
    for (const Vector3& p : places) {
      AtomNode* atom = NewAtom(molecule, test_molecules::kC);
      test_molecules::Place(atom, p.x, p.y, p.z);
      atoms.push_back(atom);
    }
    return atoms;
  }

  static std::vector<Vector3> Places(const std::vector<AtomNode*>& atoms) {
    std::vector<Vector3> places;
    for (AtomNode* a : atoms) places.push_back({a->point.x, a->point.y, a->point.z});
    return places;
  }

  int32_t WaterCount() {
    int32_t n = 0;
    TreeWalker w;
    BeginWalk(&w, workspace_, kWalkPreOrder, kMaskResidues);
    while (TreeNode* node = NextWalkNode(&w))
      if (std::strcmp(GetPooledString(static_cast<ResidueNode*>(node)->nameOffset), "WAT") == 0) ++n;
    return n;
  }

  template <typename Body>
  int32_t Raised(Body body) {
    ErrorFrame frame;
    int32_t id = 0;
    try {
      body();
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }

  void RunDialog(const std::function<void(win::WindowHandle)>& drive) {
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      ASSERT_EQ(number, kPeriodicBoxDialog);
      drive(dialog);
    });
    EXPECT_EQ(Raised([] { DispatchMenuCommand(kMenuSetupPeriodicBox); }), 0);
  }

  static double Edge(const std::vector<Vector3>& p, double Vector3::*axis) {
    double low = p[0].*axis, high = low;
    for (const Vector3& v : p) {
      low = std::min(low, v.*axis);
      high = std::max(high, v.*axis);
    }
    return high - low;
  }
};

TEST_F(PeriodicBoxTest, TheCubicBoxIsTwiceTheSoluteWithinItsLimits) {
  struct Case {
    Vector3 extent;
    double edge;
  };
  const Case cases[] = {
      {{5, 4, 3}, kMinimumCubicEdge},
      {{9.35068068, 1, 1}, kMinimumCubicEdge},
      {{10, 2, 2}, 20},
      {{30, 10, 10}, kMaximumBoxEdge},
      {{60, 1, 1}, kMaximumBoxEdge},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CubicBoxEdge(c.extent), c.edge) << c.extent.x;
  const double cube[3] = {20, 20, 20};
  EXPECT_EQ(MaximumWaterCount(cube), 265);
}

TEST_F(PeriodicBoxTest, TheSoluteIsTurnedAndCentredOnlyWhenTheBoxIsAccepted) {
  // Long along (1, 1, 0), a little wide along z, heavier at one end.
  const std::vector<AtomNode*> atoms =
      Solute({{0, 0, 0}, {3, 3, 0}, {6, 6, 0}, {9, 9, 1.5}, {9, 9, -1.5}, {8.5, 9.5, 0}});
  const std::vector<Vector3> before = Places(atoms);
  const SolventBoxPlan plan = PlanSolventBox();
  EXPECT_EQ(Places(atoms).front().x, before.front().x);
  EXPECT_EQ(Places(atoms).back().y, before.back().y) << "planning moves nothing";
  ASSERT_TRUE(plan.fits);
  EXPECT_NEAR(plan.extent.z, std::hypot(9, 9), 0.2) << "the long axis lies along z";
  ApplySolventBoxPlan(plan);
  const std::vector<Vector3> after = Places(atoms);
  EXPECT_NEAR(Edge(after, &Vector3::x), plan.extent.x, 1e-9);
  EXPECT_NEAR(Edge(after, &Vector3::z), plan.extent.z, 1e-9);
  for (double Vector3::*axis : {&Vector3::x, &Vector3::y, &Vector3::z}) {
    double low = 1e9, high = -1e9, centre = 0;
    for (const Vector3& p : after) {
      low = std::min(low, p.*axis);
      high = std::max(high, p.*axis);
      centre += p.*axis / after.size();
    }
    EXPECT_NEAR(low + high, 0, 1e-9) << "the box is centred on the origin";
    if (axis != &Vector3::x) EXPECT_LE(centre, 1e-9) << "the centre of mass lies in the lower half";
  }
  // A rigid move: every distance is kept.
  for (size_t i = 0; i < atoms.size(); ++i)
    for (size_t j = i + 1; j < atoms.size(); ++j)
      EXPECT_NEAR(std::hypot(after[i].x - after[j].x, after[i].y - after[j].y, after[i].z - after[j].z),
                  std::hypot(before[i].x - before[j].x, before[i].y - before[j].y, before[i].z - before[j].z),
                  1e-9);
}

TEST_F(PeriodicBoxTest, ASoluteTooLongForTheLargestBoxIsWarnedOfAndLeftAlone) {
  const std::vector<AtomNode*> atoms = Solute({{0, 0, 0}, {60, 0, 0}, {30, 1, 0}});
  const std::vector<Vector3> before = Places(atoms);
  ShownMessages().clear();
  Raised([] { ExecuteCommandText("solvate"); });
  EXPECT_NE(std::find(ShownMessages().begin(), ShownMessages().end(), kWarnSoluteTooLarge), ShownMessages().end());
  EXPECT_EQ(Places(atoms)[1].x, before[1].x);
  EXPECT_EQ(WaterCount(), 0);
}

TEST_F(PeriodicBoxTest, CancelLeavesTheSystemWhereItWasAndDropsTheBox) {
  const std::vector<AtomNode*> atoms = Solute({{1, 2, 3}, {4, 6, 3}, {5, 5, 8}});
  const std::vector<Vector3> before = Places(atoms);
  const double old[3] = {30, 30, 30};
  SetPeriodicBox(old, true);
  RunDialog([](win::WindowHandle dialog) {
    EXPECT_EQ(win::GetWindowText(dialog), "Periodic Box Options");
    EXPECT_EQ(win::GetDlgItemText(dialog, kBoxEdgeX), "18.70136");
    EXPECT_EQ(win::GetDlgItemText(dialog, kBoxSolventDistance), "2.3");
    // Typing an edge recounts the water the box can hold.
    ASSERT_TRUE(win::TypeDialogItemText(dialog, kBoxEdgeX, "20"));
    ASSERT_TRUE(win::TypeDialogItemText(dialog, kBoxEdgeX + 1, "20"));
    ASSERT_TRUE(win::TypeDialogItemText(dialog, kBoxEdgeX + 2, "20"));
    EXPECT_EQ(win::GetDlgItemText(dialog, kBoxWaterCount), "265");
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  const std::vector<Vector3> after = Places(atoms);
  for (size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_EQ(after[i].x, before[i].x);
    EXPECT_EQ(after[i].y, before[i].y);
    EXPECT_EQ(after[i].z, before[i].z);
  }
  double box[3];
  GetPeriodicBox(box);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(Options().run.periodicBoundaries, 0);
  EXPECT_EQ(WaterCount(), 0);
}

TEST_F(PeriodicBoxTest, TheDialogRefusesAnEdgeShorterThanTheSolute) {
  Solute({{0, 0, 0}, {12, 0, 0}, {6, 1, 0}});
  ShownMessages().clear();
  RunDialog([](win::WindowHandle dialog) {
    ASSERT_TRUE(win::TypeDialogItemText(dialog, kBoxEdgeX + 2, "10"));
    win::ClickDialogItem(dialog, win::IDOK);
    EXPECT_FALSE(ShownMessages().empty()) << "the range is refused";
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  EXPECT_EQ(WaterCount(), 0);
}

TEST_F(PeriodicBoxTest, TheBoxCommandRefusesEdgesShorterThanTheSolute) {
  const std::vector<AtomNode*> atoms = Solute({{0, 0, 0}, {12, 0, 0}, {6, 1, 0}});
  const std::vector<Vector3> before = Places(atoms);
  EXPECT_NE(Raised([] { ExecuteCommandText("solvate-box 10 10 10"); }), 0);
  EXPECT_EQ(Places(atoms)[1].x, before[1].x);
  EXPECT_EQ(WaterCount(), 0);
}

TEST_F(PeriodicBoxTest, ASolvatedBoxHoldsTheWaterItsVolumeHolds) {
  // A small solute: the water fills the box but for a small hole.
  Solute({{0, 0, 0}, {1.5, 0, 0}, {1.5, 1.5, 0}});
  ASSERT_EQ(Raised([] { ExecuteCommandText("solvate-box 24 22 26"); }), 0);
  const double box[3] = {24, 22, 26};
  double stored[3];
  GetPeriodicBox(stored);
  EXPECT_EQ(std::vector<double>(stored, stored + 3), std::vector<double>(box, box + 3));
  EXPECT_EQ(Options().run.periodicBoundaries, 1);
  EXPECT_DOUBLE_EQ(Options().forceField.outerCutoff, 11);
  EXPECT_DOUBLE_EQ(Options().forceField.innerCutoff, 7);
  // SPC water holds 216 molecules in 18.6206^3 cubic Angstrom.
  const double density = 216 / std::pow(18.6206, 3);
  const double hole = 4.0 / 3.0 * M_PI * std::pow(2.3 + 1.5, 3);
  const double expected = density * (24 * 22 * 26 - hole);
  // Where the box's edges are no multiple of the block's, a layer of the
  // water meeting an image across a face is removed: up to a tenth of a box
  // this size.
  const int32_t n = WaterCount();
  EXPECT_GT(n, 0.88 * expected);
  EXPECT_LT(n, 1.05 * expected);
}

TEST_F(PeriodicBoxTest, SolvatingSetsSwitchedCutoffsFromTheSmallestEdge) {
  struct Case {
    double box[3];
    double outer, inner;
  };
  const Case cases[] = {{{7, 9, 8}, 3.5, 0}, {{20, 25, 30}, 10, 6}};
  for (const Case& c : cases) {
    SolvateInWaterBox({1, 1, 1}, c.box, SilentReadMonitor());
    EXPECT_EQ(Options().forceField.cutoffType, 1);
    EXPECT_DOUBLE_EQ(Options().forceField.outerCutoff, c.outer);
    EXPECT_DOUBLE_EQ(Options().forceField.innerCutoff, c.inner);
  }
}

TEST_F(PeriodicBoxTest, AFailedFillLeavesTheRunSettingsAsTheyWere) {
  platform::SetProgramFolder("/nonexistent");
  const double box[3] = {20, 20, 20};
  ASSERT_NE(Raised([&] { SolvateInWaterBox({1, 1, 1}, box, SilentReadMonitor()); }), 0);
  EXPECT_EQ(Options().run.periodicBoundaries, 0);
  EXPECT_EQ(Options().run.boxSize[0], 0);
  EXPECT_EQ(Options().forceField.cutoffType, 0);
  platform::SetProgramFolder(QUELMAR_BIN_DIR);
}

}  // namespace
