// The Rendering Options sheet run through the control model: its pages with
// and without OpenGL, OK storing what the pages edit, Cancel putting it back,
// and track bars that do not drift.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/help_display.h"
#include "platform/win/message_box.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"
#include "softrender/soft_scene.h"
#include "view/gl_backbone_helpers.h"
#include "view/rendering_options.h"
#include "view/rendering_sheet.h"
#include "view/sheet_help.h"
#include "view/view_fixture.h"

namespace {

namespace win = platform::win;

// The window layer, dialog templates, sheets, message boxes, menu dispatcher and rendering options
// are reached through free functions, so their state outlives a test. Both SetUp and TearDown
// reset them, and a test then depends neither on the one before it nor on a run that stopped
// half-way.
class RenderingSheetTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetPropertySheets();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetRenderingSheet();
    ResetRenderingOptions();
    // Registration follows the resets, so that it is made on a cleared dispatcher and template
    // list. Run depends on it: the menu command has to find the sheet.
    RegisterRenderingSheet();
  }
  void TearDown() override {
    // Run leaves its driver installed, and that driver holds references to Run's locals `ran` and
    // `drive`, which are gone by now. It is dropped before anything else is torn down.
    win::SetModalDialogDriver(nullptr);
    win::ResetPropertySheets();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetRenderingSheet();
    ResetRenderingOptions();
    SetOpenGlRendering(false);
    ViewTest::TearDown();
  }

  // Opens Display > Rendering and lets `drive` work the sheet.
  void Run(const std::function<void(win::WindowHandle)>& drive) {
    // Expectations inside `drive` are skipped silently if the sheet never opens, so this flag
    // turns that case into a failure.
    bool ran = false;
    win::SetModalDialogDriver([&](win::WindowHandle sheet, int number) {
      if (number != win::kPropertySheetTemplate) return;
      ran = true;
      drive(sheet);
    });
    // The sheet is modal: the driver has worked it and pressed a button before this call returns,
    // so callers can check the stored settings right after Run.
    DispatchMenuCommand(kMenuDisplayRendering);
    EXPECT_TRUE(ran);
  }

  // Turns to the page before handing out its window, as a user would reach it. The index counts
  // from 0 in tab order, and the same index can mean another page when OpenGL is on.
  static win::WindowHandle Show(win::WindowHandle sheet, int index) {
    EXPECT_TRUE(win::PropSheetSetCurrentPage(sheet, index));
    return win::PropSheetGetPageWindow(sheet, index);
  }
};

TEST(TrackBarScaleTest, PositionsAndValuesConvertBothWays) {
  // Every position reads back to itself.
  for (TrackScale scale : {kSizeScale, kFactorScale, kRibbonScale})
    for (int p = 0; p <= scale.maximum; ++p) EXPECT_EQ(TrackPositionOf(TrackValueOf(p, scale), scale), p);
  // Position 6 reads 0.24 on the size scale, a step of 0.04, so 0.25 / 0.04 = 6.25 goes to 6 and
  // 0.4 to 10. Values outside the scale are held at its ends: 5.0 gives 25 and -1.0 gives 0.
  struct Case {
    double value;
    TrackScale scale;
    int position;
  } cases[] = {{0.25, kSizeScale, 6}, {0.4, kSizeScale, 10}, {1.0, kFactorScale, 13},
               {1.0, kRibbonScale, 13}, {5.0, kSizeScale, 25}, {-1.0, kSizeScale, 0}};
  for (const Case& c : cases) EXPECT_EQ(TrackPositionOf(c.value, c.scale), c.position) << c.value;
  EXPECT_DOUBLE_EQ(TrackValueOf(6, kSizeScale), 0.24);
  // Stick widths are stored as the bar shows them except at the low end, where position 1 stands
  // for a stored 0. Both directions must agree on this, or a width of 0 would change when the
  // sheet is opened and closed with OK.
  EXPECT_EQ(StickWidthPosition(0), 1);
  EXPECT_EQ(StickWidthOf(1), 0);
  EXPECT_EQ(StickWidthOf(7), 7);
}

