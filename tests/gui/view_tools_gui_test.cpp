// The mouse tools on screen: the workbench window shown through the toolkit
// (under xvfb-run, or Qt's offscreen platform without a display), real mouse
// events sent to its surface, and the view turned by the rotate tool and
// zoomed by the zoom tool as the user drags.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "command/main_loop.h"
#include "gui/gui_session.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/workbench_modules.h"
#include "view/mouse_tools.h"

namespace view_tools_gui_test {

using namespace shell;

namespace win = platform::win;

namespace {

using gui_test::App;
using gui_test::Settle;

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
  Settle();
}

// The view's rotation about the screen y axis, from the image of the model x axis.
double TurnAboutY() {
  AffineMatrix m = GetViewMatrix();
  RemoveViewScale(&m, false);
  return std::atan2(-m.m[0][2], m.m[0][0]);
}

class ViewToolsGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    config_ = QDir::tempPath().toStdString() + "/quelmar-gui-tools-" + std::to_string(::getpid());
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    win::InstallQtWindowLayer();
    // A user who has run the program before: the settings are read from
    // their file, with no welcome at the first start.
    QDir().mkpath(QString::fromStdString(config_ + "/quelmar"));
    std::ofstream(config_ + "/quelmar/registry.txt") << "[SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences]\n";
    ConnectWorkbenchModules(false, nullptr);
    SetApplicationName(LoadNumberedString(kApplicationNameText));
  }
  void TearDown() override {
    ResetMouseTools();
    if (win::IsWindow(GetMainWindowHandle())) win::DestroyWindow(GetMainWindowHandle());
    ResetWorkspace(1);
    DisconnectWorkbenchModules();
    win::ResetWindowLayer();
    win::UninstallQtWindowLayer();
    ResetStartup();
    ResetMainWindow();
    ResetMainLoop();
    ResetUiHelpers();
    ResetErrorFrames();
    ResetViewState();
    QDir(QString::fromStdString(config_)).removeRecursively();
  }
  std::string config_;
};

TEST_F(ViewToolsGuiTest, DraggingWithTheRotateToolTurnsTheViewAndTheZoomToolZooms) {
  ASSERT_EQ(InitializeApplication("", win::SW_SHOWNORMAL), 1);
  win::WindowHandle main = GetMainWindowHandle();
  Settle();
  QWidget* top = win::QtTopLevelWidgetForWindow(main);
  ASSERT_NE(top, nullptr);
  top->resize(900, 640);
  Settle();
  const ViewArea area = GetViewArea();
  ASSERT_GT(area.width, 100);
  SetViewport({area.left, area.top, area.left + area.width, area.top + area.height}, 1.0, false);
  ResetView();
  QWidget* surface = win::QtWidgetForWindow(main);
  ASSERT_NE(surface, nullptr);

  // Half the view's width with the rotate tool: half a turn.
  SetMouseTool(kToolRotateXY, false);
  const int y = area.top + area.height / 2;
  const QPoint from(area.left + area.width / 4, y);
  const QPoint to(area.left + area.width / 4 + area.width / 2, y);
  if (IsActivationClickPending()) SendMouse(surface, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  SendMouse(surface, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= 10; ++i)
    SendMouse(surface, QEvent::MouseMove, from + (to - from) * i / 10, Qt::NoButton, Qt::LeftButton);
  SendMouse(surface, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(std::fabs(TurnAboutY()), M_PI, 1e-6);
  EXPECT_EQ(win::GetCapture(), 0u);

  // Down over the whole height with the zoom tool: the zoom drag step (10).
  SetMouseTool(kToolZoom, false);
  const double zoom = GetZoomFactor();
  const QPoint top_(area.left + area.width / 2, area.top);
  const QPoint bottom(area.left + area.width / 2, area.top + area.height);
  SendMouse(surface, QEvent::MouseButtonPress, top_, Qt::LeftButton, Qt::LeftButton);
  SendMouse(surface, QEvent::MouseMove, bottom, Qt::NoButton, Qt::LeftButton);
  SendMouse(surface, QEvent::MouseButtonRelease, bottom, Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(GetZoomFactor() / zoom, 10.0, 1e-6);
  EXPECT_EQ(win::GetCursor(), kMouseToolCursorBase + kToolZoom);
}

}  // namespace

}  // namespace view_tools_gui_test
