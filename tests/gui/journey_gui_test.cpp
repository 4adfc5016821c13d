// A user's session with the workbench, through its real start-up and its
// window: a PDB file named on the command line, another opened through the
// File > Open dialog, ribbons chosen in the Rendering sheet and residues
// labelled in the Labels dialog, both opened from the menus,
// every atom cut and taken back with Ctrl+Z, the molecule saved under a new
// name through the Save As dialog, and the window closed, with the questions
// that keep unsaved work. Every step is a key press or a mouse click that the
// toolkit delivers as it would the user's; the steps run from the program's
// own event loop, one after the other, each once the previous one has shown
// its effect. Shorter sessions end the program with unsaved work of other
// kinds: a sequence project, and a molecule whose file cannot be written.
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
#include <QRadioButton>
#include <QTabWidget>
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
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/node_records.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"
#include "sequence/sequences.h"
#include "shell/main_window.h"
#include "view/display_state.h"

namespace win = platform::win;
namespace fs = std::filesystem;

namespace {

// ---- Real input ---------------------------------------------------------------------------------

void Click(QWidget* widget, QPoint at) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
}

void ClickCentre(QWidget* widget) { Click(widget, widget->rect().center()); }

// A key pressed and released, posted so that it arrives through the event
// loop the program is running (the workbench's accelerators are translated
// there, and a dialog the key opens runs its own loop from there).
void PostKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

QString Plain(QString caption) {
  caption = caption.section('\t', 0, 0);
  caption.remove('&');
  return caption;
}

// ---- The session ----------------------------------------------------------------------------------

struct Session {
  fs::path folder;
  std::vector<std::string> faults;
};

Session* g_session = nullptr;

QWidget* MainTop() { return win::QtTopLevelWidgetForWindow(GetMainWindowHandle()); }
QWidget* ViewSurface() { return win::QtWidgetForWindow(GetMainWindowHandle()); }

