// The rotate, translate, zoom and clip tools driven by synthetic drags, the
// key steps, and the Zoom, Z Clip and system value dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "core/node_transforms.h"
#include "core/vector_math.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "view/scale_to_fit.h"
#include "view/tool_fixture.h"
#include "view/view_tools.h"

namespace {

using test_molecules::Bond;
using test_molecules::Place;
using tool_test::Pixel;
namespace win = platform::win;

constexpr double kDegree = M_PI / 180.0;

// The angle of the view's x axis about the screen axis `axis` (y: 1, z: 2),
// read from the matrix with its scale removed.
double ViewAngle(int axis) {
  AffineMatrix m = GetViewMatrix();
  RemoveViewScale(&m, false);
  // Row 0 is the image of the model x axis.
  return axis == 1 ? std::atan2(-m.m[0][2], m.m[0][0]) : std::atan2(m.m[0][1], m.m[0][0]);
}

class ViewToolsTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    chain_ = Chain(4);
    for (int i = 0; i < 4; ++i) Place(chain_[i], -2.25 + 1.5 * i, 0, 0);
    UpdateAllCentresOfMass();
    MarkViewChanged(false);
  }
  std::vector<AtomNode*> chain_;
};

TEST_F(ViewToolsTest, RotateDragAcrossTheViewWidthTurnsByTheDragStep) {
  SetMouseTool(kToolRotateXY, false);
  // Half the width: half a turn about the screen y axis.
  Drag({100, 200}, {300, 200}, false, 8);
  EXPECT_NEAR(std::fabs(ViewAngle(1)), M_PI, 1e-9);
  Drag({100, 200}, {300, 200}, false, 8);
  EXPECT_NEAR(ViewAngle(1), 0.0, 1e-9);
  // The centre of the system stays where it was on the screen.
  EXPECT_EQ(GetRubberBandOverlay().shown[kRubberSelectLine], false);

  SetMouseTool(kToolRotateZ, false);
  Drag({0, 200}, {100, 200});  // a quarter of the width: 90 degrees about z
  EXPECT_NEAR(ViewAngle(2), -M_PI / 2, 1e-9);
}

TEST_F(ViewToolsTest, KeyStepsTurnMoveAndClipByTheirSteps) {
  DispatchMenuCommand(16546);  // Right arrow
  EXPECT_NEAR(ViewAngle(1), 7.5 * kDegree, 1e-9);
  DispatchMenuCommand(16547);
  EXPECT_NEAR(ViewAngle(1), 0.0, 1e-9);
  DispatchMenuCommand(16550);  // End: twice the z step
  EXPECT_NEAR(ViewAngle(2), 15 * kDegree, 1e-9);
  DispatchMenuCommand(16551);
  EXPECT_NEAR(ViewAngle(2), 0.0, 1e-9);

  AffineMatrix before = GetViewMatrix();
  RemoveViewScale(&before, false);
  DispatchMenuCommand(16558);  // Shift+Home: half the z step
  AffineMatrix after = GetViewMatrix();
  RemoveViewScale(&after, false);
  EXPECT_NEAR(after.m[3][2] - before.m[3][2], -0.5, 1e-12);
  DispatchMenuCommand(16554);  // Shift+Right
  AffineMatrix moved = GetViewMatrix();
  RemoveViewScale(&moved, false);
  EXPECT_NEAR(moved.m[3][0] - after.m[3][0], 1.0, 1e-12);

  SetClipSlab(0.6, 50, false);
  DispatchMenuCommand(16560);  // Shift+Page Up: the front plane stops at 0.5
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  EXPECT_DOUBLE_EQ(front, 0.5);
  win::SetKeyDown(win::VK_CONTROL, true);
  DispatchMenuCommand(16561);  // Ctrl: the back plane
  win::SetKeyDown(win::VK_CONTROL, false);
  GetClipSlab(&front, &back);
  EXPECT_DOUBLE_EQ(back, 50.5);
}

TEST_F(ViewToolsTest, CtrlKeysMoveTheSelectionInsteadOfTheView) {
  for (AtomNode* atom : chain_) SelectAtomInCurrentSelection(atom);
  NotifySelectionChanged(0);
  const AffineMatrix view = GetViewMatrix();
  const double x0 = chain_[0]->point.x;
  win::SetKeyDown(win::VK_CONTROL, true);
  DispatchMenuCommand(16554);
  win::SetKeyDown(win::VK_CONTROL, false);
  EXPECT_NEAR(chain_[0]->point.x - x0, 1.0, 1e-9);
  EXPECT_EQ(std::memcmp(&view, &GetViewMatrix(), sizeof view), 0);
}

TEST_F(ViewToolsTest, ClipToolDragsThePlanesWithinTheirLimits) {
  SetMouseTool(kToolClip, false);
  SetClipSlab(5, 50, false);
  Drag({200, 100}, {200, 380});  // down 7 units: held at 0
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  EXPECT_DOUBLE_EQ(front, 0.0);  // held at 0 (the keys stop at 0.5)
  Drag({200, 300}, {200, 0}, true);  // right button: the back plane, up pushes it back
  GetClipSlab(&front, &back);
  EXPECT_NEAR(back, 57.5, 1e-9);
}

