// The mouse tools' state: switching tools from the toolbar and from scripts,
// cursors, the step variables and their ranges, and picking atoms and bonds
// at their projected screen points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "command/busy_rules.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "core/atoms_bonds.h"
#include "lexory/ids.h"
#include "platform/win/input_state.h"
#include "view/picking.h"
#include "view/scale_to_fit.h"
#include "view/tool_fixture.h"

namespace {

using test_molecules::Bond;
using test_molecules::Place;
using tool_test::Pixel;
namespace win = platform::win;

class MouseToolsTest : public tool_test::ToolTest {};

TEST_F(MouseToolsTest, ScriptAssignmentSwitchesToolCursorAndPreviousTool) {
  ASSERT_EQ(GetMouseTool(), kToolSelect);
  ASSERT_EQ(Assign(kItemMouseMode, "rotate-z"), 0);
  EXPECT_EQ(GetMouseTool(), kToolRotateZ);
  EXPECT_EQ(GetPreviousMouseTool(), kToolSelect);
  EXPECT_EQ(win::GetCursor(), kMouseToolCursorBase + kToolRotateZ);
  EXPECT_TRUE(view_test::WasAnnounced(kItemMouseMode));
  EXPECT_EQ(Query(kItemMouseMode), "rotate-z");
  EXPECT_NE(win::FindCursorImage(kMouseToolCursorBase + kToolRotateZ), nullptr);
  EXPECT_NE(Assign(kItemMouseMode, "lasso"), 0);
  EXPECT_EQ(GetMouseTool(), kToolRotateZ);
}

int rotateDialogRuns = 0;

TEST_F(MouseToolsTest, DoubleClickOnAToolButtonBringsTheOldToolBackAndRunsTheButtonAction) {
  rotateDialogRuns = 0;
  SetMenuCommandHandler(kMenuEditRotate, [](int32_t) { ++rotateDialogRuns; });
  SetMouseTool(kToolDraw, false);
  // The two clicks of a double click on the rotate button.
  SetMouseTool(kToolRotateXY, false);
  SetMouseTool(kToolRotateXY, true);
  EXPECT_EQ(GetMouseTool(), kToolDraw);
  EXPECT_EQ(rotateDialogRuns, 1);

  // While a file is read the action is refused with a beep; the switch stays.
  SetReadingBusy(1);
  const int32_t beeps = Roles().beeps;
  SetMouseTool(kToolRotateXY, false);
  SetMouseTool(kToolRotateXY, true);
  SetReadingBusy(0);
  EXPECT_EQ(rotateDialogRuns, 1);
  EXPECT_EQ(LastStatusId(), kMsgBusyReading);
  EXPECT_EQ(Roles().beeps, beeps + 1);
  EXPECT_EQ(GetMouseTool(), kToolDraw);
}

struct StepCase {
  int32_t item;
  const char* refused;
  const char* accepted;
};

TEST_F(MouseToolsTest, StepsRefuseTheLowerEndOfTheirRangeAndAcceptTheUpper) {
  const StepCase cases[] = {
      {kItemXyRotationStep, "0", "3600"},   {kItemZRotationDrag, "0", "3600"},
      {kItemXyTranslationStep, "0", "1000"}, {kItemZTranslationDrag, "1000.5", "1000"},
      {kItemZoomDragStep, "1", "1000"},     {kItemZoomStep, "1", "1.5"},
      {kItemClipStep, "0", "0.25"},         {kItemClipDragStep, "-1", "1000"},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.item);
    const std::string before = Query(c.item);
    EXPECT_NE(Assign(c.item, c.refused), 0);
    EXPECT_EQ(Query(c.item), before);
    EXPECT_EQ(Assign(c.item, c.accepted), 0);
  }
  // Angles are kept in radians and shown in degrees.
  ASSERT_EQ(Assign(kItemXyRotationStep, "15"), 0);
  EXPECT_NEAR(GetRotationStep(1), 15 * M_PI / 180, 1e-12);
  // A setter announces only a change.
  view_test::Announced().clear();
  SetZoomStep(GetZoomStep(1), 1);
  EXPECT_FALSE(view_test::WasAnnounced(kItemZoomStep));
  SetZoomStep(3.0, 1);
  EXPECT_TRUE(view_test::WasAnnounced(kItemZoomStep));
}

