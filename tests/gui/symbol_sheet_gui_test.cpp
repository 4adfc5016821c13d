// The Insert Symbols sheet on screen: a real mouse press on a page's drawing
// reaches the page at the page's own coordinates, the page shows the clicked
// character in its preview, and OK inserts it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

#include "command/main_loop.h"
#include "gui/gui_session.h"
#include "core/node_records.h"
#include "core/test_molecules.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"
#include "view/annotation_tools.h"
#include "view/annotations.h"

namespace symbol_sheet_gui_test {

namespace win = platform::win;

namespace {

using gui_test::App;
using gui_test::Settle;

// The pixels of the widget's picture in the preview box that are not the page's ground.
int PreviewInk(QWidget* drawing) {
  const QImage picture = drawing->grab().toImage();
  int ink = 0;
  for (int y = 180; y < 260 && y < picture.height(); ++y)
    for (int x = 140; x < 250 && x < picture.width(); ++x) ink += picture.pixel(x, y) != qRgb(212, 208, 200);
  return ink;
}

class SymbolSheetGuiTest : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    App();
    StructureTest::SetUp();
    win::InstallQtWindowLayer();
    ResetAnnotations();
    RegisterAnnotationDialogs();
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    ResetAnnotations();
    win::ResetPropertySheets();
    win::ResetWindowLayer();
    win::UninstallQtWindowLayer();
    win::ClearDialogTemplates();
    ResetMainLoop();
    StructureTest::TearDown();
  }
};

TEST_F(SymbolSheetGuiTest, APressOnTheDrawingPicksTheCharacterUnderIt) {
  bool ran = false;
  win::SetModalDialogDriver([&](win::WindowHandle sheet, int) {
    ran = true;
    Settle();
    const win::WindowHandle page = win::PropSheetGetPageWindow(sheet, 0);
    QWidget* drawing = win::QtWidgetForWindow(win::GetDlgItem(page, 4102));
    ASSERT_NE(drawing, nullptr);
    const int before = PreviewInk(drawing);
    EXPECT_GT(before, 30) << "the preview of \"1\"";
    // The cell of 'A' is row 1, column 5 of the grid: (75, 40) in the drawing.
    const QPoint at(80, 50);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(drawing->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drawing, &press);
    Settle();
    EXPECT_GT(PreviewInk(drawing), 30);
    EXPECT_NE(PreviewInk(drawing), before) << "the preview shows another character";
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  ShowInsertSymbolsSheet(0);
  EXPECT_TRUE(ran);
  ASSERT_EQ(CountAnnotations(), 1);
  EXPECT_STREQ(ListAnnotations()[0]->text, "A");
}

}  // namespace

}  // namespace symbol_sheet_gui_test
