// The option dialogs of the runs in the running program, against the
// reference well of the computation server: the menu's optimisation is
// answered through its dialog and runs with the options typed there; the
// menu's molecular dynamics goes through its options, the averages choice
// and a run whose results window plots the graphed quantity as it goes;
// a bond scan whose chart shows its energies, with a gap where a point's
// server died; a polarizability whose field run failed leaves no tensor.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "apps/workbench_app.h"
#include "command/change_delivery.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "compute/charts/chart_plots.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/options/option_state.h"
#include "compute/runs/averages.h"
#include "compute/runs/averages_window.h"
#include "compute/runs/compute_runs.h"
#include "compute/runs/potential_scan.h"
#include "compute/runs/run_dialogs.h"
#include "core/selections.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using startup_scripts::Folder;
using startup_scripts::WaterInTheProgram;

// A run's server that dies in the middle of the run. The run the condition
// holds for finds its server stopped when it takes the engine (a server
// kept from the run before still looks alive and is sent the job), and the
// server is killed at the run's first wait for it; a server started for the
// run is killed in the wait of its start.
struct ServerDeath {
  std::function<bool()> when;
  bool armed = false;
  pid_t stopped = -1;
};
ServerDeath g_death;

pid_t CurrentServer() { return Compute().link ? Compute().link->ServerProcess() : -1; }

void StopTheServerAsTheRunStarts(int32_t) {
  if (!g_death.armed || g_death.stopped > 0 || !IsComputationBusy() || !Compute().connected || !g_death.when()) return;
  const pid_t pid = CurrentServer();
  if (pid <= 0) return;
  ::kill(pid, SIGSTOP);
  g_death.stopped = pid;
}

void KillTheServerInTheRunWhen(std::function<bool()> when) {
  g_death = ServerDeath{std::move(when), true, -1};
  AddChangeCallback(kItemBackendActive, StopTheServerAsTheRunStarts);
  Compute().duringWait = [] {
    if (!g_death.armed) return;
    const pid_t pid = CurrentServer();
    if (pid <= 0 || (pid != g_death.stopped && !g_death.when())) return;
    ::kill(pid, SIGKILL);
    g_death.armed = false;
  };
}

void LetTheServersLive() {
  RemoveChangeCallback(kItemBackendActive, StopTheServerAsTheRunStarts);
  Compute().duringWait = nullptr;
  g_death = ServerDeath{};
}

class RunDialogsInTheProgram : public WaterInTheProgram {
 protected:
  RunDialogsInTheProgram() : WaterInTheProgram("run-dialogs") {}
  void SetUp() override {
    WaterInTheProgram::SetUp();
    setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  }

  // Starts the program on the water molecule; `probe` runs once it is up.
  int Run(std::function<void()> probe) {
    // The molecule is opened from the private folder: the averages file of a
    // run goes next to it.
    const fs::path molecule = Folder() / "water.kvn";
    fs::copy_file(Water(), molecule);
    return RunStartScript("open-file \"" + molecule.string() + "\"\nmenu-setup-compile-parameter-file\n",
                          std::move(probe));
  }
};

TEST_F(RunDialogsInTheProgram, OptimizationAnsweredThroughItsDialog) {
  int dialogs = 0;
  double cyclesShown = -1, energy = NAN, rms = NAN;
  ASSERT_EQ(Run([&] {
              win::ModalDialogDriver previous = win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                ++dialogs;
                EXPECT_EQ(number, kOptimizationDialog);
                cyclesShown = std::strtod(win::GetDlgItemText(dialog, kOptimMaxCycles).c_str(), nullptr);
                win::ClickDialogItem(dialog, kOptimizerFirst + 1);
                win::SetDlgItemText(dialog, kOptimRmsGradient, "0.001");
                win::SetDlgItemText(dialog, kOptimMaxCycles, "500");
                win::ClickDialogItem(dialog, win::IDOK);
              });
              DispatchMenuCommand(kMenuComputeGeometryOptimization);
              win::SetModalDialogDriver(previous);
              energy = Compute().results.totalEnergy;
              rms = Options().run.rmsGradient;
            }),
            0)
      << messages_;
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(cyclesShown, 45) << "15 cycles per atom";
  EXPECT_DOUBLE_EQ(rms, 0.001);
  EXPECT_EQ(Options().run.optimizer, 1);
  EXPECT_LT(energy, 0.01) << messages_;
}