TEST_F(MouseToolsTest, FactoryStepsAndPickTolerance) {
  EXPECT_NEAR(GetRotationStep(1), 7.5 * M_PI / 180, 1e-12);
  EXPECT_NEAR(GetRotationStep(3), 2 * M_PI, 1e-12);
  EXPECT_EQ(GetTranslationStep(4), 10.0);
  EXPECT_EQ(GetZoomStep(0), 10.0);
  EXPECT_TRUE(GetTranslateMolecules());
  // 32 x 32 pixel cursors.
  EXPECT_EQ(GetPickTolerance(), 16);
}

// Three carbons in a row 1.5 A apart (30 pixels), a hydrogen on the last.
class PickTest : public MouseToolsTest {
 protected:
  void SetUp() override {
    MouseToolsTest::SetUp();
    m_ = Molecule();
    atoms_ = Atoms(m_, 3);
    hydrogen_ = NewAtom(m_, test_molecules::kH);
    for (int i = 0; i < 3; ++i) Place(atoms_[i], -1.5 + 1.5 * i, 0, 0);
    Place(hydrogen_, 1.5, 1.5, 0);
    Bond(atoms_[0], atoms_[1]);
    Bond(atoms_[1], atoms_[2]);
    Bond(atoms_[2], hydrogen_);
    MarkViewChanged(false);
  }
  MoleculeNode* m_ = nullptr;
  std::vector<AtomNode*> atoms_;
  AtomNode* hydrogen_ = nullptr;
};

TEST_F(PickTest, PickAtomAnswersTheNearestShownAtomWithinTheToleranceAndSnaps) {
  const Pixel middle = ScreenOf(atoms_[1]);
  struct Case {
    int dx, dy;
    AtomNode* expected;
  };
  const Case cases[] = {
      {0, 0, atoms_[1]},   {10, 5, atoms_[1]},   {15, 0, atoms_[1]},  // on equal distances the first wins
      {16, 0, atoms_[2]},  {30, 0, atoms_[2]},   {0, 16, nullptr},    // 16 pixels is outside
      {30, -30, hydrogen_}, {-25, 0, atoms_[0]}, {100, 100, nullptr},
  };
  for (bool session : {false, true}) {
    if (session) BeginPickSession();
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << (session ? " in a drag" : ""));
      int32_t x = middle.x + c.dx, y = middle.y + c.dy;
      AtomNode* found = PickAtom(GetWorkspace(), &x, &y);
      EXPECT_EQ(found, c.expected);
      if (found != nullptr) {
        const Pixel at = ScreenOf(found);
        EXPECT_EQ(x, at.x);
        EXPECT_EQ(y, at.y);
      }
    }
    EndPickSession();
  }
}

TEST_F(PickTest, HiddenClippedAndUnshownHydrogenAtomsAreNotPicked) {
  const Pixel h = ScreenOf(hydrogen_);
  int32_t x = h.x, y = h.y;
  Roles().showHydrogens = false;
  EXPECT_NE(PickAtom(GetWorkspace(), &x, &y), hydrogen_);
  Roles().showHydrogens = true;
  hydrogen_->flags |= kAtomHidden;
  x = h.x, y = h.y;
  EXPECT_NE(PickAtom(GetWorkspace(), &x, &y), hydrogen_);
  hydrogen_->flags &= ~kAtomHidden;
  // Moved behind the back plane of the slab.
  Place(hydrogen_, 1.5, 1.5, -30);
  SetClippingEnabled(true);
  const Pixel far = ScreenOf(hydrogen_);
  x = far.x, y = far.y;
  EXPECT_NE(PickAtom(GetWorkspace(), &x, &y), hydrogen_);
}