TEST_F(RenderingSheetTest, GdiSheetHasFivePagesAndOkStoresWhatTheyEdit) {
  SetOpenGlRendering(false);
  Run([](win::WindowHandle sheet) {
    // The page indexes below hold for this count. A failed ASSERT leaves the lambda but not the
    // test, so the expectations after Run are still checked.
    ASSERT_EQ(win::PropSheetGetPageCount(sheet), 5);
    EXPECT_EQ(win::PropSheetGetPageTitle(sheet, 1), "Sticks");
    win::WindowHandle method = Show(sheet, 0);
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(method, kMethodTubes)));
    // The method starts as sticks, so choosing balls is a real change for OK to store.
    win::ClickDialogItem(method, kMethodBalls);
    win::WindowHandle sticks = Show(sheet, 1);
    win::MoveDialogItem(sticks, kPageTrackBar, 1);  // width 1 is stored as 0
    win::WindowHandle balls = Show(sheet, 2);
    win::ClickDialogItem(balls, kBallsShadingBox);
    win::MoveDialogItem(balls, kPageTrackBar, 10);
    win::WindowHandle cylinders = Show(sheet, 3);
    win::ClickDialogItem(cylinders, kColorByElement);
    // One OK has to store the edits of four pages, though the cylinders page is the one in front.
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_OK));
  });
  EXPECT_EQ(GetRenderMethod(), kMethodBalls);
  EXPECT_EQ(GetStickPixelWidth(), 0);
  EXPECT_EQ(GetRenderingSettings().shadedBalls, 1);
  EXPECT_DOUBLE_EQ(GetDisplayState().ballsRadiusValue, 0.4);
  EXPECT_EQ(GetRenderingSettings().colorCylindersByElement, 1);
  // The right values alone would not show that the rest of the program was told, so the
  // announcements are checked as well.
  EXPECT_TRUE(view_test::WasAnnounced(kItemBallsShaded));
  EXPECT_TRUE(view_test::WasAnnounced(kItemBallsRadius));
  EXPECT_TRUE(view_test::WasAnnounced(kItemCylindersColorByElement));
}

TEST_F(RenderingSheetTest, APlottedGridTakesTheNewSizesAndCancelPutsThemBack) {
  SetOpenGlRendering(false);
  SoftSceneContext* scene = GetSoftScene();
  // The scene keeps a bare pointer to this local array, so it has to be cleared before the test
  // returns.
  const double grid[1] = {0.0};
  scene->gridValues = grid;  // a grid is plotted
  // Starting from 0 makes the 5 expected below something that can come from the sheet alone.
  scene->stickWidth = 0;
  Run([](win::WindowHandle sheet) {
    win::WindowHandle sticks = Show(sheet, 1);
    win::MoveDialogItem(sticks, kPageTrackBar, 5);
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_OK));
  });
  EXPECT_EQ(scene->stickWidth, 5);
  Run([](win::WindowHandle sheet) {
    win::WindowHandle sticks = Show(sheet, 1);
    win::MoveDialogItem(sticks, kPageTrackBar, 9);
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_CANCEL));
  });
  // The first OK left 5 here. Had Cancel kept the moved bar, the scene would hold 9.
  EXPECT_EQ(scene->stickWidth, 5);

  // Without a grid the scene is left alone.
  scene->gridValues = nullptr;
  Run([](win::WindowHandle sheet) {
    win::WindowHandle sticks = Show(sheet, 1);
    win::MoveDialogItem(sticks, kPageTrackBar, 7);
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_OK));
  });
  // The option and the scene part here: OK stores 7 as the option, while the scene keeps the 5
  // from when a grid was plotted.
  EXPECT_EQ(scene->stickWidth, 5);
  EXPECT_EQ(GetStickPixelWidth(), 7);
  ResetSoftScene();
}

TEST_F(RenderingSheetTest, UnmovedValuesStayExactAndCancelPutsEverythingBack) {
  SetOpenGlRendering(false);
  // 0.25 lies between two bar positions, 0.24 and 0.28, so a value read back from the bar would
  // show as a change.
  ASSERT_EQ(Assign(kItemBallsRadius, "0.25"), 0);
  ASSERT_EQ(Assign(kItemStickPixelWidth, "4"), 0);
  // OK without touching the bars keeps 0.25 (the bar shows 6, which reads 0.24).
  Run([](win::WindowHandle sheet) {
    win::WindowHandle balls = Show(sheet, 2);
    EXPECT_EQ(win::GetDlgItemPosition(balls, kPageTrackBar), 6);
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_OK));
  });
  EXPECT_DOUBLE_EQ(GetDisplayState().ballsRadiusValue, 0.25);
  view_test::Announced().clear();
  Run([](win::WindowHandle sheet) {
    win::WindowHandle sticks = Show(sheet, 1);
    EXPECT_EQ(win::GetDlgItemPosition(sticks, kPageTrackBar), 4);
    // Each edit differs from its starting value (9 against 4, 0.8 against 0.25, shading on against
    // off), so any that outlived Cancel would be seen.
    win::MoveDialogItem(sticks, kPageTrackBar, 9);
    win::WindowHandle balls = Show(sheet, 2);
    win::MoveDialogItem(balls, kPageTrackBar, 20);
    win::ClickDialogItem(balls, kBallsShadingBox);
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_CANCEL));
  });
  EXPECT_DOUBLE_EQ(GetDisplayState().ballsRadiusValue, 0.25);
  EXPECT_EQ(GetStickPixelWidth(), 4);
  EXPECT_EQ(GetRenderingSettings().shadedBalls, 0);
  EXPECT_EQ(GetRenderMethod(), kMethodSticks);
}