// The dynamics dialog chooses the run time and the averages; the run opens
// the results window, which takes a sample per step.
TEST_F(RunDialogsInTheProgram, DynamicsThroughItsDialogWithTheResultsWindowOpen) {
  std::vector<int> numbers;
  bool windowOpen = false;
  int samples = -1, points = -1;
  double simulated = NAN;
  std::string start, end;
  double upper = NAN, lower = NAN, lastValue = NAN;
  ASSERT_EQ(Run([&] {
              win::ModalDialogDriver previous = win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                numbers.push_back(number);
                if (number == kAveragesDialog) {
                  win::SelectDialogListItem(dialog, kAvgAvailable, 4);  // "  Total Energy"
                  win::ClickDialogItem(dialog, kAvgAdd);
                  win::SelectDialogListItem(dialog, kAvgAverageOnly, 0);
                  win::ClickDialogItem(dialog, kAvgAddGraph);
                  win::SetDlgItemText(dialog, kAvgPeriod, "1");
                  win::ClickDialogItem(dialog, win::IDOK);
                  return;
                }
                win::SetDlgItemText(dialog, kDynHeat, "0");
                win::SetDlgItemText(dialog, kDynCool, "0");
                win::SetDlgItemText(dialog, kDynRun, "0.03");
                win::SetDlgItemText(dialog, kDynStep, "0.001");
                win::SetDlgItemText(dialog, kDynPeriod, "1");
                if (win::IsDlgButtonChecked(dialog, kDynConstantTemperature))
                  win::ClickDialogItem(dialog, kDynConstantTemperature);
                win::ClickDialogItem(dialog, kDynAverages);
                win::ClickDialogItem(dialog, win::IDOK);
              });
              DispatchMenuCommand(kMenuComputeMolecularDynamics);
              win::SetModalDialogDriver(previous);
              windowOpen = IsResultsWindowOpen();
              samples = ResultsGraph().sampleCount();
              points = ResultsGraph().pointCount();
              simulated = Compute().results.simulationTime;
              if (windowOpen) {
                const win::WindowHandle w = ResultsWindow();
                start = win::GetDlgItemText(w, kResultsStart);
                end = win::GetDlgItemText(w, kResultsEnd);
                upper = std::strtod(win::GetDlgItemText(w, kResultsUpperFirst).c_str(), nullptr);
                lower = std::strtod(win::GetDlgItemText(w, kResultsLowerFirst).c_str(), nullptr);
                const Graphing::Series& series = ResultsGraph().series().at(0);
                lastValue = series.values.at(static_cast<size_t>(ResultsGraph().pointCount() - 1));
              }
            }),
            0)
      << messages_;
  EXPECT_EQ(numbers, (std::vector<int>{kDynamicsOptionsDialog, kAveragesDialog}));
  EXPECT_TRUE(windowOpen);
  EXPECT_EQ(samples, 30) << messages_;
  EXPECT_GE(points, 4) << "past the onset";
  EXPECT_NEAR(simulated, 0.03, 1e-6);
  // The window's run goes from 0 to its end, and its scale follows the run:
  // the last value drawn lies within the figures shown.
  EXPECT_EQ(start, "0");
  EXPECT_EQ(end, "0.03");
  EXPECT_LE(lower, lastValue);
  EXPECT_GE(upper, lastValue);
  EXPECT_TRUE(fs::exists(Folder() / "water-averages.csv"));
  EXPECT_DOUBLE_EQ(Options().run.runTime, 0.03) << "the options keep what the dialog set";
}

