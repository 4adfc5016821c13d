// Computing through the window as a user does: runs started from the Compute
// menu and their option dialogs, the view that follows the atoms while a run
// moves them, Cancel on the menu bar and the Esc key that stop a run and say
// so, the menus a run leaves enabled for its results, and the access keys of
// the menus. Every step is a click or a key that the toolkit delivers as it
// would the user's, in the real program on the display.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "command/command_roles.h"
#include "compute/runs/run_dialogs.h"
#include "compute/setup/setup_dialogs.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/string_library.h"
#include "command/statement_executor.h"
#include "core/tree_walker.h"
#include "platform/win/common_controls.h"
#include "platform/win/help_display.h"
#include "lexory/ids.h"
#include "tests/gui/gui_journey.h"

namespace fs = std::filesystem;
namespace win = platform::win;

namespace {

using namespace gui_journey;

bool Computing() { return ComputationActivityRole()->IsRunning(); }

std::string StatusText() { return win::StatusBarGetText(GetStatusBarHandle(), 0); }

bool BarItemEnabled(const QString& caption) {
  QAction* action = BarAction(caption);
  return action != nullptr && action->isEnabled();
}

// The toolbar's button of a command as the window shows it: 1 enabled, 0
// grey, -1 not found (found by its tip, the command's help text).
int ToolbarButtonEnabled(int32_t command) {
  QToolBar* bar = MainTop() ? MainTop()->findChild<QToolBar*>() : nullptr;
  if (bar == nullptr) return -1;
  const QString tip = QString::fromStdString(LoadNumberedString(static_cast<uint32_t>(command)));
  for (QAction* action : bar->actions())
    if (action->toolTip() == tip) return action->isEnabled() ? 1 : 0;
  return -1;
}

// The buttons whose commands the busy rules refuse are grey exactly while
// the program is busy, as their menu items are.
void CheckRefusedToolbarButtons(bool busy, const char* when) {
  for (int32_t command : {kMenuFileNew, kMenuFileOpen, kMenuEditCut, kMenuEditCopy, kMenuEditPaste}) {
    const int enabled = ToolbarButtonEnabled(command);
    if (enabled == -1) Fault("the toolbar has no button for command " + std::to_string(command));
    else if ((enabled == 1) == busy)
      Fault(std::string("the toolbar's button for command ") + std::to_string(command) + (busy ? " is offered " : " is grey ") +
            when);
  }
}

// Types into a field of the dialog on screen as the user would: its text
// selected, then the keys.
bool TypeIntoControl(int id, const QString& text) {
  auto* field = qobject_cast<QLineEdit*>(ModalWithControl(id));
  if (field == nullptr || !field->isVisible()) return false;
  field->setFocus();
  field->selectAll();
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
  if (field->text() != text) Fault("the field " + std::to_string(id) + " shows " + field->text().toStdString());
  return true;
}

// The view's picture, as the window shows it now.
QImage ViewPicture() {
  const ViewArea area = GetViewArea();
  return ViewSurface()->grab(QRect(area.left, area.top, area.width, area.height)).toImage();
}

// Closes the dialog on screen; false while none is up yet.
bool CloseModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return false;
  modal->close();
  return true;
}

// Chooses a menu item once no dialog is up any more.
bool ChooseOnceNothingIsUp(const QString& menu, const QString& item) {
  return QApplication::activeModalWidget() == nullptr && ClickMenuItem(menu, item);
}

bool AtomsAreFinite() {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    const auto* atom = static_cast<AtomNode*>(node);
    if (!std::isfinite(atom->point.x) || !std::isfinite(atom->point.y) || !std::isfinite(atom->point.z)) return false;
  }
  return true;
}

// ---- A short dynamics run, a long one stopped from the bar, an optimisation stopped by Esc ------

