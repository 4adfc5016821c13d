// The workbench window shown through the toolkit (under xvfb-run, or on Qt's
// offscreen platform when there is no display): the window with its menu bar,
// a menu opened, the status-bar parts laid out, and a screenshot kept as an
// artifact of the build (gui-artifacts/main_window.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QToolBar>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "command/main_loop.h"
#include "gui/gui_session.h"
#include "shell/main_window.h"
#include "command/message_sink.h"
#include "shell/startup.h"
#include "shell/workbench_modules.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "platform/files/program_folders.h"
#include "platform/win/common_controls.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "sequence/docking.h"
#include "sequence/workspace_startup.h"
#include "sequence/workspace_windows.h"

namespace main_window_gui_test {

using namespace shell;

namespace win = platform::win;

// The font configuration and message bus libraries keep their caches until
// the process ends; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

using gui_test::Settle;

// The workbench's own look: tool bars and texts on the window colour.
QApplication& App() {
  static QApplication& app = [] () -> QApplication& {
    QApplication& created = gui_test::App();
    created.setStyleSheet("QToolBar, QLabel { background-color: palette(window); }");
    return created;
  }();
  return app;
}

class MainWindowGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    config_ = QDir::tempPath().toStdString() + "/quelmar-gui-" + std::to_string(::getpid());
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
    QDir(QString::fromStdString(config_)).removeRecursively();
  }
  std::string config_;
};

TEST_F(MainWindowGuiTest, ShowsTheWindowWithItsMenusAndStatusBar) {
  ASSERT_EQ(InitializeApplication("", win::SW_SHOWNORMAL), 1);
  WindowHandle main = GetMainWindowHandle();
  ASSERT_TRUE(win::IsWindow(main));
  Settle();
  QWidget* top = win::QtTopLevelWidgetForWindow(main);
  ASSERT_NE(top, nullptr);
  {
    // As placed at start, before the user sizes anything: the menu bar takes
    // its rows, the client area the window lays out is the one shown, and the
    // status bar lies whole along its bottom.
    QWidget* status = win::QtWidgetForWindow(GetStatusBarHandle());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(win::GetClientRect(main).Height(), status->parentWidget()->height());
    EXPECT_EQ(status->y() + status->height(), status->parentWidget()->height());
  }
  top->resize(900, 640);  // as the user would
  Settle();
  EXPECT_TRUE(top->isVisible());
  EXPECT_TRUE(top->windowTitle().startsWith("Quelmar - ("));

  // The menu bar with the workbench's menus, and one of them opened.
  QMenuBar* bar = top->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QStringList titles;
  for (QAction* action : bar->actions()) titles << action->text();
  EXPECT_TRUE(titles.contains("&File"));
  EXPECT_TRUE(titles.contains("Ca&ncel"));
  EXPECT_TRUE(titles.contains("&Help"));
  QMenu* file = bar->actions().first()->menu();
  ASSERT_NE(file, nullptr);
  file->popup(top->mapToGlobal(QPoint(10, 10)));
  Settle();
  EXPECT_TRUE(file->isVisible());
  EXPECT_GT(file->actions().size(), 10);

  // The status bar in four parts after the size notification, the progress
  // bar inside the second.
  win::Rect client = win::GetClientRect(main);
  int w = client.Width();
  EXPECT_EQ(win::StatusBarGetParts(GetStatusBarHandle()), (std::vector<int>{8 * w / 10, 9 * w / 10, w, -1}));
  win::Rect progress = win::GetWindowRect(GetProgressBarHandle());
  EXPECT_EQ(progress.right, 9 * w / 10);
  EXPECT_GE(progress.left, 8 * w / 10 - 14);
  EXPECT_EQ(win::StatusBarGetText(GetStatusBarHandle(), 0), "");  // nothing to say yet
  QWidget* statusWidget = win::QtWidgetForWindow(GetStatusBarHandle());
  ASSERT_NE(statusWidget, nullptr);
  EXPECT_TRUE(statusWidget->isVisible());
  // Shown where the model placed it: along the bottom of the client area.
  EXPECT_EQ(statusWidget->y() + statusWidget->height(), statusWidget->parentWidget()->height());
  EXPECT_EQ(statusWidget->width(), statusWidget->parentWidget()->width());
  ShowStatusText(kApplicationNameText);
  Settle();
  bool shown = false;
  for (QLabel* label : statusWidget->findChildren<QLabel*>()) shown = shown || label->text() == "Quelmar";
  EXPECT_TRUE(shown);
  EXPECT_NE(top->findChild<QToolBar*>(), nullptr);

  // The window keeps its size while its menu bar grows (a larger font): the
  // client shrinks and the status bar stays whole along its bottom.
  int menuRows = bar->height();
  QFont larger = bar->font();
  larger.setPointSizeF(larger.pointSizeF() * 2);
  bar->setFont(larger);
  Settle();
  ASSERT_GT(bar->height(), menuRows);
  EXPECT_EQ(win::GetClientRect(main).Height(), statusWidget->parentWidget()->height());
  EXPECT_EQ(statusWidget->y() + statusWidget->height(), statusWidget->parentWidget()->height());
  bar->setFont(QFont());
  Settle();

  // The picture, kept with the build.
  QDir artifacts(QString(QUELMAR_BIN_DIR) + "/../gui-artifacts");
  artifacts.mkpath(".");
  QString path = artifacts.filePath("main_window.png");
  QPixmap picture = top->grab();
  EXPECT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(path));
  file->hide();
  Settle();
}