// Opens a menu of the bar with a click and chooses an item with another;
// false while the menu is not there yet.
bool ClickMenuItem(const QString& menuCaption, const QString& itemCaption) {
  QWidget* top = MainTop();
  QMenuBar* bar = top ? top->findChild<QMenuBar*>() : nullptr;
  if (bar == nullptr) return false;
  QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (open == nullptr) {
    for (QAction* action : bar->actions())
      if (Plain(action->text()) == menuCaption) Click(bar, bar->actionGeometry(action).center());
    return false;
  }
  for (QAction* action : open->actions()) {
    if (Plain(action->text()) != itemCaption) continue;
    if (!action->isEnabled()) {
      g_session->faults.push_back((menuCaption + " > " + itemCaption + " is grey").toStdString());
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
int MenuItemEnabled(const QString& menuCaption, const QString& itemCaption) {
  QMenuBar* bar = MainTop()->findChild<QMenuBar*>();
  for (QAction* action : bar->actions()) {
    if (Plain(action->text()) != menuCaption || action->menu() == nullptr) continue;
    QMenu* menu = action->menu();
    emit menu->aboutToShow();  // the menu is filled as it opens
    for (QAction* item : menu->actions())
      if (Plain(item->text()) == itemCaption) return item->isEnabled() ? 1 : 0;
  }
  return -1;
}

template <class T>
T* Modal() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? qobject_cast<T*>(modal) : nullptr;
}

QWidget* ModalWithControl(int id) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return nullptr;
  return modal->findChild<QWidget*>(QStringLiteral("control-%1").arg(id));
}

bool ClickControl(int id) {
  QWidget* control = ModalWithControl(id);
  if (control == nullptr || !control->isVisible()) return false;
  ClickCentre(control);
  return true;
}

// Answers the question box on screen with the button of that caption.
bool Answer(const QString& caption, QString* text = nullptr) {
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

// Names a file in the file dialog on screen and presses Return.
bool ChooseInFileDialog(const fs::path& path) {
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
      if (!button->isEnabled()) g_session->faults.push_back("the file dialog's button is grey for " + path.string());
      ClickCentre(button);
    }
  return true;
}

int32_t AtomCount() { return CountAtoms(true); }

std::vector<ResidueNode*> Residues() {
  std::vector<ResidueNode*> residues;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskResidues);
  while (TreeNode* node = NextWalkNode(&w)) residues.push_back(static_cast<ResidueNode*>(node));
  return residues;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- The steps --------------------------------------------------------------------------------------

struct Step {
  const char* what;
  std::function<bool()> done;  // acts and answers true once the step is over
};

std::vector<Step> JourneySteps() {
  static int32_t atomsBefore = 0;
  static std::vector<int32_t> ribbons;
  static QString question;
  Session& s = *g_session;
  auto fault = [&s](const std::string& text) { s.faults.push_back(text); };
  return {
      {"the file named on the command line is open, in a layout that leaves the view half the window",
       [fault] {
         if (MainTop() == nullptr || !MainTop()->isVisible()) return false;
         if (CountMolecules() < 1 || !EndsWith(GetCurrentFileName(), "1hpv.pdb"))
           fault("1hpv.pdb from the command line is not open: file \"" + std::string(GetCurrentFileName()) + "\"");
         const ViewArea area = GetViewArea();
         const int client = win::GetClientRect(GetMainWindowHandle()).Width();
         if (2 * area.width < client)
           fault("the view is " + std::to_string(area.width) + " of " + std::to_string(client) + " pixels wide");
         PostKey(ViewSurface(), Qt::Key_O, Qt::ControlModifier);
         return true;
       }},
      {"Ctrl+O shows the Open dialog, which opens the file named in it",
       [] { return ChooseInFileDialog(g_session->folder / "second.ent"); }},
      {"the file chosen is open",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         if (!EndsWith(GetCurrentFileName(), "second.ent")) return false;
         if (CountMolecules() != 2) fault("second.ent should hold two chains: " + std::to_string(CountMolecules()));
         return true;
       }},
      {"Display > Rendering... opens the sheet", [] { return ClickMenuItem("Display", "Rendering..."); }},
      {"thick ribbons are chosen with a click",
       [] {
         auto* thick = qobject_cast<QRadioButton*>(ModalWithControl(kRibbonThick));
         if (thick == nullptr || !thick->isVisible() || !thick->isEnabled()) return false;
         // On its round mark (a button wider than its caption takes no click
         // on the empty part).
         Click(thick, QPoint(thick->fontMetrics().height() / 2 + 2, thick->height() / 2));
         return true;
       }},
      {"the choice is shown, and OK",
       [] {
         auto* thick = qobject_cast<QRadioButton*>(ModalWithControl(kRibbonThick));
         if (thick == nullptr || !thick->isChecked()) return false;
         auto* buttons = QApplication::activeModalWidget()->findChild<QDialogButtonBox*>();
         if (buttons == nullptr) return false;
         ClickCentre(buttons->button(QDialogButtonBox::Ok));
         return true;
       }},
      {"every residue is drawn as a thick ribbon",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         for (ResidueNode* r : Residues())
           if (GetResidueDisplayStyle(r) != kRibbonThick) {
             fault("the thick ribbons chosen in the Rendering sheet are not drawn");
             break;
           }
         return true;
       }},
      {"the sheet opens again", [] { return ClickMenuItem("Display", "Rendering..."); }},
      {"the sheet shows the ribbons the residues have, and OK keeps them",
       [fault] {
         auto* thick = qobject_cast<QRadioButton*>(ModalWithControl(kRibbonThick));
         if (thick == nullptr || !thick->isVisible()) return false;
         if (!thick->isChecked()) fault("the Rendering sheet does not show the residues' thick ribbons");
         auto* buttons = QApplication::activeModalWidget()->findChild<QDialogButtonBox*>();
         if (buttons == nullptr) return false;
         ClickCentre(buttons->button(QDialogButtonBox::Ok));
         return true;
       }},
      {"Display > Labels... opens the Labels dialog",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         for (ResidueNode* r : Residues())
           if (GetResidueDisplayStyle(r) != kRibbonThick) {
             fault("OK in the Rendering sheet changed the residues' ribbons");
             break;
           }
         return ClickMenuItem("Display", "Labels...");
       }},
      {"residue names are chosen and OK pressed",
       [] { return ClickControl(4111) && ClickControl(1); }},
      {"every residue is labelled with its name, and the dialog opens again",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         for (ResidueNode* r : Residues())
           if ((r->flags & kResidueLabelModeMask) != 1) {
             fault("a residue is not labelled by its name");
             break;
           }
         return ClickMenuItem("Display", "Labels...");
       }},
      {"the Labels dialog shows the residue labels chosen; Cancel",
       [fault] {
         auto* name = qobject_cast<QRadioButton*>(ModalWithControl(4111));
         if (name == nullptr || !name->isVisible()) return false;
         if (!name->isChecked()) fault("the Labels dialog does not show the residues' name labels");
         return ClickControl(2);
       }},
      {"Select > Select All",
       [] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         atomsBefore = AtomCount();
         return ClickMenuItem("Select", "Select All");
       }},
      {"Ctrl+X cuts every atom",
       [] {
         if (QApplication::activePopupWidget() != nullptr || CountSelectedAtoms(false) == 0) return false;
         PostKey(ViewSurface(), Qt::Key_X, Qt::ControlModifier);
         return true;
       }},
      {"nothing is left, Undo is offered, and Ctrl+Z takes the cut back",
       [fault] {
         if (AtomCount() != 0) return false;
         if (MenuItemEnabled("Edit", "Undo") != 1) fault("Edit > Undo is not offered after a cut");
         if (MenuItemEnabled("Edit", "Paste") != 1) fault("Edit > Paste is not offered after a cut");
         PostKey(ViewSurface(), Qt::Key_Z, Qt::ControlModifier);
         return true;
       }},
      {"every atom is back; Ctrl+A asks for the new name",
       [] {
         if (AtomCount() != atomsBefore) return false;
         PostKey(ViewSurface(), Qt::Key_A, Qt::ControlModifier);
         return true;
       }},
      {"the Save As dialog takes the new name",
       [] { return ChooseInFileDialog(g_session->folder / "renamed.pdb"); }},
      {"the molecule is saved under its new name; every atom is cut again",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         if (!EndsWith(GetCurrentFileName(), "renamed.pdb")) return false;
         if (!fs::exists(g_session->folder / "renamed.pdb")) fault("renamed.pdb was not written");
         if (IsStructureModified()) fault("the document is still marked changed after Save As");
         return ClickMenuItem("Select", "Select All");
       }},
      {"Edit > Cut, then the window is closed",
       [] {
         if (CountSelectedAtoms(false) == 0) return false;
         return ClickMenuItem("Edit", "Cut");
       }},
      {"the window is closed with the molecule changed",
       [] {
         if (AtomCount() != 0) return false;
         MainTop()->close();
         return true;
       }},
      {"the program asks whether to save; Cancel keeps it running",
       [] { return Answer("Cancel", &question); }},
      {"the window is closed again",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         if (!question.contains("renamed.pdb")) fault("the question does not name the file: " + question.toStdString());
         if (MainTop() == nullptr || !MainTop()->isVisible()) fault("Cancel did not keep the program running");
         MainTop()->close();
         return true;
       }},
      {"No leaves without saving", [] { return Answer("No"); }},
  };
}

