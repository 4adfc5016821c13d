// Printing: where the view lands on the page, the stick width on the page,
// the colours put back after a print, and a print of a scene to a PDF file
// whose page size is checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "command/menu_dispatcher.h"
#include "core/element_table.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/gdi/printer.h"
#include "platform/win/common_dialogs.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "softrender/render_mode.h"
#include "view/annotations.h"
#include "view/display_state.h"
#include "view/printing.h"
#include "view/view_fixture.h"

namespace {

namespace gdi = platform::gdi;
namespace win = platform::win;

// The view is scaled by the tighter of the two ratios and centred in what is left. For 5000 x 7000
// and a 500 x 400 view, the width ratio 10 gives 5000 x 4000 and a top of (7000 - 4000) / 2 =
// 1500. For 5000 x 3000, the height ratio 7.5 gives 3750 x 3000 and a left of 625. A view of size
// zero has no proportions to keep and takes the whole page.
TEST(PrintLayoutTest, TheViewFillsThePageWithItsProportions) {
  struct Case {
    int pageWidth, pageHeight;
    double f;
    int viewWidth, viewHeight;
    PrintRect expected;
  };
  const Case cases[] = {
      {5000, 7000, 1.0, 500, 400, {0, 1500, 5000, 4000}},    // the width fills the page
      {5000, 3000, 1.0, 500, 400, {625, 0, 3750, 3000}},     // the height fills it
      {4000, 4000, 2.0, 400, 400, {1500, 1000, 1000, 2000}},  // tall pixels: half the width in pixels
      {100, 100, 1.0, 0, 0, {0, 0, 100, 100}},               // a view without a size
  };
  for (const Case& c : cases) {
    const PrintRect r = ComputePrintRect(c.pageWidth, c.pageHeight, c.f, c.viewWidth, c.viewHeight, 1.0);
    EXPECT_EQ(r.left, c.expected.left) << c.pageWidth << "x" << c.pageHeight;
    EXPECT_EQ(r.top, c.expected.top) << c.pageWidth << "x" << c.pageHeight;
    EXPECT_EQ(r.width, c.expected.width) << c.pageWidth << "x" << c.pageHeight;
    EXPECT_EQ(r.height, c.expected.height) << c.pageWidth << "x" << c.pageHeight;
  }
}

// The width grows with the page: 5000 / 500 = 10, times 2 gives 20. With a view width of 0 there
// is no ratio, so the width comes back unchanged.
TEST(PrintLayoutTest, SticksKeepTheirWidthRelativeToThePage) {
  EXPECT_EQ(PrintStickWidth(5000, 500, 2), 20);
  EXPECT_EQ(PrintStickWidth(5000, 0, 2), 2);  // a view that has no width yet
}

// Printing starts from the menu command with print dialogs answered by script, a 300 x 200
// viewport and a new temporary folder for the PDF files of each test.
class PrintingTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    // Empties the queue of scripted answers; a print dialog that finds none queued is cancelled,
    // which the last test depends on.
    win::ResetCommonDialogs();
    ResetMenuDispatcher();
    ResetPrinting();
    ResetAnnotations();
    RegisterPrinting();
    SetViewport({0, 0, 300, 200}, 1.0, true);
    // mkdtemp writes the final name over the X characters, so this must be a writable array. The
    // returned pointer refers to it, and folder_ takes a copy before it goes out of scope.
    char pattern[] = "/tmp/print-test-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override {
    win::ResetCommonDialogs();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetPrinting();
    ResetAnnotations();
    std::system(("rm -rf '" + folder_ + "'").c_str());
    ViewTest::TearDown();
  }
  std::string folder_;
};

TEST_F(PrintingTest, InvertingAColourSwapsOnlyTheElementsOfThatColour) {
  const ElementRecord* table = GetElementTable();
  ASSERT_NE(table, nullptr);
  int32_t before[104];
  for (int i = 0; i < 104; ++i) before[i] = table[i].colour;
  InvertElementColor(7);
  for (int i = 0; i < 104; ++i) {
    // Only the low three bits are compared and cleared, and higher bits survive: 7 becomes 0 and
    // 15 becomes 8.
    if ((before[i] & 7) == 7) EXPECT_EQ(table[i].colour, before[i] & ~7) << i;
    else EXPECT_EQ(table[i].colour, before[i]) << i;
  }
  // The table is shared by the whole program, so the colours are put back through a const_cast
  // before other tests read them.
  for (int i = 0; i < 104; ++i) const_cast<ElementRecord*>(table)[i].colour = before[i];
}

TEST_F(PrintingTest, APrintToAPdfFileFillsItsPageAndPutsTheDisplayBack) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> atoms = Atoms(Residue(m, "ALA"), 2);
  test_molecules::Place(atoms[0], 0, 0, 0);
  test_molecules::Place(atoms[1], 1.5, 0, 0);
  AppendToWorkspace(NewShapeAnnotation(10, 10, 50, 50, kAnnotationRectangle));
  const std::string path = folder_ + "/view.pdf";
  win::PrintSettings answer;
  answer.toFile = path;
  // The answer must be queued before the command is sent, because the dialog is asked during the
  // dispatch.
  win::DefaultCommonDialogPresenter().QueuePrint(answer);
  const int32_t background = GetBackgroundColor(), output = GetRenderOutputFlags();
  const ViewRect view = GetViewRect();
  DispatchMenuCommand(kMenuFilePrint);
  EXPECT_EQ(GetBackgroundColor(), background);
  EXPECT_EQ(GetRenderOutputFlags(), output);
  EXPECT_EQ(GetViewRect().right, view.right);
  EXPECT_EQ(GetAnnotationState().printMapping.scaleX, 1.0);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no PDF written";
  const std::string pdf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::smatch match;
  // A PDF MediaBox lists left, bottom, width and height here, in points of 1/72 inch. The match
  // keeps iterators into `pdf`, so that string must outlive it.
  ASSERT_TRUE(std::regex_search(pdf, match, std::regex(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])")));
  // The page the view was printed on, in points, is the page of the file.
  gdi::PrinterOptions options;
  options.toPdf = true;
  options.pdfPath = folder_ + "/probe.pdf";
  gdi::DcHandle probe = gdi::CreatePrinterDc(options);
  ASSERT_NE(probe, nullptr);
  const double dpi = gdi::GetDeviceCaps(*probe, gdi::LOGPIXELSX);
  // Device pixels become points by * 72 / dpi: 5100 pixels at 600 dpi are 612 points. One point of
  // slack allows for rounding.
  EXPECT_NEAR(std::stod(match[1]), gdi::GetDeviceCaps(*probe, gdi::HORZRES) * 72.0 / dpi, 1.0);
  EXPECT_NEAR(std::stod(match[2]), gdi::GetDeviceCaps(*probe, gdi::VERTRES) * 72.0 / dpi, 1.0);
}

TEST_F(PrintingTest, CancellingThePrintDialogPrintsNothing) {
  MoleculeNode* m = Molecule();
  Atoms(Residue(m, "ALA"), 1);
  DispatchMenuCommand(kMenuFilePrint);  // the scripted dialog cancels
  EXPECT_EQ(win::DefaultCommonDialogPresenter().PrintRequests().size(), 1u);
  // Dismissing the dialog is not the same as cancelling a print under way, so the flag stays
  // clear.
  EXPECT_FALSE(IsPrintCancelled());
}

}  // namespace
