// The Insert Symbols sheet run through the control model: what its pages
// paint (probed on the painted pictures), which character a click picks,
// what OK inserts, which pages the machine's fonts give, and help.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/help_display.h"
#include "platform/win/message_box.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"
#include "view/annotation_tools.h"
#include "view/annotations.h"
#include "view/gl_paint.h"
#include "view/sheet_help.h"
#include "view/view_fixture.h"

namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;

// The tests tell drawn from undrawn by comparing with exactly this colour, so it must match what
// the page paints as its background.
constexpr gdi::ColorRef kGround = gdi::Rgb(212, 208, 200);
// In the drawing's coordinates, 110 by 80 pixels, with the right and bottom edges left out when
// pixels are read. Its top, 180, is where the last grid row ends.
constexpr gdi::Rect kPreview{140, 180, 250, 260};
// The pages by template and drawing control, in the sheet's order.
struct PageIds {
  // The face serves both as the expected page caption and as the font name of an inserted text.
  int templateNumber;
  int control;
  const char* face;
};
constexpr PageIds kSymbolPage{128, 4102, "Symbol"};
constexpr PageIds kWingdingsPage{124, 4098, "Wingdings"};
// The first three pages are there whatever the font probe answers; the last two depend on it. The
// template numbers do not rise in this order, and F1 reports them as help contexts.
constexpr PageIds kAllPages[] = {
    kSymbolPage, kWingdingsPage, {127, 4101, "Webdings"}, {125, 4099, "Wingdings 2"}, {126, 4100, "Wingdings 3"}};

class SymbolSheetTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetPropertySheets();
    gdi::ResetWindowSurfaces();
    ResetMenuDispatcher();
    ResetAnnotations();
    ResetKvnRecords();
    // Comes after the dispatcher and annotation resets, since Run needs the menu command to reach
    // the sheet.
    RegisterAnnotations();
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    win::ResetPropertySheets();
    gdi::ResetWindowSurfaces();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetAnnotations();
    ResetKvnRecords();
    // One test turns the older drawing on, which moves inserted texts, so it is put back for the
    // tests that follow.
    SetOlderDrawingMethod(false);
    ViewTest::TearDown();
  }

  // Opens the sheet from the Annotations menu and lets `drive` work it.
  static void Run(const std::function<void(win::WindowHandle sheet)>& drive) {
    // Most checks sit inside the drive callback. Without this flag, a sheet that never opened
    // would let such a test pass without checking anything.
    bool ran = false;
    // The driver runs while the menu command is still being dispatched, so drive has to press OK
    // or Cancel itself. It captures locals by reference and is therefore removed before Run
    // returns.
    win::SetModalDialogDriver([&](win::WindowHandle sheet, int number) {
      EXPECT_EQ(number, win::kPropertySheetTemplate);
      ran = true;
      drive(sheet);
    });
    DispatchMenuCommand(kMenuAnnotationsSymbols);
    win::SetModalDialogDriver(nullptr);
    EXPECT_TRUE(ran);
  }
  static std::vector<std::string> Titles(win::WindowHandle sheet) {
    std::vector<std::string> titles;
    for (int i = 0; i < win::PropSheetGetPageCount(sheet); ++i) titles.push_back(win::PropSheetGetPageTitle(sheet, i));
    return titles;
  }
  // A left click on the page at page point (x, y).
  static void Click(win::WindowHandle page, int x, int y) {
    // The message goes to the page, not to the drawing, so x and y are each 10 more than in Cell.
    // Page point (87, 55) is drawing point (77, 45), inside the cell of 'A'.
    win::SendMessage(page, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MakeLParam(x, y));
  }
  // Sent rather than posted, so the picture is painted by the time this returns and its pixels can
  // be read at once.
  static void Paint(win::WindowHandle drawing) { win::SendMessage(drawing, win::WM_PAINT, 0, 0); }
  // The pixels of `area` of a painted picture, row by row.
  static std::vector<gdi::ColorRef> Pixels(win::WindowHandle drawing, const gdi::Rect& area) {
    // Entry i is the pixel at column i % width and row i / width of the area; the centring check
    // below relies on this order.
    std::vector<gdi::ColorRef> pixels;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) pixels.push_back(gdi::GetWindowSurfacePixel(drawing, x, y));
    return pixels;
  }
  // How many pixels of `area` are drawn on (not the page's ground).
  static int Ink(win::WindowHandle drawing, const gdi::Rect& area) {
    int ink = 0;
    for (gdi::ColorRef p : Pixels(drawing, area)) ink += p != kGround;
    return ink;
  }
  // The cell of a grid character in the drawing's coordinates.
  static gdi::Rect Cell(int code) {
    // Codes run from 32 to 255, 28 to a row, in cells 15 wide and 20 high that start at y = 20.
    // For 'A', 65 - 32 = 33 gives row 1, column 5 and the cell {75, 40, 90, 60}; 255 gives row 7,
    // column 27.
    const int r = (code - 32) / 28, c = (code - 32) % 28;
    return {15 * c, 20 + 20 * r, 15 * c + 15, 40 + 20 * r};
  }
};

