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

#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "lexory/ids.h"
#include "sequence/sequences.h"
#include "shell/main_window.h"
#include "softrender/gl_scene_record.h"
#include "tests/gui/gui_journey.h"
#include "view/display_state.h"

namespace journey_gui_test {

using namespace shell;

namespace win = platform::win;
namespace fs = std::filesystem;

namespace {

using namespace gui_journey;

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
      {"the selection is drawn, and the ribbons with it",
       [fault] {
         if (QApplication::activePopupWidget() != nullptr || CountSelectedAtoms(false) == 0) return false;
         // The window paints once the selection is in.
         if (IsViewInvalid()) return false;
         const GlScene* scene = GetGlScene();
         if (scene != nullptr && scene->lists[0][kBackboneList] == 0)
           fault("the ribbons are gone from the view after Select All");
         return true;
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

// The Open dialog with its filter on the native files, and a PDB file's name
// typed in: the name's extension says what the file is.
std::vector<Step> TypedExtensionSteps() {
  return {
      {"the native file is open; Ctrl+O",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountMolecules() < 1) return false;
         PostKey(ViewSurface(), Qt::Key_O, Qt::ControlModifier);
         return true;
       }},
      {"the filter shows the native files; the PDB file's name is typed",
       [] {
         auto* dialog = Modal<QFileDialog>();
         if (dialog == nullptr || !dialog->isVisible()) return false;
         const QStringList filters = dialog->nameFilters();
         for (const QString& filter : filters)
           if (filter.contains("*.kvn")) dialog->selectNameFilter(filter);
         if (!dialog->selectedNameFilter().contains("*.kvn")) Fault("the Open dialog has no row for kvn files");
         return ChooseInFileDialog(g_session->folder / "typed.pdb");
       }},
      {"the PDB file is read as PDB; the window is closed",
       [] {
         if (QWidget* modal = QApplication::activeModalWidget()) {
           if (auto* box = qobject_cast<QMessageBox*>(modal)) {
             Fault("opening typed.pdb said: " + box->text().toStdString());
             modal->close();
           }
           return false;
         }
         if (!EndsWith(GetCurrentFileName(), "typed.pdb")) return false;
         if (CountMolecules() != 2) Fault("typed.pdb should hold two chains: " + std::to_string(CountMolecules()));
         MainTop()->close();
         return true;
       }},
  };
}

using JourneyGuiTest = SessionTest;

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

TEST_F(JourneyGuiTest, ATypedExtensionChoosesTheReaderWhateverTheFilter) {
  const fs::path data = QUELMAR_TEST_DATA;
  fs::copy_file(fs::path(QUELMAR_BIN_DIR) / "data/samples/water.kvn", session_.folder / "water.kvn");
  fs::copy_file(data / "gui/two_chains.pdb", session_.folder / "typed.pdb");
  EXPECT_EQ(Run(session_.folder / "water.kvn", TypedExtensionSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

}  // namespace

}  // namespace journey_gui_test