TEST_F(RenderingSheetTest, AddDotsWithOpenGlOffAppliesSticksAndDots) {
  SetOpenGlRendering(false);
  Run([](win::WindowHandle sheet) {
    win::WindowHandle method = Show(sheet, 0);
    // The method itself is left at sticks, so the box alone has to turn it into the combined
    // method.
    win::ClickDialogItem(method, kAddDots);
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_OK));
  });
  EXPECT_EQ(GetRenderMethod(), kMethodSticksAndDots);
}

TEST_F(RenderingSheetTest, OpenGlSheetHasEightPagesWithTheirFactors) {
  SetOpenGlRendering(true);
  Run([](win::WindowHandle sheet) {
    ASSERT_EQ(win::PropSheetGetPageCount(sheet), 8);
    EXPECT_EQ(win::PropSheetGetPageTitle(sheet, 7), "Ribbon-Like Structures");
    win::WindowHandle spheres = Show(sheet, 4);
    // On the factor scale a step is 0.08: position 25 reads 2.0, and position 5 on the tubes page
    // reads 0.4.
    win::MoveDialogItem(spheres, kPageTrackBar, 25);
    win::WindowHandle tubes = Show(sheet, 5);
    // A factor of 1.0 falls at 1.0 / 0.08 = 12.5, which the bar shows as 13.
    EXPECT_EQ(win::GetDlgItemPosition(tubes, kPageTrackBar), 13);
    win::MoveDialogItem(tubes, kPageTrackBar, 5);
    win::WindowHandle ribbon = Show(sheet, 7);
    // The page's bars are numbered upward from kPageTrackBar, and this one edits the sheet
    // thickness. The ribbon scale has 1.0 at 13, so 26 reads 2.0.
    win::MoveDialogItem(ribbon, kPageTrackBar + 1, 26);
    win::ClickDialogItem(ribbon, kHelixClosedBox);
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_OK));
  });
  EXPECT_DOUBLE_EQ(GetRenderingOptions().sphereRadiusFactor, 2.0);
  EXPECT_DOUBLE_EQ(GetRenderingOptions().tubesRadius, 0.4);
  EXPECT_DOUBLE_EQ(GetRibbonFactors().sheetThickness, 2.0);
  EXPECT_FALSE(GetRibbonFactors().helixClosed);
  // The ribbon builder draws with what the page set.
  EXPECT_DOUBLE_EQ(GetBackboneDrawSettings().betaSheetThickness, 2.0);
  EXPECT_FALSE(GetBackboneDrawSettings().closeHelixCylinders);
  // The backbone settings are not among those this fixture resets, so the test puts the defaults
  // back itself.
  GetBackboneDrawSettings() = BackboneDrawSettings{};
}

TEST_F(RenderingSheetTest, F1OnAPageOpensItsDialogsHelpAndHelpTheContents) {
  const win::WindowHandle main = view_test::MakeHelpMainWindow();
  struct Case {
    bool openGl;
    std::vector<int> contexts;  // by page, in order
  } cases[] = {
      {false, {kRenderingMethodPage, kSticksPage, kBallsPage, kCylindersPage, kSpheresPage}},
      {true,
       {kRenderingMethodPage, kVectorLinePage, kBallsGlPage, kCylindersGlPage, kSpheresPage, kTubesPage, kQualityPage,
        kRibbonPage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openGl ? "OpenGL" : "GDI");
    SetOpenGlRendering(c.openGl);
    // Cleared for each sheet, so that the single request expected below belongs to this pass and
    // not to the one before.
    win::ResetHelpDisplay();
    std::vector<int> asked;
    Run([&](win::WindowHandle sheet) {
      asked = view_test::PressF1OnEveryPage(sheet, main);
      win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
    });
    EXPECT_EQ(asked, c.contexts);
    // The ASSERT also guards the index on the next line, which would read past the end of an empty
    // list.
    ASSERT_EQ(win::HelpRequests().size(), 1u);
    EXPECT_EQ(win::HelpRequests()[0].command, win::HELP_CONTENTS);
  }
  // The handle is cleared so that no later test is given this test's window.
  SetMainWindowHandle(0);
}

}  // namespace
