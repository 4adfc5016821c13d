// The annotation tools driven with client-pixel gestures, and their dialogs
// (text, options, symbols) driven through the control model as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/win/common_dialogs.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"
#include "view/annotation_tools.h"
#include "view/annotations.h"
#include "view/display_state.h"
#include "view/gl_paint.h"
#include "view/view_fixture.h"

namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;

// Drives the annotation tools with mouse messages and works their dialogs through a scripted
// driver, then checks the annotation list, the defaults and the rubber band. Gesture and Drag feed
// the tools, while Drive answers the one modal dialog that an action is expected to open. The
// window layer, menu dispatcher and annotations are state shared by the whole process, so they are
// reset both before and after a test. The SymbolFontText tests at the end need none of this and
// check the symbol table alone.
class AnnotationToolTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetCommonDialogs();
    win::ResetPropertySheets();
    ResetMenuDispatcher();
    ResetAnnotations();
    ResetKvnRecords();
    // Comes after the resets, so that they cannot undo what it registers.
    RegisterAnnotations();
  }
  void TearDown() override {
    // A driver can hold references to a test's local variables, so it goes before anything else is
    // torn down.
    win::SetModalDialogDriver(nullptr);
    win::ResetPropertySheets();
    win::ResetCommonDialogs();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetAnnotations();
    ResetKvnRecords();
    ViewTest::TearDown();
  }

  // The steps need not make a whole drag: the tool keeps its state between calls, so a test can
  // stop halfway and look.
  static void Gesture(int32_t tool, std::initializer_list<std::pair<uint32_t, std::pair<int, int>>> steps,
                      int32_t tolerance = 6) {
    for (const auto& [message, point] : steps) AnnotationToolMouse(tool, message, 0, point.first, point.second, tolerance);
  }
  // Passes through the midpoint before the end, so the tool sees movement as well as a press and a
  // release; (100, 100) to (60, 130) goes by way of (80, 115).
  static void Drag(int32_t tool, int x1, int y1, int x2, int y2, int32_t tolerance = 6) {
    Gesture(tool, {{win::WM_LBUTTONDOWN, {x1, y1}},
                   {win::WM_MOUSEMOVE, {(x1 + x2) / 2, (y1 + y2) / 2}},
                   {win::WM_MOUSEMOVE, {x2, y2}},
                   {win::WM_LBUTTONUP, {x2, y2}}},
            tolerance);
  }

  // Lets `drive` work the modal dialog `expected` that `open` runs.
  static void Drive(int expected, const std::function<void()>& open, const std::function<void(win::WindowHandle)>& drive) {
    // Shows that the dialog really opened; otherwise the checks inside `drive` could be skipped
    // without a failure.
    bool ran = false;
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      EXPECT_EQ(number, expected);
      ran = true;
      drive(dialog);
    });
    open();
    EXPECT_TRUE(ran);
    // The driver refers to `ran` and `drive`, which end with this call.
    win::SetModalDialogDriver(nullptr);
  }
};

TEST_F(AnnotationToolTest, ShapeDragsMakeOrderedShapesAndShowTheirBandOnlyWhileMoving) {
  // Stops before the release to see the band while it is up. The drag runs leftwards from x = 200
  // to 100, so the stored box must have its x ends swapped.
  Gesture(kToolAnnotationRectangle, {{win::WM_LBUTTONDOWN, {200, 50}}, {win::WM_MOUSEMOVE, {150, 100}}});
  EXPECT_TRUE(GetRubberBandOverlay().shown[kRubberAnnotationRect]);
  Gesture(kToolAnnotationRectangle, {{win::WM_LBUTTONUP, {100, 150}}});
  EXPECT_FALSE(GetRubberBandOverlay().shown[kRubberAnnotationRect]);
  // The press sets the ellipse's centre. The pointer ends 40 to the left of it, and the stored
  // corner is mirrored to x = 100 + 40 = 140.
  Drag(kToolAnnotationEllipse, 100, 100, 60, 130);
  ASSERT_EQ(CountAnnotations(), 2);
  const AnnotationNode* box = ListAnnotations()[0];
  EXPECT_EQ(box->kind, kAnnotationRectangle);
  EXPECT_EQ(box->x1, 100);
  EXPECT_EQ(box->y1, 50);
  EXPECT_EQ(box->x2, 200);
  EXPECT_EQ(box->y2, 150);
  const AnnotationNode* ellipse = ListAnnotations()[1];
  EXPECT_EQ(ellipse->x2, 140);  // the corner right of and below the centre
}