// The questions before unsaved work is lost, when the molecule itself is
// unchanged but a sequence project was made from it: File > Exit and the
// window's close both ask about the project.
std::vector<Step> ProjectExitSteps() {
  static QString question;
  auto fault = [](const std::string& text) { g_session->faults.push_back(text); };
  return {
      {"the molecule is open; a sequence is added from it",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountMolecules() < 1) return false;
         DispatchMenuCommand(kMenuProjectAddSequenceFromMolecule);
         return true;
       }},
      {"File > Exit with the project unsaved",
       [] { return sequence::SequenceList().Count() > 0 && ClickMenuItem("File", "Exit"); }},
      {"the program asks about the sequence project; Cancel keeps it running",
       [] { return Answer("Cancel", &question); }},
      {"the window is closed",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         if (!question.contains("sequence project")) fault("File > Exit asked: " + question.toStdString());
         if (MainTop() == nullptr || !MainTop()->isVisible()) fault("Cancel did not keep the program running");
         question.clear();
         MainTop()->close();
         return true;
       }},
      {"the close asks about the project too; No leaves without saving",
       [fault] {
         QString asked;
         if (!Answer("No", &asked)) return false;
         if (!asked.contains("sequence project")) fault("the close asked: " + asked.toStdString());
         return true;
       }},
  };
}

// A changed molecule whose file the user may not write: Yes to the question
// leads to the Save As dialog, not to a write over the file, and cancelling
// that dialog keeps the program and the work.
uid_t g_realUser = 0;

// The check of whether the file may be written goes by the real user: a
// test run by the superuser answers it as an ordinary user would be.
void ActAsOrdinaryUser(bool ordinary) {
  if (::geteuid() != 0) return;
  if (ordinary) {
    g_realUser = ::getuid();
    if (::setresuid(65534, static_cast<uid_t>(-1), static_cast<uid_t>(-1)) != 0)
      g_session->faults.push_back("the real user could not be changed");
  } else if (::getuid() != g_realUser) {
    if (::setresuid(g_realUser, static_cast<uid_t>(-1), static_cast<uid_t>(-1)) != 0)
      g_session->faults.push_back("the real user could not be restored");
  }
}