TEST_F(PickTest, PickWithinAMoleculeNeverAnswersAnAtomOfAnother) {
  MoleculeNode* other = Molecule();
  AtomNode* near = NewAtom(other, test_molecules::kC);
  Place(near, 0, 0.4, 0);  // 8 pixels from the middle carbon
  const Pixel p = ScreenOf(near);
  for (bool session : {false, true}) {
    if (session) BeginPickSession();
    int32_t x = p.x, y = p.y;
    EXPECT_EQ(PickAtom(m_, &x, &y), atoms_[1]);
    x = p.x, y = p.y;
    EXPECT_EQ(PickAtom(GetWorkspace(), &x, &y), near);
    EndPickSession();
  }
}

TEST_F(PickTest, AnAtomDeletedDuringADragIsNoLongerPicked) {
  const Pixel gone = ScreenOf(atoms_[0]);
  BeginPickSession();
  int32_t x = gone.x, y = gone.y;
  ASSERT_EQ(PickAtom(GetWorkspace(), &x, &y), atoms_[0]);
  DeleteAtom(atoms_[0], true);
  x = gone.x, y = gone.y;
  EXPECT_EQ(PickAtom(GetWorkspace(), &x, &y), nullptr);
  EndPickSession();
}

TEST_F(PickTest, PickAtomOrBondAnswersTheNearestCovalentBond) {
  const Pixel a = ScreenOf(atoms_[0]);
  const Pixel b = ScreenOf(atoms_[1]);
  AtomNode* first = nullptr;
  AtomNode* second = nullptr;
  ASSERT_TRUE(PickAtomOrBond((a.x + b.x) / 2, a.y + 3, &first, &second));
  EXPECT_EQ(first, atoms_[0]);
  EXPECT_EQ(second, atoms_[1]);
  EXPECT_FALSE(PickAtomOrBond((a.x + b.x) / 2, a.y + 40, &first, &second));
  // A hydrogen bond is never picked.
  SetBondOrder(atoms_[0], atoms_[1], 0, true, false, false, true);
  EXPECT_FALSE(PickAtomOrBond((a.x + b.x) / 2, a.y + 3, &first, &second) && first == atoms_[0]);
}

TEST_F(MouseToolsTest, SelectionMovableOnlyAsWholeMoleculesOrAFragmentOnOneBond) {
  std::vector<AtomNode*> chain = Chain(5);
  for (int i = 1; i <= 3; ++i) SelectAtomInCurrentSelection(chain[i]);
  NotifySelectionChanged(0);
  // The middle of the chain touches the rest at two atoms.
  EXPECT_EQ(CheckSelectionMovable(false), 0);
  EXPECT_EQ(LastStatusId(), kFragmentRotationRefused);
  ClearSelection();
  SelectAtomInCurrentSelection(chain[3]);
  SelectAtomInCurrentSelection(chain[4]);
  NotifySelectionChanged(0);
  EXPECT_EQ(CheckSelectionMovable(false), 1);
  EXPECT_EQ(CheckSelectionMovable(true), 0);
  for (AtomNode* atom : chain) SelectAtomInCurrentSelection(atom);
  NotifySelectionChanged(0);
  EXPECT_EQ(CheckSelectionMovable(true), 1);
}

TEST_F(MouseToolsTest, ZoomCommandSetsTheZoomRelativeToTheFittedZoom) {
  std::vector<AtomNode*> chain = Chain(3);
  for (int i = 0; i < 3; ++i) Place(chain[i], 1.5 * i, 0, 0);
  const double fitted = GetZoomFactor() * ScaleToFit(0);
  ASSERT_EQ(Assign(kItemZoom, "2"), 0);
  EXPECT_NEAR(GetZoomFactor(), 2 * fitted, 1e-9 * fitted);
  EXPECT_NE(Assign(kItemZoom, "51"), 0);
}

}  // namespace