TEST_F(ViewToolsTest, ZoomDragOverTheViewHeightMultipliesByTheDragStepAndStopsAtTheLimit) {
  SetMouseTool(kToolZoom, false);
  const double zoom = GetZoomFactor();
  Send(win::WM_LBUTTONDOWN, {200, 0}, win::MK_LBUTTON);
  Send(win::WM_MOUSEMOVE, {200, 400}, win::MK_LBUTTON);
  Send(win::WM_LBUTTONUP, {200, 400});
  EXPECT_NEAR(GetZoomFactor() / zoom, 10.0, 1e-9);
  // Far in: held at 50 times the fitted zoom, with a beep.
  const double fitted = GetZoomFactor() * ScaleToFit(0);
  const int32_t beeps = Roles().beeps;
  for (int i = 0; i < 4; ++i) Drag({200, 0}, {200, 400}, i % 2 == 1, 1);
  EXPECT_NEAR(GetZoomFactor() / fitted, 50.0, 1e-6);
  EXPECT_GT(Roles().beeps, beeps);
  EXPECT_TRUE(StatusShown(kMsgZoomInLimit));
}

TEST_F(ViewToolsTest, TranslateDragKeepsTheGrabbedPointUnderTheMouse) {
  SetMouseTool(kToolTranslateXY, false);
  const Pixel start = ScreenOf(chain_[1]);
  Drag(start, Offset(start, 37, -21));
  MarkViewChanged(false);
  const Pixel end = ScreenOf(chain_[1]);
  EXPECT_NEAR(end.x, start.x + 37, 1);
  EXPECT_NEAR(end.y, start.y - 21, 1);
  // Beyond the view's edge the drag goes on (the mouse is captured).
  Drag(end, {end.x + 300, end.y});
  EXPECT_NEAR(ScreenOf(chain_[1]).x, end.x + 300, 1);
}

TEST_F(ViewToolsTest, RightDragMovesTheSelectionAndRefusesAFragmentHeldAtTwoPlaces) {
  SelectAtomInCurrentSelection(chain_[1]);
  SelectAtomInCurrentSelection(chain_[2]);
  NotifySelectionChanged(0);
  const Vector3 before{chain_[1]->point.x, chain_[1]->point.y, chain_[1]->point.z};
  SetMouseTool(kToolRotateXY, false);
  Drag({200, 200}, {300, 250}, true);
  EXPECT_EQ(LastStatusId(), kFragmentRotationRefused);
  EXPECT_EQ(chain_[1]->point.x, before.x);

  // Whole molecules move with the translate tool's right button.
  for (AtomNode* atom : chain_) SelectAtomInCurrentSelection(atom);
  NotifySelectionChanged(0);
  SetMouseTool(kToolTranslateXY, false);
  Drag({200, 200}, {240, 200}, true);
  EXPECT_NEAR(chain_[1]->point.x - before.x, 2.0, 1e-6);  // 40 pixels at 20 per Angstrom
}

TEST_F(ViewToolsTest, ZoomDialogSetsTheZoomRelativeToTheFit) {
  const double fitted = GetZoomFactor() * ScaleToFit(0);
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    ASSERT_EQ(number, kZoomDialog);
    EXPECT_FALSE(win::GetDlgItemText(dialog, kValueEdit).empty());
    win::TypeDialogItemText(dialog, kValueEdit, "60");  // out of range: the dialog stays
    win::ClickDialogItem(dialog, win::IDOK);
    EXPECT_TRUE(win::IsWindow(dialog));
    win::TypeDialogItemText(dialog, kValueEdit, "2");
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuEditZoom);
  EXPECT_NEAR(GetZoomFactor(), 2 * fitted, 1e-9 * fitted);
}

TEST_F(ViewToolsTest, ZClipDialogIgnoresAFrontPlaneBeyondTheBackUntilCorrected) {
  SetClipSlab(30, 50, false);
  win::SetModalDialogDriver([](win::WindowHandle dialog, int) {
    EXPECT_EQ(win::GetDlgItemText(dialog, kZClipFrontEdit), "30.0");
    const int barBefore = win::GetDlgItemPosition(dialog, kZClipFrontBar);
    win::TypeDialogItemText(dialog, kZClipFrontEdit, "49.5");  // above back - 1: ignored
    EXPECT_EQ(win::GetDlgItemPosition(dialog, kZClipFrontBar), barBefore);
    win::ClickDialogItem(dialog, win::IDOK);  // the range message; the dialog stays
    EXPECT_TRUE(win::IsWindow(dialog));
    win::TypeDialogItemText(dialog, kZClipFrontEdit, "35");
    EXPECT_NE(win::GetDlgItemPosition(dialog, kZClipFrontBar), barBefore);
    // One line down on the back bar moves the back plane a tenth nearer.
    win::MoveDialogItem(dialog, kZClipBackBar, win::GetDlgItemPosition(dialog, kZClipBackBar), win::SB_LINEDOWN);
    EXPECT_EQ(win::GetDlgItemText(dialog, kZClipBackEdit), "49.9");
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuEditZClip);
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  EXPECT_DOUBLE_EQ(front, 35.0);
  EXPECT_NEAR(back, 49.9, 1e-9);
}

TEST_F(ViewToolsTest, SysValueDialogEditsTheSystemValue) {
  GetWorkspace()->sysValue = 300;
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    ASSERT_EQ(number, kSysValueDialog);
    EXPECT_EQ(win::GetDlgItemText(dialog, kValueEdit), "300");
    win::TypeDialogItemText(dialog, kValueEdit, "310.5");
    win::ClickDialogItem(dialog, win::IDOK);
  });
  EXPECT_TRUE(EditSysValue());
  EXPECT_EQ(GetWorkspace()->sysValue, 310.5);
}

}  // namespace
