// The Element Table on screen: its owner-drawn element buttons shown through
// the toolkit (under xvfb-run, or Qt's offscreen platform without a display),
// drawn by the table, and clicked with real mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "building/element_buttons.h"
#include "building/element_table_dialog.h"
#include "command/main_loop.h"
#include "gui/gui_session.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"

namespace win = platform::win;
namespace look = element_buttons;

namespace {

using gui_test::App;
using gui_test::Settle;

void Click(QWidget* widget, bool twice) {
  const QPoint at(widget->width() / 2, widget->height() / 2);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
  // The second click of a double click: a double-click event, then the release.
  if (twice) {
    QPointer<QWidget> alive(widget);  // the double click may close the dialog
    for (QEvent::Type type : {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      if (alive.isNull()) break;
      QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonDblClick ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(widget, &event);
    }
  }
  Settle();
}

QRgb Shown(platform::gdi::ColorRef colour) {
  return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

class ElementTableGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    win::InstallQtWindowLayer();
    InstallElementTable(BuildElementTable(false));
    RegisterElementTableDialog();
  }
  void TearDown() override {
    ResetElementTableDialog();
    ResetElementTable();
    win::ResetWindowLayer();
    win::UninstallQtWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    ResetUiHelpers();
    ResetMainLoop();
    ResetErrorFrames();
  }
  static QWidget* Button(int element) {
    return win::QtWidgetForWindow(win::GetDlgItem(GetElementTableWindow(), kLonePairButton + element));
  }
};

TEST_F(ElementTableGuiTest, TheButtonsAreDrawnByTheTableAndClickedWithTheMouse) {
  SetDefaultElement(6);
  OpenDefaultElementDialog();
  Settle();
  ASSERT_NE(GetElementTableWindow(), 0u);
  QWidget* carbon = Button(6);
  QWidget* nitrogen = Button(7);
  ASSERT_NE(carbon, nullptr);
  ASSERT_NE(nitrogen, nullptr);
  EXPECT_EQ(carbon->size(), QSize(kElementButtonWidth, kElementButtonHeight));

  // What the toolkit shows is what the table drew: carbon sunken, nitrogen raised.
  QImage sunken = carbon->grab().toImage();
  QImage raised = nitrogen->grab().toImage();
  EXPECT_EQ(sunken.pixel(1, kElementButtonHeight / 2), Shown(look::kShadow));
  EXPECT_NE(sunken.pixel(3, 3), sunken.pixel(4, 3)) << "the checkerboard of the selection brush";
  EXPECT_EQ(raised.pixel(1, kElementButtonHeight / 2), Shown(look::kLight));
  EXPECT_EQ(raised.pixel(3, 3), Shown(look::kFace));

  // A click makes nitrogen the default element and both buttons show it.
  Click(nitrogen, false);
  EXPECT_EQ(GetDefaultElement(), 7);
  EXPECT_EQ(nitrogen->grab().toImage().pixel(1, kElementButtonHeight / 2), Shown(look::kShadow));
  EXPECT_EQ(carbon->grab().toImage().pixel(1, kElementButtonHeight / 2), Shown(look::kLight));

  // A double click chooses and closes the table.
  Click(Button(8), true);
  EXPECT_EQ(GetDefaultElement(), 8);
  EXPECT_EQ(GetElementTableWindow(), 0u);
}

}  // namespace
