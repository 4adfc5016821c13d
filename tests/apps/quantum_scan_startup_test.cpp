// A potential scan computes with the options as they stand when it starts,
// like every other run: a script that chooses CNDO and a bond scan from the
// menu that follows, before any other run, give CNDO's binding energies at
// each length, not those of molecular mechanics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/runs/compute_runs.h"
#include "compute/runs/potential_scan.h"
#include "core/selections.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "script_answers.h"

namespace {

namespace win = platform::win;
using namespace startup_scripts;

class QuantumScanInTheProgram : public WaterInTheProgram {
 protected:
  QuantumScanInTheProgram() : WaterInTheProgram("quantum-scan") {}
};

TEST_F(QuantumScanInTheProgram, ABondScanComputesWithTheMethodTheOptionsHold) {
  PotentialScan scan;
  int32_t method = -1;
  Answers single;
  ASSERT_EQ(Run([&] {
              Script("calculation-method = semi-empirical\nsemi-empirical-method = cndo\n");
              SelectAtomInCurrentSelection(EngineAtoms(1)[0]);
              SelectAtomInCurrentSelection(EngineAtoms(1)[1]);
              win::ModalDialogDriver previous = win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
                if (number != kBondScanDialog) {  // the chart of the scan
                  win::CloseDialogWindow(dialog);
                  return;
                }
                win::SetDlgItemText(dialog, kScanInitialField, "0.9");
                win::SetDlgItemText(dialog, kScanFinalField, "1.0");
                win::SetDlgItemText(dialog, kScanStepField, "0.1");
                win::ClickDialogItem(dialog, win::IDOK);
              });
              DispatchMenuCommand(kMenuComputePotential);
              win::SetModalDialogDriver(previous);
              scan = ComputeRuns().scan;
              method = Compute().computedWith.calculationMethod;
              single = Script("select-none\ndo-single-point\nbinding-energy?\n");
            }),
            0)
      << messages_;
  EXPECT_EQ(method, 1) << "the scan's single points ran under the semi-empirical method";
  ASSERT_EQ(scan.points.size(), 2u) << messages_;
  for (const ScanPoint& p : scan.points) {
    EXPECT_FALSE(p.failed) << messages_;
    // Water's CNDO binding energy is hundreds of kcal/mol below zero; its
    // molecular-mechanics energy a few kcal/mol above.
    EXPECT_LT(p.energy, -100) << p.coordinate1;
  }
  EXPECT_LT(Number(single, "binding-energy"), -100) << messages_;
}

}  // namespace
