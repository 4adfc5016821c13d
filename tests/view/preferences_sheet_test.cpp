// The Preferences sheet driven through its pages as a user would, opened by
// its menu command.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "core/error_frames.h"
#include "command/registry_settings.h"
#include "command/state_variable_table.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/help_display.h"
#include "platform/win/message_box.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"
#include "view/display_state.h"
#include "view/image_capture.h"
#include "view/image_setup_page.h"
#include "view/preferences_sheet.h"
#include "view/sheet_help.h"
#include "view/view_fixture.h"
#include "../support/recorded_error_reports.h"

namespace {

namespace win = platform::win;

// Positions count from zero in the order the first test checks, because PropSheetSetCurrentPage
// and PropSheetGetPageWindow take an index and not a page id. Moving a page in the sheet means
// renumbering here.
constexpr int kPageWindow = 0, kPageBond = 1, kPageSelection = 2, kPageIso = 3, kPageTool = 4, kPageButtons = 5,
              kPageImage = 6, kPageSecondary = 7, kPagePaths = 8;

// Each test opens the sheet through Run, which installs a driver and sends the menu command; the
// driver then clicks and types while the sheet is up. Results are read from the global settings
// after Run returns, or from steps_, which stands behind the registered step variables.
class PreferencesTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetPropertySheets();
    ResetMenuDispatcher();
    ResetImageCapture();
    RegisterImageCaptureVariables();
    // Registration comes after the resets above, so each test starts with its own fresh menu
    // command and image variables.
    RegisterPreferencesSheet();
    // The steps as the mouse tools register them.
    for (int32_t item : {kItemXyRotationDrag, kItemZRotationDrag, kItemXyRotationStep, kItemZRotationStep})
      RegisterRealAngleVariable(item, &steps_[item - kItemClipDragStep], 0.0, 3600.0, 0xE00, 2);
    // These are plain lengths and factors with a range of 0 to 1000, while the rotation items
    // above are registered as angles. An item missing from both lists would have no slot in steps_
    // behind it.
    for (int32_t item : {kItemZTranslationDrag, kItemZoomDragStep, kItemClipDragStep, kItemXyTranslationStep,
                         kItemZTranslationStep, kItemZoomStep, kItemClipStep})
      RegisterRealVariable(item, &steps_[item - kItemClipDragStep], 0.0, 1000.0, 0xE00, 2);
    // A start of 2.0 keeps the zoom steps above 1, the lower limit their page enforces, so a test
    // that leaves them alone begins with valid values.
    for (double& step : steps_) step = 2.0;
  }
  void TearDown() override {
    // The driver holds references to locals of Run, which are gone once Run has returned, so it
    // must not stay installed for a later test.
    win::SetModalDialogDriver(nullptr);
    win::ResetPropertySheets();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetPreferencesSheet();
    ResetImageCapture();
    ViewTest::TearDown();
  }

  // Slot 0 belongs to kItemClipDragStep and other items lie at their distance from it. An item
  // numbered below it would index before the array.
  double& Step(int32_t item) { return steps_[item - kItemClipDragStep]; }

  // Drives the sheet to its end within one call: `ran` is set by the driver and checked after the
  // command returns, so a command that opens no sheet fails instead of passing silently. Each
  // `drive` in these tests finishes by pressing OK or Cancel.
  static void Run(const std::function<void(win::WindowHandle)>& drive) {
    bool ran = false;
    win::SetModalDialogDriver([&](win::WindowHandle sheet, int number) {
      // Other dialogs may reach the same driver; skipping them makes `ran` speak for the sheet
      // alone.
      if (number != win::kPropertySheetTemplate) return;
      ran = true;
      drive(sheet);
    });
    DispatchMenuCommand(kMenuFilePreferences);
    EXPECT_TRUE(ran);
  }
  // Switches as a user would, so the page being left gets its chance to refuse. A refusal is
  // recorded as a failure, but the handle of the wanted page is still returned.
  static win::WindowHandle Show(win::WindowHandle sheet, int index) {
    EXPECT_TRUE(win::PropSheetSetCurrentPage(sheet, index));
    return win::PropSheetGetPageWindow(sheet, index);
  }

  // 25179 - 24661 + 1 gives 519 slots, indexes 0 to 518. The items are spread thinly over that
  // span, so most slots back no variable.
  double steps_[25179 - 24661 + 1] = {};
};