TEST_F(AnnotationToolTest, AReleaseWithoutAPressMakesNothing) {
  Gesture(kToolAnnotationLine, {{win::WM_LBUTTONUP, {10, 10}}});
  Gesture(kToolAnnotationEllipse, {{win::WM_MOUSEMOVE, {10, 10}}, {win::WM_LBUTTONUP, {20, 20}}});
  EXPECT_EQ(CountAnnotations(), 0);
}

TEST_F(AnnotationToolTest, LineEndsSnapToExistingLineEndsWithGravity) {
  Drag(kToolAnnotationLine, 10, 10, 100, 10);
  // The release is 3 off in each direction, within the tolerance of 6, so the end moves onto the
  // first line's.
  Drag(kToolAnnotationLine, 50, 80, 103, 13);  // released 4 pixels from (100, 10)
  ASSERT_EQ(CountAnnotations(), 2);
  const AnnotationNode* second = ListAnnotations()[1];
  EXPECT_EQ(second->x2, 100);
  EXPECT_EQ(second->y2, 10);
  GetAnnotationState().gravity = false;
  // Starts 2 off (10, 10) in each direction, near enough to snap if gravity were still on.
  Drag(kToolAnnotationLine, 12, 12, 60, 60);
  EXPECT_EQ(ListAnnotations()[2]->x1, 12);
}

TEST_F(AnnotationToolTest, StereoRefusesEveryPress) {
  SetStereo(true);
  Drag(kToolAnnotationRectangle, 10, 10, 50, 50);
  bool opened = false;
  // An empty list alone would not prove the refusal, since the text tool opens its dialog before
  // it makes anything; this records whether one opened.
  win::SetModalDialogDriver([&](win::WindowHandle, int) { opened = true; });
  Gesture(kToolAnnotationText, {{win::WM_LBUTTONDOWN, {10, 10}}});
  win::SetModalDialogDriver(nullptr);
  SetStereo(false);
  EXPECT_EQ(CountAnnotations(), 0);
  EXPECT_FALSE(opened);
}

TEST_F(AnnotationToolTest, TheTextToolPlacesAMeasuredTextAtTheClick) {
  Drive(kAnnotationTextDialog, [] { Gesture(kToolAnnotationText, {{win::WM_LBUTTONDOWN, {120, 80}}}); },
        [](win::WindowHandle d) {
          win::TypeDialogItemText(d, kFontFaceBox, "DejaVu Sans");
          win::TypeDialogItemText(d, kFontSizeBox, "12");
          win::TypeDialogItemText(d, kAnnotationTextBox, "Hi\nthere");
          win::ClickDialogItem(d, kAnnotationCentreBox);
          win::ClickDialogItem(d, win::IDOK);
        });
  ASSERT_EQ(CountAnnotations(), 1);
  const AnnotationNode* a = ListAnnotations()[0];
  EXPECT_STREQ(a->text, "Hi\r\nthere");
  EXPECT_EQ(a->x1, 120);
  EXPECT_EQ(a->y1, 80);
  // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels; the minus sign asks for character
  // height rather than cell height.
  EXPECT_EQ(a->font.height, -16);
  // On a text the pen style repeats the point size typed in the dialog.
  EXPECT_EQ(a->penStyle, 12);
  EXPECT_STREQ(a->font.faceName, "DejaVu Sans");
  EXPECT_NE(a->flags & kAnnotationCentred, 0u);
  // Measures the text again with the stored font instead of expecting fixed numbers, so the check
  // holds whatever the font's metrics are.
  gdi::DcHandle dc = gdi::CreateImageDc(1, 1);
  gdi::FontHandle font = gdi::CreateFontIndirect(AnnotationLogFontOf(a->font));
  gdi::SelectObject(*dc, font);
  int32_t width = 0, height = 0;
  MeasureAnnotationText(*dc, a->text, &width, &height);
  EXPECT_EQ(a->x2, 120 + width);
  EXPECT_EQ(a->y2, 80 + height);
}