std::vector<Step> DynamicsSteps() {
  static QImage before;
  static int pictures = 0;
  return {
      {"the molecule is open; Compute > Molecular Dynamics...",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountAtoms(true) == 0) return false;
         if (BarItemEnabled("Cancel")) Fault("Cancel is offered with nothing to cancel");
         return ClickMenuItem("Compute", "Molecular Dynamics...");
       }},
      {"a run of 60 steps shown every 3 steps is asked for",
       [] { return TypeIntoControl(kDynRun, "0.06") && TypeIntoControl(kDynRefresh, "3") && ClickControl(1); }},
      {"the run goes; Cancel is offered and the menus that would disturb it are grey",
       [] {
         if (!Computing()) return false;
         if (!BarItemEnabled("Cancel")) Fault("Cancel is grey while dynamics run");
         if (BarItemEnabled("File")) Fault("File (and its Open) is offered while dynamics run");
         CheckRefusedToolbarButtons(true, "while dynamics run");
         before = ViewPicture();
         pictures = 0;
         return true;
       }},
      {"the view shows the atoms moving before the run ends",
       [] {
         const bool running = Computing();
         if (ViewPicture() != before) ++pictures;
         if (running && pictures == 0) return false;
         if (pictures == 0) Fault("the view did not change while the dynamics moved the atoms");
         return true;
       }},
      {"the run ends: the menus are back, Cancel is grey, and Compute > Properties... opens",
       [] {
         if (Computing()) return false;
         if (BarItemEnabled("Cancel")) Fault("Cancel stays offered after the run");
         if (!BarItemEnabled("File")) Fault("File stays grey after the run");
         CheckRefusedToolbarButtons(false, "after the run");
         return ClickMenuItem("Compute", "Properties...");
       }},
      {"the properties are shown; OK",
       CloseModal},
      {"a long run is started",
       [] { return ChooseOnceNothingIsUp("Compute", "Molecular Dynamics..."); }},
      {"of 100 ps", [] { return TypeIntoControl(kDynRun, "100") && ClickControl(1); }},
      {"Cancel on the menu bar stops it",
       [] {
         if (!Computing() || !BarItemEnabled("Cancel")) return false;
         QMenuBar* bar = MainMenuBar();
         Click(bar, bar->actionGeometry(BarAction("Cancel")).center());
         return true;
       }},
      {"the run is over, the status line says what Cancel stopped, and the atoms are sound",
       [] {
         // Over once its end has given the menus back (Cancel grey again).
         if (Computing() || BarItemEnabled("Cancel")) return false;
         if (StatusText().find("Molecular dynamics stopped") == std::string::npos)
           Fault("after Cancel the status line says: " + StatusText());
         if (!AtomsAreFinite()) Fault("an atom has no sound position after Cancel");
         return ClickMenuItem("Compute", "Geometry Optimization...");
       }},
      {"an optimisation to a gradient it cannot reach soon",
       [] { return TypeIntoControl(kOptimRmsGradient, "0.000001") && ClickControl(1); }},
      {"Esc stops it",
       [] {
         if (!Computing()) return false;
         PostKey(ViewSurface(), Qt::Key_Escape);
         return true;
       }},
      {"the status line says the optimisation was stopped",
       [] {
         if (Computing() || BarItemEnabled("Cancel")) return false;
         if (StatusText().find("Geometry optimization stopped") == std::string::npos)
           Fault("after Esc the status line says: " + StatusText());
         return ClickMenuItem("Compute", "Geometry Optimization...");
       }},
      {"an optimisation that ends", [] { return TypeIntoControl(kOptimRmsGradient, "0.1") && ClickControl(1); }},
      {"it ends; the vibrations are asked of the server it kept",
       [] {
         // Over once it has run: the status line no longer says the last one was stopped.
         if (Computing() || BarItemEnabled("Cancel") || StatusText().find("stopped") != std::string::npos)
           return false;
         return ClickMenuItem("Compute", "Vibration, Rotation Analysis");
       }},
      {"the vibrations end, and Vibrational Spectrum opens",
       [] {
         if (Computing() || QApplication::activeModalWidget() != nullptr) return false;
         // Offered once the run has brought its modes.
         if (QApplication::activePopupWidget() == nullptr && MenuItemEnabled("Compute", "Vibrational Spectrum") != 1)
           return false;
         if (StatusText().find("Vibrational analysis done") == std::string::npos)
           Fault("the vibrations ended without a word; the status line says: " + StatusText());
         return ClickMenuItem("Compute", "Vibrational Spectrum");
       }},
      {"the spectrum is shown; it is closed, and Entropy and Free Energy... opens",
       CloseModal},
      {"Compute > Entropy and Free Energy...",
       [] { return ChooseOnceNothingIsUp("Compute", "Entropy and Free Energy..."); }},
      {"it shows the partition functions (after the values it asks for, if it asks)",
       [] {
         if (QWidget* modal = QApplication::activeModalWidget()) {
           if (!ClickControl(1)) modal->close();  // its values as they stand
           return false;
         }
         return StatusText().find("Partition functions") != std::string::npos;
       }},
      {"Compute > Molecular Dynamics...",
       [] { return ChooseOnceNothingIsUp("Compute", "Molecular Dynamics..."); }},
      {"of 100 ps, again", [] { return TypeIntoControl(kDynRun, "100") && ClickControl(1); }},
      {"the window is closed while the run goes",
       [] {
         if (!Computing()) return false;
         MainTop()->close();
         return true;
       }},
      {"the program asks whether to save the moved atoms; No", [] { return Answer("No"); }},
      {"the run, its server and the program end without another box",
       [] {
         // The program ends its loop, and this step is never asked again; a
         // box left on screen instead keeps it alive.
         if (QWidget* modal = QApplication::activeModalWidget()) {
           Fault("after the close a box stays: " + modal->windowTitle().toStdString() +
                 (qobject_cast<QMessageBox*>(modal) ? ": " + qobject_cast<QMessageBox*>(modal)->text().toStdString()
                                                    : std::string()));
           modal->close();
           return true;
         }
         return false;
       }},
  };
}