// The sequence workspace at the right of the window: its docked windows shown
// by the toolkit, a window dragged into another group, and a screenshot
// (gui-artifacts/sequence_workspace.png).
class SequenceWorkspaceGuiTest : public MainWindowGuiTest {
 protected:
  void SetUp() override {
    MainWindowGuiTest::SetUp();
    sequence::ResetSequenceWorkspace();
    sequence::RegisterWorkspaceWindows();
  }
  void TearDown() override {
    sequence::ResetSequenceWorkspace();
    MainWindowGuiTest::TearDown();
  }
};

TEST_F(SequenceWorkspaceGuiTest, ShowsTheDockedWindowsAndDocksOneIntoAnotherGroup) {
  ASSERT_EQ(InitializeApplication("", win::SW_SHOWNORMAL), 1);
  WindowHandle main = GetMainWindowHandle();
  Settle();
  QWidget* top = win::QtTopLevelWidgetForWindow(main);
  ASSERT_NE(top, nullptr);
  top->resize(1200, 800);
  Settle();
  WindowHandle container = sequence::ChildContainerWindow();
  ASSERT_TRUE(win::IsWindow(container));
  win::Rect client = win::GetClientRect(main);
  EXPECT_EQ(win::GetWindowRect(container).right, client.right);
  // The molecule view keeps at least half of the window.
  EXPECT_GT(win::GetWindowRect(container).Width(), 0);
  EXPECT_LE(win::GetWindowRect(container).Width() * 2, client.Width());
  // The toolkit shows it where the model placed it.
  QWidget* containerWidget = win::QtWidgetForWindow(container);
  ASSERT_NE(containerWidget, nullptr);
  EXPECT_EQ(containerWidget->x() + containerWidget->width(), containerWidget->parentWidget()->width());

  sequence::ChildControl* project = nullptr;
  sequence::ChildControl* scripter = nullptr;
  for (sequence::ChildControl* c : sequence::ChildControlList()) {
    if (!c->HasOwnWindow()) continue;
    std::string title = win::GetWindowText(c->window);
    if (title == "Project") project = c;
    if (title == "Scripter") scripter = c;
  }
  ASSERT_NE(project, nullptr);
  ASSERT_NE(scripter, nullptr);
  QWidget* projectWidget = win::QtWidgetForWindow(project->window);
  ASSERT_NE(projectWidget, nullptr);
  EXPECT_TRUE(projectWidget->isVisible());

  // The Scripter's tab dragged onto the project window's strip joins its group.
  win::SendMessage(container, win::WM_PAINT, 0, 0);
  auto* from = dynamic_cast<sequence::ChildControl_Tabs*>(scripter->parent);
  auto* to = dynamic_cast<sequence::ChildControl_Tabs*>(project->parent);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  win::Rect header = from->EntryOf(scripter)->tabRect;
  win::SendMessage(container, win::WM_LBUTTONDOWN, 0, win::MakeLParam(header.left + 3, header.top + 5));
  win::SendMessage(container, win::WM_LBUTTONUP, 0, win::MakeLParam(to->rect.right - 60, to->rect.top + 5));
  EXPECT_EQ(scripter->parent, to);
  EXPECT_EQ(to->EntryCount(), 2);
  Settle();

  QDir artifacts(QString(QUELMAR_BIN_DIR) + "/../gui-artifacts");
  artifacts.mkpath(".");
  QPixmap picture = top->grab();
  EXPECT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(artifacts.filePath("sequence_workspace.png")));
}

}  // namespace

}  // namespace main_window_gui_test