TEST_F(AnnotationToolTest, LongTextsKeepTheirFirst199Characters) {
  EXPECT_EQ(AnnotationTextFromEdit(std::string(250, 'x')).size(), 199u);
  EXPECT_EQ(AnnotationTextFromEdit("a\nb"), "a\r\nb");
  EXPECT_EQ(CharsetForFace("Wingdings 3"), gdi::SYMBOL_CHARSET);
  EXPECT_EQ(CharsetForFace("wingdings"), gdi::DEFAULT_CHARSET);  // exact names only
}

TEST_F(AnnotationToolTest, EditTextChangesTheSelectedTextAndKeepsItsPlace) {
  Drive(kAnnotationTextDialog, [] { Gesture(kToolAnnotationText, {{win::WM_LBUTTONDOWN, {30, 40}}}); },
        [](win::WindowHandle d) {
          win::TypeDialogItemText(d, kAnnotationTextBox, "old");
          win::ClickDialogItem(d, win::IDOK);
        });
  // The command edits the selected annotation, and setting the flag directly spares the test a
  // selecting gesture.
  ListAnnotations()[0]->flags |= kAnnotationSelected;
  Drive(kAnnotationTextDialog, [] { DispatchMenuCommand(kMenuAnnotationsEditText); },
        [](win::WindowHandle d) {
          EXPECT_EQ(win::GetDlgItemText(d, kAnnotationTextBox), "old");
          win::TypeDialogItemText(d, kAnnotationTextBox, "newer");
          win::SelectDialogListItem(d, kFontColorBox, 9);  // red
          win::ClickDialogItem(d, win::IDOK);
        });
  ASSERT_EQ(CountAnnotations(), 1);
  const AnnotationNode* a = ListAnnotations()[0];
  EXPECT_STREQ(a->text, "newer");
  EXPECT_EQ(a->x1, 30);
  // Colours are laid out as 0x00BBGGRR, so pure red is the low byte.
  EXPECT_EQ(a->colour, 0x0000FFu);
  // The pen width of a text holds the colour's place in the list, the 9 chosen above.
  EXPECT_EQ(a->penWidth, 9);
}

TEST_F(AnnotationToolTest, OptionsOfferLineTypesOnlyForThinPens) {
  GetAnnotationDefaults().penStyle = 2;
  Drive(kAnnotationOptionsDialog, [] { DispatchMenuCommand(kMenuAnnotationsOptions); },
        [](win::WindowHandle d) {
          // The line type buttons have consecutive numbers, so style 2 is the third button.
          EXPECT_EQ(win::IsDlgButtonChecked(d, kLineSolidButton + 2), 1);
          win::TypeDialogItemText(d, kLineWidthEdit, "3");
          EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(d, kLineSolidButton)));
          win::ClickDialogItem(d, kFillShapesBox);
          win::ClickDialogItem(d, win::IDOK);
        });
  EXPECT_EQ(GetAnnotationDefaults().penWidth, 3);
  // Disabling the buttons does not clear the choice: the style set before the dialog is still
  // there after OK with a wide pen.
  EXPECT_EQ(GetAnnotationDefaults().penStyle, 2);
  EXPECT_EQ(GetAnnotationDefaults().filled, 1);
}