TEST_F(SymbolSheetTest, EachPageIsOneDrawingTenPixelsIntoThePage) {
  for (const PageIds& ids : kAllPages) {
    SCOPED_TRACE(ids.face);
    const win::DialogTemplate* t = win::FindDialogTemplate(ids.templateNumber);
    // Fatal, like the count of controls below, because the lines after them dereference the
    // template and its first control.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->caption, ids.face);
    ASSERT_EQ(t->controls.size(), 1u);
    EXPECT_EQ(t->controls[0].id, ids.control);
    EXPECT_EQ(t->controls[0].kind, win::ControlKind::Picture);
  }
  Run([](win::WindowHandle sheet) {
    const win::WindowHandle drawing = win::GetDlgItem(win::PropSheetGetPageWindow(sheet, 0), kSymbolPage.control);
    const win::Rect place = win::GetWindowRect(drawing);
    // This offset is what separates the page points of a click from the drawing points of Cell and
    // kPreview.
    EXPECT_EQ(place.left, 10);
    EXPECT_EQ(place.top, 10);
    // Room for the 28 cells of a row and for the preview box.
    EXPECT_GE(place.Width(), 28 * 15);
    EXPECT_GE(place.Height(), kPreview.bottom);
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
}

TEST_F(SymbolSheetTest, APagePaintsTheGridAndThePreviewOfOne) {
  Run([this](win::WindowHandle sheet) {
    const win::WindowHandle drawing = win::GetDlgItem(win::PropSheetGetPageWindow(sheet, 0), kSymbolPage.control);
    Paint(drawing);
    // The point lies below the grid and to the right of the preview box, where nothing is drawn.
    EXPECT_EQ(gdi::GetWindowSurfacePixel(drawing, 300, 230), kGround) << "the page's ground";
    EXPECT_EQ(Ink(drawing, Cell(' ')), 0);
    EXPECT_GT(Ink(drawing, Cell('A')), 10);
    EXPECT_GT(Ink(drawing, Cell(255)), 0) << "the last cell";
    EXPECT_EQ(Ink(drawing, {0, 0, 28 * 15, 18}), 0) << "nothing above the first row";
    EXPECT_GT(Ink(drawing, kPreview), 30) << "the preview of \"1\"";
    // The 40-point "1" is centred in the box.
    const std::vector<gdi::ColorRef> box = Pixels(drawing, kPreview);
    // Both start at the opposite edge, so the first drawn pixel replaces them. With no ink at all
    // the midpoint would still be 195, the centre of the box, so only the ink check above catches
    // an empty preview.
    int left = kPreview.right, right = kPreview.left;
    for (int i = 0; i < static_cast<int>(box.size()); ++i)
      if (box[static_cast<size_t>(i)] != kGround) {
        left = std::min(left, kPreview.left + i % kPreview.Width());
        right = std::max(right, kPreview.left + i % kPreview.Width());
      }
    EXPECT_NEAR((left + right) / 2.0, (kPreview.left + kPreview.right) / 2.0, 4);
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
}

TEST_F(SymbolSheetTest, TheSymbolPageDrawsWhatTheSymbolFaceShows) {
  // The cell of code 'a' on the Symbol page, against "α" and "a" drawn with
  // the page's 12-point font at the same place.
  auto reference = [](const char* text) {
    gdi::DcHandle dc = gdi::CreateImageDc(28 * 15, 200);
    gdi::FillRect(*dc, {0, 0, 28 * 15, 200}, gdi::CreateSolidBrush(kGround));
    gdi::LogFont font;
    font.faceName = "Symbol";
    // A negative height asks for the character height rather than the cell height: 12 points at 96
    // dpi are 16 pixels.
    font.height = -16;
    font.charSet = gdi::SYMBOL_CHARSET;
    font.pitchAndFamily = gdi::VARIABLE_PITCH;
    gdi::SelectObject(*dc, gdi::CreateFontIndirect(font));
    // An opaque background would fill the text's box with the background colour and spoil the
    // comparison with the page's ground.
    gdi::SetBkMode(*dc, gdi::TRANSPARENT);
    const gdi::Rect cell = Cell('a');
    // Drawn at the corner of the same cell, {135, 60, 150, 80}, because the pixels are compared
    // one by one and a shift of a single pixel would make them differ.
    gdi::TextOut(*dc, cell.left, cell.top, text);
    std::vector<gdi::ColorRef> pixels;
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x) pixels.push_back(gdi::GetPixel(*dc, x, y));
    return pixels;
  };
  Run([&](win::WindowHandle sheet) {
    const win::WindowHandle drawing = win::GetDlgItem(win::PropSheetGetPageWindow(sheet, 0), kSymbolPage.control);
    Paint(drawing);
    const std::vector<gdi::ColorRef> cell = Pixels(drawing, Cell('a'));
    EXPECT_TRUE(cell == reference("α"));
    // Shows that the comparison can tell the two glyphs apart, so the match above is not empty.
    EXPECT_FALSE(cell == reference("a"));
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
}

TEST_F(SymbolSheetTest, AClickClearsThePreviewAndThePageShowsTheClickedCharacter) {
  Run([this](win::WindowHandle sheet) {
    const win::WindowHandle page = win::PropSheetGetPageWindow(sheet, 0);
    const win::WindowHandle drawing = win::GetDlgItem(page, kSymbolPage.control);
    Paint(drawing);
    // Kept as the picture of the untouched preview, to compare with after each of the two clicks.
    const std::vector<gdi::ColorRef> one = Pixels(drawing, kPreview);
    Click(page, 87, 55);  // the cell of 'A'
    // Read before the next Paint, so this is the work of the click alone: it wipes the box and
    // leaves the new character to the following paint.
    EXPECT_EQ(Ink(drawing, kPreview), 0) << "the box cleared with the page's ground";
    EXPECT_GT(Ink(drawing, Cell('A')), 10) << "the grid stays";
    Paint(drawing);
    EXPECT_GT(Ink(drawing, kPreview), 30);
    EXPECT_FALSE(Pixels(drawing, kPreview) == one) << "no longer \"1\"";
    // Off the grid the preview goes back to "1".
    Click(page, 5, 5);
    Paint(drawing);
    EXPECT_TRUE(Pixels(drawing, kPreview) == one);
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
}

// Needs no fixture, as the pick depends only on the point given. The points are page points, so
// the grid starts at (10, 30).
TEST(SymbolPick, AClickPicksTheCharacterOfItsCellAndOffTheGridOne) {
  struct Case {
    int x, y;
    // Besides the code, a pick answers the point to keep. A point on the grid is kept as it is;
    // any other is replaced by (265, 40), which itself picks '1': column 255 / 15 = 17 of the
    // first row, 32 + 17 = 49.
    int code, keptX, keptY;
  } cases[] = {
      {25, 35, 33, 25, 35},       // column 1 of the first row
      {10, 30, 32, 10, 30},       // the first cell's corner
      {87, 55, 'A', 87, 55},      // row 2, column 5
      {424, 189, 255, 424, 189},  // the last cell
      {265, 40, '1', 265, 40},    // the cell of "1"
      {435, 100, '1', 265, 40},   // right of the grid
      {25, 29, '1', 265, 40},     // above the first row
      {25, 190, '1', 265, 40},    // below the last row
      {0, 0, '1', 265, 40},       // a page never clicked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    // For (424, 189), column 414 / 15 = 27 and row 159 / 20 = 7 give 32 + 7 x 28 + 27 = 255.
    const SymbolPick pick = PickSymbolCell(c.x, c.y);
    EXPECT_EQ(pick.code, c.code);
    EXPECT_EQ(pick.x, c.keptX);
    EXPECT_EQ(pick.y, c.keptY);
  }
}

TEST_F(SymbolSheetTest, OkInsertsTheActivePagesCharacterAsASelectedWhiteText) {
  Run([](win::WindowHandle sheet) {
    Click(win::PropSheetGetPageWindow(sheet, 0), 25, 35);  // '!' on the Symbol page
    // A fatal check inside the callback leaves only the callback, and the test goes on after Run.
    ASSERT_TRUE(win::PropSheetSetCurrentPage(sheet, 1));
    Click(win::PropSheetGetPageWindow(sheet, 1), 87, 55);  // 'A' on the Wingdings page
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  ASSERT_EQ(CountAnnotations(), 1) << "only the page shown acts";
  // The clicks stay for the next time; with the older drawing the text sits higher.
  SetOlderDrawingMethod(true);
  // The sheet opens on the Symbol page again, whose '!' was clicked in the first run but not
  // inserted then. Each page keeps its own click after the sheet closes.
  Run([](win::WindowHandle sheet) { win::PropSheetPressButton(sheet, win::PSBTN_OK); });
  ASSERT_EQ(CountAnnotations(), 2);
  struct Case {
    const char* text;
    const char* face;
    int32_t y1;
  } cases[] = {{"A", "Wingdings", 75}, {"!", "Symbol", 30}};
  // The list is in order of insertion: 'A' from the first OK, then '!' from the second.
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    const AnnotationNode* a = ListAnnotations()[static_cast<size_t>(i)];
    SCOPED_TRACE(c.face);
    EXPECT_EQ(a->kind, kAnnotationText);
    EXPECT_STREQ(a->text, c.text);
    EXPECT_STREQ(a->font.faceName, c.face);
    EXPECT_EQ(a->font.height, -53);
    EXPECT_EQ(a->font.width, 0);
    EXPECT_EQ(a->font.weight, gdi::FW_NORMAL);
    EXPECT_EQ(a->font.charSet, gdi::SYMBOL_CHARSET);
    EXPECT_EQ(a->font.pitchAndFamily, gdi::VARIABLE_PITCH);
    EXPECT_EQ(a->penStyle, 40);
    EXPECT_EQ(a->penWidth, 0);
    EXPECT_EQ(a->colour, gdi::Rgb(255, 255, 255));
    EXPECT_EQ(a->x1, 1);
    EXPECT_EQ(a->y1, c.y1);
    EXPECT_EQ(a->x2, 67);
    // The box is 66 by 58 for both texts; only its top depends on the clicked point and the
    // drawing method.
    EXPECT_EQ(a->y2, c.y1 + 58);
    // Checked after both insertions, so the second text does not take the selection away from the
    // first.
    EXPECT_NE(a->flags & kAnnotationSelected, 0u);
  }
}

TEST_F(SymbolSheetTest, OkAfterNoClickOrAClickOffTheGridInsertsOne) {
  // No page has been clicked since SetUp, so this covers a page's starting state; the second run
  // covers a click that misses the grid.
  Run([](win::WindowHandle sheet) { win::PropSheetPressButton(sheet, win::PSBTN_OK); });
  Run([](win::WindowHandle sheet) {
    // Not painted again since the click: still "1", no control character.
    Click(win::PropSheetGetPageWindow(sheet, 0), 5, 5);
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  ASSERT_EQ(CountAnnotations(), 2);
  EXPECT_STREQ(ListAnnotations()[0]->text, "1");
  // The plain cell arithmetic would turn (5, 5) into row -1, column 0 and so into code 32 - 28 =
  // 4, which is why the pick has to fall back to "1".
  EXPECT_STREQ(ListAnnotations()[1]->text, "1");
}

TEST_F(SymbolSheetTest, TheOptionalPagesFollowTheFacesTheMachineHas) {
  struct Case {
    bool wingdings2, wingdings3;
    std::vector<std::string> titles;
  } cases[] = {
      {false, false, {"Symbol", "Wingdings", "Webdings"}},
      {true, false, {"Symbol", "Wingdings", "Webdings", "Wingdings 2"}},
      {false, true, {"Symbol", "Wingdings", "Webdings", "Wingdings 3"}},
      {true, true, {"Symbol", "Wingdings", "Webdings", "Wingdings 2", "Wingdings 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wingdings2 << c.wingdings3);
    std::vector<std::string> asked;
    // Replaces the question to the machine's fonts, so the result does not depend on what is
    // installed. It refers to locals of this pass, is replaced in the next pass before a sheet
    // opens, and is removed after the loop.
    SetSymbolFontProbe([&](const std::string& face) {
      asked.push_back(face);
      // Any other face is answered with false, yet the first three titles are still expected, so
      // those pages do not depend on the probe.
      return face == "Wingdings 2" ? c.wingdings2 : face == "Wingdings 3" && c.wingdings3;
    });
    Run([&](win::WindowHandle sheet) {
      EXPECT_EQ(Titles(sheet), c.titles);
      // A page of an optional face picks and inserts as the others do.
      ASSERT_TRUE(win::PropSheetSetCurrentPage(sheet, static_cast<int>(c.titles.size()) - 1));
      // The last page is Webdings in the first case and an optional one in the others; point (25,
      // 35) is '!' on each of them.
      Click(win::PropSheetGetPageWindow(sheet, static_cast<int>(c.titles.size()) - 1), 25, 35);
      win::PropSheetPressButton(sheet, win::PSBTN_OK);
    });
    // Two questions for one opening of the sheet, in page order and whatever the answers are.
    EXPECT_EQ(asked, (std::vector<std::string>{"Wingdings 2", "Wingdings 3"}));
    // Texts pile up over the four cases, so only the newest belongs to this one.
    const AnnotationNode* a = ListAnnotations().back();
    EXPECT_STREQ(a->font.faceName, c.titles.back().c_str());
    EXPECT_STREQ(a->text, "!");
  }
  SetSymbolFontProbe(nullptr);
}

// Uses the real lookup, so the machine running the tests must have DejaVu Sans installed.
TEST(SymbolFaces, TheProbeAsksTheMachinesFonts) {
  EXPECT_TRUE(IsFontFacePresent("DejaVu Sans"));
  EXPECT_FALSE(IsFontFacePresent("Quelmar No Such Face"));
}

TEST_F(SymbolSheetTest, F1OnAPageOpensItsDialogsHelpAndHelpTheContents) {
  const win::WindowHandle main = view_test::MakeHelpMainWindow();
  // Clears earlier help requests, so the one counted at the end can only come from this sheet.
  win::ResetHelpDisplay();
  std::vector<int> asked;
  Run([&](win::WindowHandle sheet) {
    EXPECT_TRUE(win::PropSheetHasHelpButton(sheet));
    EXPECT_FALSE(win::PropSheetHasApplyButton(sheet));
    // F1 only posts a request to the main window, and the helper takes it from the queue after
    // each page. The Help button, pressed once at the end, goes to the help display instead.
    asked = view_test::PressF1OnEveryPage(sheet, main);
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
  // The contexts are the template numbers of the pages. No probe is set in this test, so three
  // entries also mean that the machine has neither Wingdings 2 nor Wingdings 3.
  EXPECT_EQ(asked, (std::vector<int>{128, 124, 127}));
  ASSERT_EQ(win::HelpRequests().size(), 1u);
  EXPECT_EQ(win::HelpRequests()[0].command, win::HELP_CONTENTS);
  EXPECT_EQ(CountAnnotations(), 0) << "Cancel inserts nothing";
  // The handle is global, and TearDown resets the window layer it belongs to, so it must not stay
  // set for later tests.
  SetMainWindowHandle(0);
}

}  // namespace