TEST_F(PreferencesTest, TheSheetHasItsNinePagesInOrder) {
  Run([](win::WindowHandle sheet) {
    const char* const titles[] = {"Window Color", "Bond Color", "Selection Color", "Isosurface Colors", "Tool",
                                  "Options", "Setup Image", "Secondary Structure Colors", "Paths"};
    // ASSERT leaves just the lambda, which is enough to keep the loop from asking for titles of
    // pages that do not exist.
    ASSERT_EQ(win::PropSheetGetPageCount(sheet), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(win::PropSheetGetPageTitle(sheet, i), titles[i]);
    EXPECT_FALSE(win::PropSheetHasApplyButton(sheet));
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
}

TEST_F(PreferencesTest, OkAppliesTheChosenColoursAndCancelKeepsTheOld) {
  const int32_t background = GetBackgroundColor(), selection = GetSelectionColor();
  Run([](win::WindowHandle sheet) {
    // The control id is the id for black plus the colour number, so +1 should give background
    // colour 1 once OK is pressed.
    win::ClickDialogItem(Show(sheet, kPageWindow), kWindowBlack + 1);
    win::ClickDialogItem(Show(sheet, kPageSelection), kSelectionThickLine + 1 + 4);
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
  EXPECT_EQ(GetBackgroundColor(), background);
  EXPECT_EQ(GetSelectionColor(), selection);
  Run([](win::WindowHandle sheet) {
    win::ClickDialogItem(Show(sheet, kPageWindow), kWindowBlack + 1);
    win::WindowHandle iso = Show(sheet, kPageIso);
    win::ClickDialogItem(iso, kPositiveBlack + 4);
    win::ClickDialogItem(Show(sheet, kPageSecondary), kSecondaryDefault);
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  EXPECT_EQ(GetBackgroundColor(), 1);
  EXPECT_EQ(GetPositiveIsoColor(), 4);
  // All four structure colours come from the single click on kSecondaryDefault.
  EXPECT_EQ(GetHelixColor(), 4);
  EXPECT_EQ(GetBetaSheetColor(), 2);
  EXPECT_EQ(GetBetaTurnColor(), 1);
  EXPECT_EQ(GetRandomCoilColor(), 6);
}

TEST_F(PreferencesTest, BlackBondsOnWhiteTurnOnBlackAndWhiteDrawing) {
  Run([](win::WindowHandle sheet) {
    win::ClickDialogItem(Show(sheet, kPageWindow), kWindowBlack + 7);
    // By Element comes before the colours on this page, so black is at +1, whereas on the window
    // page black itself is the base id.
    win::ClickDialogItem(Show(sheet, kPageBond), kBondByElement + 1);
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  EXPECT_NE(GetRenderOutputFlags() & kOutputBlackWhite, 0);
  // Only the bond colour changes here. The background stays as the first run left it, so the flag
  // must follow the bonds.
  Run([](win::WindowHandle sheet) {
    win::ClickDialogItem(Show(sheet, kPageBond), kBondByElement + 5);
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  EXPECT_EQ(GetRenderOutputFlags() & kOutputBlackWhite, 0);
}

TEST_F(PreferencesTest, StepsAreCheckedAgainstTheirPagesRanges) {
  Run([](win::WindowHandle sheet) {
    win::WindowHandle tool = Show(sheet, kPageTool);
    win::TypeDialogItemText(tool, kDragXyRotationField + 3, "0.5");  // zoom must lie above 1
    // The refused switch leaves the Tool page current, and the same handle is then used to correct
    // the value.
    EXPECT_FALSE(win::PropSheetSetCurrentPage(sheet, kPageButtons));
    win::TypeDialogItemText(tool, kDragXyRotationField + 3, "3");
    win::TypeDialogItemText(tool, kDragXyRotationField, "90");
    win::WindowHandle buttons = Show(sheet, kPageButtons);
    win::TypeDialogItemText(buttons, kButtonXyRotationField, "0");  // the page accepts 0 degrees
    EXPECT_TRUE(win::PropSheetPressButton(sheet, win::PSBTN_OK));
  });
  EXPECT_DOUBLE_EQ(Step(kItemZoomDragStep), 3.0);
  // Angles are typed in degrees and kept in radians: 90 * pi / 180 = 1.5708, or pi / 2.
  EXPECT_NEAR(Step(kItemXyRotationDrag), 3.14159265358979 / 2, 1e-9);
  EXPECT_EQ(Step(kItemXyRotationStep), 0.0);
}

// The recording callback captures nothing, so it reaches the list through this function. The list
// outlives a test, hence the clear before use.
std::vector<int32_t>& Warnings() {
  static std::vector<int32_t> warnings;
  return warnings;
}

TEST_F(PreferencesTest, SetupImageStoresTheFormatsAndWarnsWithoutADestination) {
  Warnings().clear();
  test_support::RecordErrorReports([](MessageKind kind, int32_t id, const char*) {
    if (kind == MessageKind::Warning) Warnings().push_back(id);
  });
  Run([](win::WindowHandle sheet) {
    win::WindowHandle page = Show(sheet, kPageImage);
    EXPECT_EQ(win::IsDlgButtonChecked(page, kImageWorkspace), 1);
    win::ClickDialogItem(page, kImageMetafileBox);
    win::ClickDialogItem(page, kImageClipboardBox);  // now neither file nor clipboard
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  const ImageCaptureSettings& s = GetImageCaptureSettings();
  EXPECT_EQ(s.formatMetafile, 1);
  EXPECT_EQ(s.destinationClipboard, 0);  // stored all the same
  // Comparing the whole list also catches a repeated warning or one with another id.
  EXPECT_EQ(Warnings(), std::vector<int32_t>{kErrNoImageDestination});
}

TEST_F(PreferencesTest, RgbBitmapTakesTheViewToAFileOnly) {
  Run([](win::WindowHandle sheet) {
    win::WindowHandle page = Show(sheet, kPageImage);
    // Full screen is chosen first so that the RGB click has something to move back to the
    // workspace.
    win::ClickDialogItem(page, kImageFullScreen);
    win::ClickDialogItem(page, kImageRgbBox);
    EXPECT_EQ(win::IsDlgButtonChecked(page, kImageWorkspace), 1);
    EXPECT_EQ(win::IsDlgButtonChecked(page, kImageFileBox), 1);
    EXPECT_EQ(win::IsDlgButtonChecked(page, kImageBitmapBox), 0);
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(page, kImageClipboardBox)));
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  const ImageCaptureSettings& s = GetImageCaptureSettings();
  EXPECT_EQ(s.window, kImageWorkspace);
  EXPECT_EQ(s.formatBitmapRgb, 1);
  EXPECT_EQ(s.destinationFile, 1);
  EXPECT_EQ(s.destinationClipboard, 0);
}

TEST_F(PreferencesTest, ATemporaryFolderGetsItsTrailingSlash) {
  GetProgramPaths().tempFolder = "/tmp/old/";
  Run([](win::WindowHandle sheet) {
    win::WindowHandle page = Show(sheet, kPagePaths);
    // Typed without a final slash, so the one in the result must have been added by the sheet.
    win::TypeDialogItemText(page, kExecutableFolderField + 5, "/var/tmp/quelmar");
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  EXPECT_EQ(GetProgramPaths().tempFolder, "/var/tmp/quelmar/");
}

TEST_F(PreferencesTest, F1OnAPageOpensItsHelpAndHelpTheContents) {
  const win::WindowHandle main = view_test::MakeHelpMainWindow();
  // Clears earlier requests, since the count below must be exactly one.
  win::ResetHelpDisplay();
  std::vector<int> asked;
  Run([&](win::WindowHandle sheet) {
    asked = view_test::PressF1OnEveryPage(sheet, main);
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
  EXPECT_EQ(asked,
            (std::vector<int>{kWindowColorPage, kBondColorPage, kSelectionColorPage, kIsosurfaceColorPage,
                              kToolStepsPage, kButtonStepsPage, kSetupImagePage, kSecondaryColorPage, kPathsPage}));
  ASSERT_EQ(win::HelpRequests().size(), 1u);
  EXPECT_EQ(win::HelpRequests()[0].command, win::HELP_CONTENTS);
  // TearDown resets the window layer, so the handle of this window must not remain set as the main
  // one.
  SetMainWindowHandle(0);
}

}  // namespace