TEST_F(AnnotationToolTest, AnOutOfRangeWidthKeepsTheOptionsOpen) {
  Drive(kAnnotationOptionsDialog, [] { ShowAnnotationOptions(); },
        [](win::WindowHandle d) {
          win::TypeDialogItemText(d, kLineWidthEdit, "11");
          win::ClickDialogItem(d, win::IDOK);
          EXPECT_TRUE(win::IsWindow(d));
          // The refused OK leaves the modal dialog running, so it has to be cancelled for the call
          // to return.
          win::ClickDialogItem(d, win::IDCANCEL);
        });
  EXPECT_EQ(GetAnnotationDefaults().penWidth, 1);
}

TEST_F(AnnotationToolTest, WithOpenGlTheLayerIsAlwaysInFront) {
  SetOpenGlRendering(true);
  Drive(kAnnotationOptionsDialog, [] { ShowAnnotationOptions(); },
        [](win::WindowHandle d) { win::ClickDialogItem(d, win::IDOK); });
  SetOpenGlRendering(false);
  EXPECT_TRUE(IsAnnotationLayerInFront());
}

TEST_F(AnnotationToolTest, TheColourChooserColoursNewAndSelectedShapes) {
  Drag(kToolAnnotationLine, 0, 0, 50, 50);
  ListAnnotations()[0]->flags |= kAnnotationSelected;
  // The answer is queued beforehand, because the double click opens the colour dialog and takes
  // its result within the same call.
  win::DefaultCommonDialogPresenter().QueueColor(win::ScriptedCommonDialogPresenter::ColorAnswer{0x123456, {}});
  AnnotationToolButtonDoubleClicked(kToolAnnotationLine);
  EXPECT_EQ(GetAnnotationDefaults().shapeColour, 0x123456u);
  EXPECT_EQ(ListAnnotations()[0]->colour, 0x123456u);
}

// Code 0xA3 shows the difference, as it is ≤ in Symbol but £ in Wingdings. 0xB1 is ± either way,
// since Symbol and Latin-1 agree there.
TEST(SymbolFontText, TheSymbolFaceShowsWhatItDrawsAndTheOthersLatin1) {
  struct Case {
    const char* face;
    int code;
    const char* text;
  } cases[] = {
      {"Symbol", 'a', "α"},  {"Symbol", 'W', "Ω"},     {"Symbol", 'V', "ς"},     {"Symbol", 0x22, "∀"},
      {"Symbol", 0xA3, "≤"}, {"Symbol", 0xB1, "±"},    {"Symbol", 0xD6, "√"},    {"Symbol", 0xAE, "→"},
      {"Symbol", '1', "1"},  {"Symbol", 0x7F, "\x7F"},  // no character there: Latin-1
      {"Symbol", 0xF0, "ð"}, {"Wingdings", 'a', "a"},  {"Wingdings", 0xA3, "£"}, {"Webdings", 0xB1, "±"},
  };
  for (const Case& c : cases) EXPECT_EQ(SymbolCharacterText(c.face, c.code), c.text) << c.face << " " << c.code;
}

// Runs the generator into a temporary file and compares it with the table in the source tree, so a
// hand edit or a forgotten regeneration fails here. It needs perl on the path.
TEST(SymbolFontText, TheShippedTableIsWhatTheToolMakes) {
  const std::string root = std::string(QUELMAR_TEST_DATA) + "/../..";
  const std::string made = testing::TempDir() + "symbol_font_unicode.cpp";
  const std::string command = "perl " + root + "/tools/fonts/make_symbol_table.pl " + made;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Compares inside EXPECT_TRUE so that a difference prints the short message and not both files.
  EXPECT_TRUE(read(made) == read(root + "/view/symbol_font_unicode.cpp"))
      << "view/symbol_font_unicode.cpp differs from the tool's output";
  std::remove(made.c_str());
}

}  // namespace
