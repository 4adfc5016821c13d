// Sessions of a user walking the molecule window through the real program:
// the snapshot file of a dynamics run chosen from the options dialog's
// Snapshots... button, in the snapshot save dialog with its period, and a file
// that is already there kept unless the user agrees to replace it; the
// vibrational spectrum opened after a vibrational analysis, showing the
// animation's frames and amplitude.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command/item_values.h"
#include "compute/bands/bands_module.h"
#include "compute/runs/mode_animation.h"
#include "compute/runs/run_dialogs.h"
#include "core/atoms_bonds.h"
#include "files/document_state.h"
#include "lexory/ids.h"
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

// The window closes; the program ends without a box left on screen.
std::vector<Step> ClosingSteps() {
  return {
      {"the window is closed",
       [] {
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

std::vector<Step> SnapshotSteps() {
  std::vector<Step> steps = {
      {"the molecule is open; Compute > Molecular Dynamics...",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountAtoms(true) == 0) return false;
         return ClickMenuItem("Compute", "Molecular Dynamics...");
       }},
      {"Snapshots... in the options dialog",
       [] {
         if (!DynamicsOptionsUp()) return false;
         // Clicked from the loop: the file dialog it opens runs its own loop.
         QWidget* snapshots = ModalWithControl(kDynSnapshots);
         QTimer::singleShot(0, snapshots, [snapshots] { ClickCentre(snapshots); });
         return true;
       }},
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
  };
  for (Step& step : ClosingSteps()) steps.push_back(step);
  return steps;
}

QLineEdit* FieldOf(int id) { return qobject_cast<QLineEdit*>(ModalWithControl(id)); }

std::vector<Step> SpectrumSteps() {
  std::vector<Step> steps = {
      {"the molecule is open; Compute > Vibration, Rotation Analysis",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountAtoms(true) == 0) return false;
         return ClickMenuItem("Compute", "Vibration, Rotation Analysis");
       }},
      {"the vibrations end, and Vibrational Spectrum opens",
       [] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         if (QApplication::activePopupWidget() == nullptr && MenuItemEnabled("Compute", "Vibrational Spectrum") != 1)
           return false;
         return ClickMenuItem("Compute", "Vibrational Spectrum");
       }},
      {"the spectrum shows the animation's frames and amplitude as they stand; Animate vibrations ticked",
       [] {
         QLineEdit* frames = FieldOf(bands::kBandFrames);
         QLineEdit* amplitude = FieldOf(bands::kBandAmplitude);
         if (frames == nullptr || amplitude == nullptr || !frames->isVisible()) return false;
         if (frames->text().toStdString() != std::to_string(GetIntegerVariable(kItemIrAnimateSteps)))
           Fault("the frames field shows \"" + frames->text().toStdString() + "\"");
         if (amplitude->text().isEmpty() || amplitude->text().toDouble() != GetDoubleVariable(kItemIrAnimateAmplitude))
           Fault("the amplitude field shows \"" + amplitude->text().toStdString() + "\"");
         return ClickControl(bands::kBandAnimate);
       }},
      {"OK", [] { return ClickControl(platform::win::IDOK); }},
      // The dialog closes and the atoms swing in the window behind it; the
      // animation once ran inside the dialog's OK and held it open.
      {"the dialog is gone and the mode swings; Cancel stops it",
       [] {
         if (QApplication::activeModalWidget() != nullptr || !IsModeAnimationRunning()) return false;
         StopModeAnimation();
         return true;
       }},
      {"the animation has ended; the window is closed",
       [] {
         if (IsModeAnimationRunning() || QApplication::activeModalWidget() != nullptr) return false;
         MainTop()->close();
         return true;
       }},
      // The swing moved the atoms: the close asks before the changes go.
      {"No to saving the changes", [] { return Answer("No"); }},
  };
  steps.push_back(ClosingSteps().back());  // the program ends without another box
  return steps;
}

using MoleculeWalkGuiTest = SessionTest;

TEST_F(MoleculeWalkGuiTest, TheVibrationalSpectrumShowsItsAnimationAndOkClosesItWhileTheModeSwings) {
  fs::copy_file(fs::path(QUELMAR_BIN_DIR) / "data/samples/water.kvn", session_.folder / "water.kvn");
  EXPECT_EQ(Run(session_.folder / "water.kvn", SpectrumSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

TEST_F(MoleculeWalkGuiTest, TheSnapshotFileIsChosenWithItsPeriodAndAnEarlierOneIsKeptUnlessReplaced) {
  fs::copy_file(fs::path(QUELMAR_BIN_DIR) / "data/samples/water.kvn", session_.folder / "water.kvn");
  std::ofstream(session_.folder / "earlier.kvn") << "an earlier run\n";
  EXPECT_EQ(Run(session_.folder / "water.kvn", SnapshotSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

}  // namespace
