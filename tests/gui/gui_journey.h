// What the sessions of the real program share: input as the user gives it
// (clicks, keys, menu items, answers to boxes, names in the file dialog), the
// steps a session runs from the program's own event loop, and the fixture
// that starts the program on a file in private folders.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#if defined(__SANITIZE_ADDRESS__) || defined(QUELMAR_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/ui_helpers.h"
#include "files/document_state.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"

namespace gui_journey {

namespace fs = std::filesystem;

// ---- Real input ---------------------------------------------------------------------------------

inline void Click(QWidget* widget, QPoint at) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
}

inline void ClickCentre(QWidget* widget) { Click(widget, widget->rect().center()); }

// A key pressed and released, posted so that it arrives through the event
// loop the program is running (the workbench's accelerators are translated
// there, and a dialog the key opens runs its own loop from there).
inline void PostKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {}) {
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

// A caption as the user reads it: no access-key mark, no accelerator.
inline QString Plain(QString caption) {
  caption = caption.section('\t', 0, 0);
  caption.remove('&');
  return caption;
}

// ---- The session ----------------------------------------------------------------------------------

struct Session {
  fs::path folder;
  std::vector<std::string> faults;
};

inline Session* g_session = nullptr;

inline void Fault(const std::string& text) { g_session->faults.push_back(text); }

inline QWidget* MainTop() { return platform::win::QtTopLevelWidgetForWindow(GetMainWindowHandle()); }
inline QWidget* ViewSurface() { return platform::win::QtWidgetForWindow(GetMainWindowHandle()); }
inline QMenuBar* MainMenuBar() { return MainTop() ? MainTop()->findChild<QMenuBar*>() : nullptr; }

// The action of the bar with that caption (a menu's title or an item on the bar).
inline QAction* BarAction(const QString& caption) {
  QMenuBar* bar = MainMenuBar();
  if (bar == nullptr) return nullptr;
  for (QAction* action : bar->actions())
    if (Plain(action->text()) == caption) return action;
  return nullptr;
}

// Opens a menu of the bar with a click and chooses an item with another;
// false while the menu is not there yet. A grey item is a fault.
inline bool ClickMenuItem(const QString& menuCaption, const QString& itemCaption) {
  QMenuBar* bar = MainMenuBar();
  if (bar == nullptr) return false;
  QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (open == nullptr) {
    if (QAction* action = BarAction(menuCaption)) Click(bar, bar->actionGeometry(action).center());
    return false;
  }
  for (QAction* action : open->actions()) {
    if (Plain(action->text()) != itemCaption) continue;
    if (!action->isEnabled()) {
      Fault((menuCaption + " > " + itemCaption + " is grey").toStdString());
      open->close();
      return true;
    }
    Click(open, open->actionGeometry(action).center());
    return true;
  }
  return false;
}

// The state of an item of a menu of the bar, read as the user sees it when
// the menu opens: 1 enabled, 0 grey, -1 not found.
inline int MenuItemEnabled(const QString& menuCaption, const QString& itemCaption) {
  QAction* title = BarAction(menuCaption);
  if (title == nullptr || title->menu() == nullptr) return -1;
  QMenu* menu = title->menu();
  emit menu->aboutToShow();  // the menu is filled as it opens
  for (QAction* item : menu->actions())
    if (Plain(item->text()) == itemCaption) return item->isEnabled() ? 1 : 0;
  return -1;
}

template <class T>
T* Modal() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? qobject_cast<T*>(modal) : nullptr;
}

inline QWidget* ModalWithControl(int id) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return nullptr;
  return modal->findChild<QWidget*>(QStringLiteral("control-%1").arg(id));
}

inline bool ClickControl(int id) {
  QWidget* control = ModalWithControl(id);
  if (control == nullptr || !control->isVisible()) return false;
  ClickCentre(control);
  return true;
}

// Answers the question box on screen with the button of that caption.
inline bool Answer(const QString& caption, QString* text = nullptr) {
  auto* box = Modal<QMessageBox>();
  if (box == nullptr) return false;
  for (QAbstractButton* button : box->buttons()) {
    if (Plain(button->text()) != caption) continue;
    if (text) *text = box->text();
    ClickCentre(button);
    return true;
  }
  return false;
}