// A bond scan from the menu shows its energies in the plot dialog, one
// point per length.
TEST_F(RunDialogsInTheProgram, ABondScanShowsItsChart) {
  std::vector<int> numbers;
  int32_t plotted = -1;
  bool complete = false;
  ASSERT_EQ(Run([&] {
              SelectAtomInCurrentSelection(EngineAtoms()[0]);
              SelectAtomInCurrentSelection(EngineAtoms()[1]);
              win::ModalDialogDriver previous = win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                numbers.push_back(number);
                if (number == kBondScanDialog) {
                  win::SetDlgItemText(dialog, kScanInitialField, "0.8");
                  win::SetDlgItemText(dialog, kScanFinalField, "1.2");
                  win::SetDlgItemText(dialog, kScanStepField, "0.1");
                }
                if (number == kBondScanDialog) win::ClickDialogItem(dialog, win::IDOK);
                else win::CloseDialogWindow(dialog);
              });
              DispatchMenuCommand(kMenuComputePotential);
              win::SetModalDialogDriver(previous);
              const charts::ChartModel& model = charts::LastPlotChart().Model();
              plotted = static_cast<int32_t>(model.points.size());
              complete = model.complete;
            }),
            0)
      << messages_;
  EXPECT_EQ(numbers, (std::vector<int>{kBondScanDialog, charts::kPotentialPlotDialog}));
  EXPECT_EQ(plotted, 5);
  EXPECT_TRUE(complete);
}

// The server of the third point dies in the middle of it: that point is a
// gap (marked failed, no value in the chart), the others keep their
// energies, and the scan goes on to its end.
TEST_F(RunDialogsInTheProgram, AFailedScanPointStaysAGap) {
  PotentialScan scan;
  std::vector<bool> valued;
  ASSERT_EQ(Run([&] {
              SelectAtomInCurrentSelection(EngineAtoms()[0]);
              SelectAtomInCurrentSelection(EngineAtoms()[1]);
              KillTheServerInTheRunWhen([] { return ComputeRuns().scan.points.size() == 2; });
              win::ModalDialogDriver previous = win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
                if (number != kBondScanDialog) {
                  win::CloseDialogWindow(dialog);
                  return;
                }
                win::SetDlgItemText(dialog, kScanInitialField, "0.8");
                win::SetDlgItemText(dialog, kScanFinalField, "1.2");
                win::SetDlgItemText(dialog, kScanStepField, "0.1");
                win::ClickDialogItem(dialog, win::IDOK);
              });
              DispatchMenuCommand(kMenuComputePotential);
              win::SetModalDialogDriver(previous);
              LetTheServersLive();
              scan = ComputeRuns().scan;
              for (const auto& p : charts::LastPlotChart().Model().points) valued.push_back(p.valued);
            }),
            0)
      << messages_;
  ASSERT_EQ(scan.points.size(), 5u) << messages_;
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(scan.points[i].failed, i == 2) << i;
  EXPECT_LT(scan.points[3].energy, scan.points[4].energy) << "the wells rise with the length";
  EXPECT_EQ(valued, (std::vector<bool>{true, true, false, true, true}));
}

// The server of the third field run dies in the middle of it: no tensor is
// computed from the two runs that ended, no field-free run follows, and the
// next polarizability starts a fresh server and ends with all seven runs.
TEST_F(RunDialogsInTheProgram, ABrokenPolarizabilityLeavesNoTensor) {
  Polarizability broken, after;
  bool failed = false;
  ASSERT_EQ(Run([&] {
              Options().quantum.polarizability = 1;
              KillTheServerInTheRunWhen([] { return ComputeRuns().polarizability.singlePoints == 3; });
              // The series ends without its results: its error passes on
              // to the command's caller (the main loop, in the window).
              ErrorFrame frame;
              try {
                DispatchMenuCommand(kMenuComputeSinglePoint);
              } catch (const NumberedError&) {
              }
              failed = frame.errorFlag != 0;
              PopErrorFrame(1);
              LetTheServersLive();
              broken = ComputeRuns().polarizability;
              DispatchMenuCommand(kMenuComputeSinglePoint);
              after = ComputeRuns().polarizability;
              Options().quantum.polarizability = 0;
            }),
            0)
      << messages_;
  EXPECT_TRUE(failed) << "the broken series was reported as done";
  EXPECT_FALSE(broken.valid);
  EXPECT_EQ(broken.singlePoints, 3) << "no field-free run after the failure";
  for (const auto& row : broken.tensor)
    for (double v : row) EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(after.valid) << messages_;
  EXPECT_EQ(after.singlePoints, 7);
}

}  // namespace