using ComputingGuiTest = SessionTest;

TEST_F(ComputingGuiTest, RunsFollowedInTheViewStoppedByCancelAndEscAndTheirResultsOpen) {
  const fs::path kvn = fs::path(QUELMAR_BIN_DIR) / "data/samples/alanine-dipeptide.kvn";
  fs::copy_file(kvn, session_.folder / "dipeptide.kvn");
  EXPECT_EQ(Run(session_.folder / "dipeptide.kvn", DynamicsSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

// ---- Quantum runs: their energy on the status line and in the log -----------------------------------

// psi4 computes the ab initio runs; without it they are not tried.
bool Psi4Installed() {
  static const bool installed = std::system("command -v psi4 >/dev/null 2>&1") == 0;
  return installed;
}

// The log file of the session, read whole.
std::string LogContents() {
  std::ifstream in(g_session->folder / "runs.log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for the run the last step started to end; then the status line
// must begin with `status` and name the energy after `label`.
bool RunEndedSaying(const char* status, const char* label) {
  if (Computing() || QApplication::activeModalWidget() != nullptr) return false;
  const std::string text = StatusText();
  if (text.rfind(status, 0) != 0 || text.find(label) == std::string::npos)
    Fault(std::string("after the run the status line says \"") + text + "\", not \"" + status + "..." + label + "\"");
  return true;
}

std::vector<Step> QuantumSteps() {
  return {
      {"File > Start Log...",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountAtoms(true) == 0) return false;
         return ClickMenuItem("File", "Start Log...");
       }},
      {"the log is named", [] { return ChooseInFileDialog(g_session->folder / "runs.log"); }},
      {"Setup > Semi-empirical...", [] { return ChooseOnceNothingIsUp("Setup", "Semi-empirical..."); }},
      {"AM1 is chosen with a click on its button",
       [] {
         QWidget* am1 = ModalWithControl(kFirstMethodButton + 5);
         if (am1 == nullptr || !am1->isVisible()) return false;
         Click(am1, QPoint(8, am1->height() / 2));  // the round button, left of the caption
         return true;
       }},
      {"and OK", [] { return ClickControl(1); }},
      {"Compute > Single Point", [] { return ChooseOnceNothingIsUp("Compute", "Single Point"); }},
      {"the single point shows its heat of formation",
       [] {
         if (!RunEndedSaying("AM1 single point: ", "heat of formation ")) return false;
         return ClickMenuItem("Compute", "Geometry Optimization...");
       }},
      {"the optimisation is started from its dialog", [] { return ClickControl(1); }},
      {"the optimisation shows its heat of formation",
       [] { return RunEndedSaying("AM1 geometry optimisation: ", "heat of formation "); }},
      {"an ab initio method is chosen in the command language (the Setup menu has no entry for it)",
       [] {
         if (!Psi4Installed()) return true;
         if (!RunCommandText("calculation-method = ab-initio\nassociate-basis-set sto-3g\n"))
           Fault("the ab initio method could not be chosen");
         return true;
       }},
      {"Compute > Single Point",
       [] { return !Psi4Installed() || ChooseOnceNothingIsUp("Compute", "Single Point"); }},
      {"the ab initio single point shows its energy",
       [] { return !Psi4Installed() || RunEndedSaying("Ab initio single point: ", "energy "); }},
      {"File > Stop Log", [] { return ChooseOnceNothingIsUp("File", "Stop Log"); }},
      {"the log holds each run's line and its energy",
       [] {
         const std::string log = LogContents();
         for (const char* line : {"AM1 single point: heat of formation ", "AM1 geometry optimisation: heat of formation "})
           if (log.find(line) == std::string::npos) Fault(std::string("the log lacks \"") + line + "\":\n" + log);
         if (Psi4Installed() && log.find("Ab initio single point: energy ") == std::string::npos)
           Fault("the log lacks the ab initio energy:\n" + log);
         // The sessions of this program share its state: the next starts on
         // molecular mechanics, as a new user's would.
         RunCommandText("calculation-method = molecular-mechanics");
         MainTop()->close();
         return true;
       }},
      {"the program asks whether to save the optimised atoms; No", [] { return Answer("No"); }},
  };
}

TEST_F(ComputingGuiTest, QuantumRunsShowTheirEnergyOnTheStatusLineAndInTheLog) {
  const fs::path kvn = fs::path(QUELMAR_BIN_DIR) / "data/samples/water.kvn";
  fs::copy_file(kvn, session_.folder / "water.kvn");
  EXPECT_EQ(Run(session_.folder / "water.kvn", QuantumSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

// ---- Help from every dialog ------------------------------------------------------------------------

// The dialogs opened from the menus, each asked for help with F1; the last
// (a property sheet) also with its Help button.
struct HelpCase {
  const char* menu;
  const char* item;
};
constexpr HelpCase kHelpCases[] = {
    {"Compute", "Geometry Optimization..."}, {"Compute", "Molecular Dynamics..."},
    {"Setup", "Molecular Mechanics..."},     {"Edit", "Rotate..."},
    {"Compute", "Plot Molecular Graphs..."},
};

size_t HelpShown() { return win::HelpRequests().size(); }

// The help window on screen lies inside the screen's free area.
void CheckHelpWindowFits() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() != "helpWindow" || !top->isVisible()) continue;
    const QRect free = top->screen()->availableGeometry();
    if (!free.contains(top->frameGeometry()))
      Fault("the help window (" + std::to_string(top->frameGeometry().bottom()) + " px down) runs off the screen (" +
            std::to_string(free.bottom()) + ")");
    top->close();
  }
}

std::vector<Step> HelpSteps() {
  static size_t next = 0;
  static size_t before = 0;
  static bool helpButton = false;
  std::vector<Step> steps;
  next = 0;
  for (size_t i = 0; i < std::size(kHelpCases); ++i) {
    steps.push_back({"a dialog is opened from its menu",
                     [] {
                       if (MainTop() == nullptr || !MainTop()->isVisible()) return false;
                       if (QApplication::activeModalWidget() != nullptr) return false;
                       before = HelpShown();
                       return ClickMenuItem(kHelpCases[next].menu, kHelpCases[next].item);
                     }});
    steps.push_back({"F1 in it",
                     [] {
                       QWidget* modal = QApplication::activeModalWidget();
                       if (modal == nullptr || !modal->isVisible()) return false;
                       PostKey(modal, Qt::Key_F1);
                       return true;
                     }});
    steps.push_back({"help opens; the dialog's Help button is pressed where it has one",
                     [] {
                       static int waited = 0;
                       if (HelpShown() == before && ++waited < 40) return false;
                       waited = 0;
                       if (HelpShown() == before)
                         Fault(std::string("F1 opens no help in ") + kHelpCases[next].menu + " > " + kHelpCases[next].item);
                       CheckHelpWindowFits();
                       QWidget* modal = QApplication::activeModalWidget();
                       if (modal == nullptr) return false;
                       before = HelpShown();
                       helpButton = false;
                       if (auto* buttons = modal->findChild<QDialogButtonBox*>())
                         if (QPushButton* help = buttons->button(QDialogButtonBox::Help)) {
                           helpButton = true;
                           ClickCentre(help);
                         }
                       return true;
                     }});
    steps.push_back({"the Help button opened help; the dialog is closed",
                     [] {
                       static int waited = 0;
                       if (helpButton && HelpShown() == before && ++waited < 40) return false;
                       waited = 0;
                       if (helpButton && HelpShown() == before)
                         Fault(std::string("the Help button opens no help in ") + kHelpCases[next].menu + " > " +
                               kHelpCases[next].item);
                       CheckHelpWindowFits();
                       if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                       ++next;
                       return true;
                     }});
  }
  steps.push_back({"the window is closed", [] {
                     if (QApplication::activeModalWidget() != nullptr) return false;
                     CheckHelpWindowFits();
                     MainTop()->close();
                     return true;
                   }});
  return steps;
}

TEST_F(ComputingGuiTest, FOneAndTheHelpButtonOpenHelpInEveryDialog) {
  const fs::path kvn = fs::path(QUELMAR_BIN_DIR) / "data/samples/alanine-dipeptide.kvn";
  fs::copy_file(kvn, session_.folder / "dipeptide.kvn");
  EXPECT_EQ(Run(session_.folder / "dipeptide.kvn", HelpSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

// ---- Access keys ------------------------------------------------------------------------------------

// The letter after '&' in a caption, lower case; 0 without one.
QChar AccessKey(const QString& caption) {
  const QString text = caption.section('\t', 0, 0);
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return QChar();
}

// Two entries of one menu (or of the bar) with one access key: the key
// reaches only the first, the other is lost to the keyboard.
void CheckAccessKeys(const QString& where, const QList<QAction*>& actions) {
  std::map<QChar, QString> seen;
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;
    const QChar key = AccessKey(action->text());
    if (key.isNull()) continue;
    auto [at, fresh] = seen.emplace(key, Plain(action->text()));
    if (!fresh)
      Fault((where + ": \"" + at->second + "\" and \"" + Plain(action->text()) + "\" share the key " + key)
                .toStdString());
    if (QMenu* sub = action->menu()) {
      emit sub->aboutToShow();
      CheckAccessKeys(where + " > " + Plain(action->text()), sub->actions());
    }
  }
}

std::vector<Step> MenuWalkSteps() {
  return {
      {"every menu of the bar gives each entry its own access key",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || MainMenuBar() == nullptr) return false;
         CheckAccessKeys("the menu bar", MainMenuBar()->actions());
         MainTop()->close();
         return true;
       }},
  };
}

TEST_F(ComputingGuiTest, EveryMenuGivesEachEntryItsOwnAccessKey) {
  const fs::path kvn = fs::path(QUELMAR_BIN_DIR) / "data/samples/water.kvn";
  fs::copy_file(kvn, session_.folder / "water.kvn");
  EXPECT_EQ(Run(session_.folder / "water.kvn", MenuWalkSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

}  // namespace
