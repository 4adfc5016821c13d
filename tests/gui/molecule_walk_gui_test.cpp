// Sessions of a user walking the molecule window through the real program:
// the snapshot file of a dynamics run chosen from the options dialog's
// Snapshots... button, in the snapshot save dialog with its period, and a file
// that is already there kept unless the user agrees to replace it.
#include <gtest/gtest.h>

#include <QLabel>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compute/runs/run_dialogs.h"
#include "core/atoms_bonds.h"
#include "files/document_state.h"
#include "tests/gui/gui_journey.h"

namespace fs = std::filesystem;

namespace {

using namespace gui_journey;

std::string Contents(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The dynamics options dialog on screen (and no file dialog over it).
bool DynamicsOptionsUp() {
  QWidget* snapshots = ModalWithControl(kDynSnapshots);
  return snapshots != nullptr && snapshots->isVisible() && Modal<QFileDialog>() == nullptr;
}

std::vector<Step> SnapshotSteps() {
  return {
      {"the molecule is open; Compute > Molecular Dynamics...",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountAtoms(true) == 0) return false;
         return ClickMenuItem("Compute", "Molecular Dynamics...");
       }},
      {"Snapshots... in the options dialog", [] { return DynamicsOptionsUp() && ClickControl(kDynSnapshots); }},
      {"the snapshot save dialog offers the period; the file of an earlier run is named",
       [] {
         auto* dialog = Modal<QFileDialog>();
         if (dialog == nullptr || !dialog->isVisible()) return false;
         if (dialog->windowTitle() != "Save Dynamics Snapshot")
           Fault("the snapshot file is chosen in \"" + dialog->windowTitle().toStdString() + "\"");
         bool period = false;
         for (QLabel* label : dialog->findChildren<QLabel*>())
           if (label->isVisible() && label->text().contains("Period", Qt::CaseInsensitive)) period = true;
         if (!period) Fault("the snapshot save dialog has no snapshot period");
         return ChooseInFileDialog(g_session->folder / "earlier.kvn");
       }},
      {"the program asks before replacing it; No", [] { return Answer("No"); }},
      {"the dialog is shown again; a new file is named",
       [] { return ChooseInFileDialog(g_session->folder / "new.kvn"); }},
      {"back in the options dialog the new file is the snapshot file, and the earlier one is untouched",
       [] {
         if (!DynamicsOptionsUp()) return false;
         const char* chosen = GetSnapshotFileName();
         if (chosen == nullptr || !EndsWith(chosen, "new.kvn"))
           Fault(std::string("the snapshot file is \"") + (chosen ? chosen : "") + "\"");
         if (Contents(g_session->folder / "earlier.kvn") != "an earlier run\n")
           Fault("the earlier snapshot file was changed");
         QApplication::activeModalWidget()->close();
         return true;
       }},
      {"the window is closed", [] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         MainTop()->close();
         return true;
       }},
      {"the program ends without a box",
       [] {
         if (QWidget* modal = QApplication::activeModalWidget()) {
           Fault("after the close a box stays: " + modal->windowTitle().toStdString());
           modal->close();
           return true;
         }
         return false;
       }},
  };
}

using MoleculeWalkGuiTest = SessionTest;

TEST_F(MoleculeWalkGuiTest, TheSnapshotFileIsChosenWithItsPeriodAndAnEarlierOneIsKeptUnlessReplaced) {
  fs::copy_file(fs::path(QUELMAR_BIN_DIR) / "data/samples/water.kvn", session_.folder / "water.kvn");
  std::ofstream(session_.folder / "earlier.kvn") << "an earlier run\n";
  EXPECT_EQ(Run(session_.folder / "water.kvn", SnapshotSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

}  // namespace
