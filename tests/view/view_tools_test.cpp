// The rotate, translate, zoom and clip tools driven by synthetic drags, the
// key steps, and the Zoom, Z Clip and system value dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "core/node_transforms.h"
#include "core/vector_math.h"
#include "lexory/ids.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "view/clip_side_view.h"
#include "view/display_state.h"
#include "view/gl_paint.h"
#include "view/scale_to_fit.h"
#include "view/tool_fixture.h"
#include "view/view_roles.h"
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

// Pixels of a row of the panel's picture in `colour`.
int PanelRowPixels(win::WindowHandle panel, int y, uint32_t colour) {
  const win::Rect client = win::GetClientRect(panel);
  int n = 0;
  for (int x = 0; x < client.right - client.left; ++x)
    n += (platform::gdi::GetWindowSurfacePixel(panel, x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
  return n;
}

TEST_F(ViewToolsTest, ZClipSideViewShowsTheMoleculeBetweenItsPlanesSeenFromTheSide) {
  ASSERT_EQ(CreatePenPalette(), 1);
  SetOpenGlRendering(false);
  ProjectToScreen(&chain_[0]->point);
  const double depth = chain_[0]->point.depth / 10.0;  // the chain lies across the screen at one depth
  SetClipSlab(depth - 12, depth + 8, false);
  win::SetModalDialogDriver([](win::WindowHandle dialog, int) {
    double front = 0, back = 0;
    GetClipSlab(&front, &back);
    const win::WindowHandle panel = win::GetDlgItem(dialog, kZClipPanel);
    win::SendMessage(panel, win::WM_PAINT, 0, 0);  // as the toolkit does when it shows the panel
    const win::Rect client = win::GetClientRect(panel);
    const int width = client.right - client.left, height = client.bottom - client.top;
    ASSERT_GT(height, 30);
    const uint32_t frontPen = MapColorIndex(GetContrastPenColor(), GetBackgroundColor());
    const uint32_t backPen = MapColorIndex(GetContrastPenColor() ^ 7, GetBackgroundColor());
    const uint32_t background = ColorIndexToRgb(GetBackgroundColor());
    const int frontY = ClipSideViewLineY(front, front, back, height);
    const int backY = ClipSideViewLineY(back, front, back, height);
    // Three slab thicknesses fill the height: the planes a third apart, the front below.
    EXPECT_NEAR(frontY - backY, height / 3.0, 1.0);
    EXPECT_GT(frontY, height / 2);
    EXPECT_GT(PanelRowPixels(panel, frontY, frontPen), width * 9 / 10);
    EXPECT_GT(PanelRowPixels(panel, backY, backPen), width * 9 / 10);
    // The chain, seen from the side, is a line at its depth: 12 units behind the front plane.
    const int chainY = ClipSideViewLineY(front + 12, front, back, height);
    auto drawn = [&](int y) { return width - PanelRowPixels(panel, y, background); };
    const int chainPixels = std::max({drawn(chainY - 1), drawn(chainY), drawn(chainY + 1)});
    EXPECT_NEAR(chainPixels, 4.5 * height / (3 * 20.0), 2.0);  // 4.5 A long, at the side view's scale
    EXPECT_EQ(drawn(chainY - 6), 0);
    EXPECT_EQ(drawn(chainY + 6), 0);
    // A typed front plane moves its line; the picture stays.
    win::TypeDialogItemText(dialog, kZClipFrontEdit, std::to_string(front + 4).c_str());
    win::SendMessage(panel, win::WM_PAINT, 0, 0);
    const int movedY = ClipSideViewLineY(front + 4, front, back, height);
    EXPECT_GT(PanelRowPixels(panel, movedY, frontPen), width * 9 / 10);
    EXPECT_EQ(PanelRowPixels(panel, frontY, frontPen), 0);
    EXPECT_EQ(std::max({drawn(chainY - 1), drawn(chainY), drawn(chainY + 1)}), chainPixels);
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuEditZClip);
  // The view is as it was before the side view was drawn.
  ProjectToScreen(&chain_[0]->point);
  EXPECT_NEAR(chain_[0]->point.depth / 10.0, depth, 1e-9);
}

// A computed grid plotted as a surface, or not.
class PlottedSurface : public PlottedGrids {
 public:
  explicit PlottedSurface(bool shown) : shown_(shown) {}
  bool HasPlot() override { return true; }
  bool IsSurfaceShown() override { return shown_; }

 private:
  bool shown_;
};

TEST_F(ViewToolsTest, DragsOverAShownSurfaceDrawWithSticksUntilTheRelease) {
  struct Case {
    int32_t tool;
    bool surfaceShown, olderDrawing;
    bool sticksDuringDrag, plotHiddenDuringDrag;
  };
  const Case cases[] = {
      {kToolRotateXY, true, false, true, false},  {kToolRotateZ, true, false, true, false},
      {kToolTranslateXY, true, false, true, false}, {kToolTranslateZ, true, false, true, false},
      {kToolZoom, true, false, true, false},      {kToolClip, true, false, false, false},
      {kToolRotateXY, false, false, false, false}, {kToolZoom, false, true, false, false},
      {kToolRotateXY, true, true, true, true},    {kToolTranslateXY, true, true, true, true},
  };
  PlotGridSettings& plot = GetPlotGridSettings();
  for (const Case& c : cases) {
    PlottedSurface surface(c.surfaceShown);
    PlottedGridsRole().Install(&surface);
    SetOlderDrawingMethod(c.olderDrawing);
    SetRenderMethodValue(kMethodBalls);
    plot.showIsosurface = plot.showRangeLegend = 1;
    SetMouseTool(c.tool, false);
    Send(win::WM_LBUTTONDOWN, {150, 150}, win::MK_LBUTTON);
    Send(win::WM_MOUSEMOVE, {160, 170}, win::MK_LBUTTON);
    Send(win::WM_MOUSEMOVE, {170, 190}, win::MK_LBUTTON);
    EXPECT_EQ(GetRenderMethod(), c.sticksDuringDrag ? kMethodSticks : kMethodBalls) << c.tool;
    EXPECT_EQ(plot.showIsosurface == 0 && plot.showRangeLegend == 0, c.plotHiddenDuringDrag) << c.tool;
    Send(win::WM_LBUTTONUP, {170, 190}, 0);
    EXPECT_EQ(GetRenderMethod(), kMethodBalls) << c.tool;
    EXPECT_EQ(plot.showIsosurface, 1) << c.tool;
    EXPECT_EQ(plot.showRangeLegend, 1) << c.tool;
  }
  PlottedGridsRole().Install(nullptr);
  SetOlderDrawingMethod(false);
  ResetPlotGridSettings();
  SetRenderMethodValue(kMethodSticks);
}

}  // namespace