// Names a file in the file dialog on screen and presses its Open (Save) button.
inline bool ChooseInFileDialog(const fs::path& path) {
  auto* dialog = Modal<QFileDialog>();
  if (dialog == nullptr || !dialog->isVisible()) return false;
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  if (name == nullptr) return false;
  // The whole path at once (typed a key at a time, the dialog's completion
  // of folder names takes over part of it).
  name->setFocus();
  name->setText(QString::fromStdString(path.string()));
  // The name's completions go away, and the dialog's Open (Save) button is
  // pressed.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  if (buttons == nullptr) return false;
  for (QAbstractButton* button : buttons->buttons())
    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
      if (!button->isEnabled()) Fault("the file dialog's button is grey for " + path.string());
      ClickCentre(button);
    }
  return true;
}

// ---- The steps --------------------------------------------------------------------------------------

struct Step {
  const char* what;
  std::function<bool()> done;  // acts and answers true once the step is over
};

inline std::vector<Step> (*g_steps)() = nullptr;

// Runs the steps from a timer of the program's own loop. A step that never
// comes to pass ends the session (its dialogs closed, the program told to
// end), so that the test reports it instead of waiting.
inline void RunSteps() {
  static std::vector<Step> steps;
  static size_t next = 0;
  static int ticks = 0;
  steps = g_steps();
  next = 0;
  ticks = 0;
  auto* timer = new QTimer(QApplication::instance());
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, [timer] {
    if (next >= steps.size()) {
      timer->stop();
      return;
    }
    if (steps[next].done()) {
      std::fprintf(stderr, "journey: %s\n", steps[next].what);
      ++next;
      ticks = 0;
      return;
    }
    if (++ticks < 600) return;
    std::string up;
    if (QWidget* modal = QApplication::activeModalWidget()) {
      up = std::string(" (on screen: ") + modal->metaObject()->className() + " \"" +
           modal->windowTitle().toStdString() + "\"";
      if (auto* box = qobject_cast<QMessageBox*>(modal)) up += ": " + box->text().toStdString();
      up += ")";
    }
    Fault(std::string("never came to pass: ") + steps[next].what + up + "; the file is \"" +
          GetCurrentFileName() + "\"");
    next = steps.size();
    // Whatever question is up goes away without saving, and the program ends.
    QTimer::singleShot(0, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      if (QWidget* top = MainTop()) top->close();
    });
    auto* closer = new QTimer(QApplication::instance());
    closer->setInterval(100);
    QObject::connect(closer, &QTimer::timeout, [] {
      if (Answer("No")) return;
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    closer->start();
  });
  timer->start();
}

// A user's folders for the session, a first run behind them, the program
// started on a file under the display with the steps; answers its exit
// status. The session's folder holds the files the steps use.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs a display (run under xvfb-run)";
    char pattern[] = "/tmp/quelmar-journey-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    session_.folder = pattern;
    g_session = &session_;
    // The program's own settings, data and conversation folders.
    const fs::path run = session_.folder / "run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    setenv("XDG_CONFIG_HOME", (session_.folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (session_.folder / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);

    // A user who has run the workbench before: the first run's welcome (a
    // box that waits for its OK) is behind them, and their settings are saved.
    std::ofstream(session_.folder / "empty.scr") << "\n";
    std::string empty = (session_.folder / "empty.scr").string();
    char headless[] = "-headless";
    char first[] = "quelmar";
    char* firstArgv[] = {first, headless, empty.data(), nullptr};
    // Two toolkit applications in one process: the toolkit unloads plugins
    // when one ends, and what they keep is then reported without a module
    // name that a suppression could match. The sessions look for faults a
    // user sees; the leak checks are the other tests'.
#if defined(__SANITIZE_ADDRESS__) || defined(QUELMAR_SANITIZED)
    __lsan_disable();
#endif
    ASSERT_EQ(RunQuelmarApp(3, firstArgv, nullptr), 0);
    // The headless run chose the toolkit's off-screen platform for itself
    // (and the test runner may have chosen it for the tests without a
    // display): the session goes through the display's own windows.
    unsetenv("QT_QPA_PLATFORM");
  }
  void TearDown() override {
    g_session = nullptr;
    g_steps = nullptr;
    std::error_code ignored;
    if (!session_.folder.empty()) fs::remove_all(session_.folder, ignored);
  }
  int Run(const fs::path& file, std::vector<Step> (*steps)()) {
    std::string path = file.string();
    char program[] = "quelmar";
    char* argv[] = {program, path.data(), nullptr};
    g_steps = steps;
    return RunQuelmarApp(2, argv, RunSteps);
  }
  std::string Faults() const {
    std::string all;
    for (const std::string& fault : session_.faults) all += fault + "\n";
    return all;
  }
  Session session_;
};

}  // namespace gui_journey