std::vector<Step> ReadOnlyExitSteps() {
  auto fault = [](const std::string& text) { g_session->faults.push_back(text); };
  return {
      {"the read-only molecule is open; every atom is selected",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountMolecules() < 1) return false;
         return ClickMenuItem("Select", "Select All");
       }},
      {"Edit > Cut", [] { return CountSelectedAtoms(false) > 0 && ClickMenuItem("Edit", "Cut"); }},
      {"the window is closed with the molecule changed",
       [] {
         if (AtomCount() != 0) return false;
         MainTop()->close();
         return true;
       }},
      {"the program asks whether to save; Yes",
       [] {
         if (Modal<QMessageBox>() == nullptr) return false;
         ActAsOrdinaryUser(true);
         return Answer("Yes");
       }},
      {"Save As asks for another name instead of writing over the file; Cancel",
       [fault] {
         QWidget* modal = QApplication::activeModalWidget();
         if (modal == nullptr) return false;
         ActAsOrdinaryUser(false);
         if (qobject_cast<QFileDialog*>(modal) == nullptr) {
           fault(std::string("instead of the Save As dialog: ") + modal->metaObject()->className());
           if (auto* box = qobject_cast<QMessageBox*>(modal)) fault("  " + box->text().toStdString());
         }
         modal->close();
         return true;
       }},
      {"the program is still running with the work; the window is closed again",
       [fault] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         if (MainTop() == nullptr || !MainTop()->isVisible()) fault("the cancelled save ended the program");
         if (!IsStructureModified()) fault("the cancelled save marked the molecule saved");
         MainTop()->close();
         return true;
       }},
      {"No leaves without saving", [] { return Answer("No"); }},
  };
}

// Runs the steps from a timer of the program's own loop. A step that never
// comes to pass ends the session (its dialogs closed, the program told to
// end), so that the test reports it instead of waiting.
std::vector<Step> (*g_steps)() = nullptr;

void RunSteps() {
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
    g_session->faults.push_back(std::string("never came to pass: ") + steps[next].what + up +
                                "; the file is \"" + GetCurrentFileName() + "\"");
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
// started on `file` under the display with `steps`; answers its exit status.
// The session's folder holds the files the steps use.
class JourneyGuiTest : public ::testing::Test {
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

TEST_F(JourneyGuiTest, OpenViewLabelCutUndoSaveAsAndExitThroughTheWindow) {
  const fs::path data = QUELMAR_TEST_DATA;
  fs::copy_file(data / "view/hiv_protease_a.pdb", session_.folder / "1hpv.pdb");
  fs::copy_file(data / "gui/two_chains.pdb", session_.folder / "second.ent");
  EXPECT_EQ(Run(session_.folder / "1hpv.pdb", JourneySteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

TEST_F(JourneyGuiTest, UnsavedWorkIsAskedForAndNeverWrittenWhereTheUserCannot) {
  const fs::path data = QUELMAR_TEST_DATA;
  const fs::path kvn = fs::path(QUELMAR_BIN_DIR) / "data/samples/benzene.kvn";
  fs::copy_file(data / "gui/two_chains.pdb", session_.folder / "1abc.pdb");
  fs::copy_file(kvn, session_.folder / "benzene.kvn");
  ASSERT_EQ(::chmod((session_.folder / "benzene.kvn").c_str(), 0444), 0);
  struct Case {
    const char* what;
    fs::path file;
    std::vector<Step> (*steps)();
  };
  const Case cases[] = {
      {"a sequence project made from an unchanged molecule", session_.folder / "1abc.pdb", ProjectExitSteps},
      {"a changed molecule from a read-only file", session_.folder / "benzene.kvn", ReadOnlyExitSteps},
  };
  for (const Case& c : cases) {
    session_.faults.clear();
    EXPECT_EQ(Run(c.file, c.steps), 0) << c.what;
    ActAsOrdinaryUser(false);
    EXPECT_TRUE(session_.faults.empty()) << c.what << ":\n" << Faults();
  }
  // The read-only file is as it was.
  std::ifstream original(kvn), kept(session_.folder / "benzene.kvn");
  const std::string before((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
  const std::string after((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(before, after);
}

}  // namespace
