// The Compute menu and the computation options in the running program,
// against the reference well of the computation server (atom i sits in a
// harmonic well at (1.5 i, 0, 0) with k = 100): the two-coordinate
// potential scan of the named selections PLOT1 and PLOT2, from a script
// through its dialog to the grid and its chart, with the geometry put back;
// a Cancel during a scan point and one while the server starts; Single
// Point CI through its dialog; the method caption of the status bar and the
// united hydrogens a quantum method brings back; the force-field value
// lists; the graph onset across a restart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/main_loop.h"
#include "command/script_files.h"
#include "compute/bands/normal_modes.h"
#include "compute/charts/chart_plots.h"
#include "compute/compute_state.h"
#include "compute/options/option_state.h"
#include "compute/engine_atoms.h"
#include "compute/runs/averages_window.h"
#include "compute/runs/compute_runs.h"
#include "compute/runs/potential_scan.h"
#include "compute/setup/setup_dialogs.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/named_selections.h"
#include "command/ui_helpers.h"
#include "core/node_records.h"
#include "core/tree_walker.h"
#include "platform/win/common_controls.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using startup_scripts::Folder;
using startup_scripts::WaterInTheProgram;

class ComputeMenuInTheProgram : public WaterInTheProgram {
 protected:
  ComputeMenuInTheProgram() : WaterInTheProgram("compute-menu") {}
  void SetUp() override {
    WaterInTheProgram::SetUp();
    setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  }

  // Starts the program on the water molecule; `probe` runs once it is up.
  int Run(std::function<void()> probe) {
    const fs::path molecule = Folder() / "water.kvn";
    fs::copy_file(Water(), molecule, fs::copy_options::overwrite_existing);
    return RunStartScript("open-file \"" + molecule.string() + "\"\nmenu-setup-compile-parameter-file\n",
                          std::move(probe));
  }

  // Runs script lines inside the running program; a refused statement ends
  // its script (its message shown) and goes no further.
  void Script(const std::string& body) {
    const fs::path script = Folder() / ("part" + std::to_string(++scripts_) + ".scr");
    std::ofstream(script) << body;
    ErrorFrame frame;
    try {
      RunScriptFile(script.c_str(), true);
    } catch (const NumberedError&) {
    }
    PopErrorFrame(1);
  }

  // Names the O-H1 bond PLOT1 and, with `second`, the O-H2 bond PLOT2.
  void NameCoordinates(bool second) {
    std::string body = "multiple-selections = true\nselect-atom 1, 1\nselect-atom 2, 1\nname-selection PLOT1\n"
                       "select-none\n";
    if (second) body += "select-atom 1, 1\nselect-atom 3, 1\nname-selection PLOT2\nselect-none\n";
    Script(body);
  }

  int scripts_ = 0;
};

double Measure(const char* name) { return MeasureAtomList(FindNamedSelection(name)); }

// What the surface dialog showed and what it was given.
struct SurfaceAnswer {
  std::string first[3], second[3];  // initial, final, step
  bool secondEnabled = true;
};

// Answers dialog 132 with `answer` (an empty text leaves the field as it
// is); the plot dialog is closed. Records which dialogs came.
win::ModalDialogDriver SurfaceDriver(const SurfaceAnswer& answer, SurfaceAnswer* shown, std::vector<int>* numbers) {
  return [answer, shown, numbers](win::WindowHandle dialog, int number) {
    numbers->push_back(number);
    if (number != kSurfaceScanDialog) {
      win::CloseDialogWindow(dialog);
      return;
    }
    const int first[3] = {kScanInitialField, kScanFinalField, kScanStepField};
    const int second[3] = {kScan2InitialField, kScan2FinalField, kScan2StepField};
    for (int i = 0; i < 3; ++i) {
      shown->first[i] = win::GetDlgItemText(dialog, first[i]);
      shown->second[i] = win::GetDlgItemText(dialog, second[i]);
      if (!answer.first[i].empty()) win::SetDlgItemText(dialog, first[i], answer.first[i]);
      if (!answer.second[i].empty()) win::SetDlgItemText(dialog, second[i], answer.second[i]);
    }
    shown->secondEnabled = win::IsWindowEnabled(win::GetDlgItem(dialog, kScan2InitialField));
    win::ClickDialogItem(dialog, win::IDOK);
  };
}

// Both bonds scanned: row = the O-H1 length, column = the O-H2 length, an
// energy at every cell. The chart holds the same grid (its rows are the second coordinate), and both bonds are back
// at their lengths afterwards.
TEST_F(ComputeMenuInTheProgram, TwoBondsFromAScriptGiveAGridAndItsChart) {
  std::vector<int> numbers;
  SurfaceAnswer shown;
  PotentialScan scan;
  charts::ChartModel chart;
  double before1 = NAN, before2 = NAN, after1 = NAN, after2 = NAN;
  ASSERT_EQ(Run([&] {
              NameCoordinates(true);
              before1 = Measure("PLOT1");
              before2 = Measure("PLOT2");
              win::ModalDialogDriver previous =
                  win::SetModalDialogDriver(SurfaceDriver({{"0.9", "1.1", "0.1"}, {"1.0", "1.4", "0.2"}}, &shown,
                                                          &numbers));
              Script("menu-compute-potential\n");
              win::SetModalDialogDriver(previous);
              scan = ComputeRuns().scan;
              chart = charts::LastPlotChart().Model();
              after1 = Measure("PLOT1");
              after2 = Measure("PLOT2");
            }),
            0)
      << messages_;
  EXPECT_EQ(numbers, (std::vector<int>{kSurfaceScanDialog, charts::kPotentialPlotDialog}));
  EXPECT_TRUE(shown.secondEnabled);
  // The first time, the defaults come from the bond as it stands (0.957 Å).
  EXPECT_EQ(shown.first[0], "0.457");
  EXPECT_EQ(shown.first[1], "2.457");
  EXPECT_EQ(shown.second[2], "0.100");

  ASSERT_EQ(scan.rows, 3) << messages_;
  ASSERT_EQ(scan.columns, 3);
  ASSERT_EQ(scan.points.size(), 9u);
  const double r1[3] = {0.9, 1.0, 1.1}, r2[3] = {1.0, 1.2, 1.4};
  auto at = [&](int i, int j) { return scan.points[static_cast<size_t>(i * 3 + j)]; };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      EXPECT_FALSE(at(i, j).failed);
      EXPECT_NEAR(at(i, j).coordinate1, r1[i], 1e-9);
      EXPECT_NEAR(at(i, j).coordinate2, r2[j], 1e-9);
    }
  // Each coordinate moves atoms out of their wells: the energy changes along
  // a row and down a column.
  EXPECT_GT(std::fabs(at(1, 0).energy - at(0, 0).energy), 1.0) << "the first bond changes the energy";
  EXPECT_GT(std::fabs(at(0, 1).energy - at(0, 0).energy), 1.0) << "the second bond changes the energy";

  ASSERT_TRUE(chart.grid);
  ASSERT_EQ(chart.values.size(), 3u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(chart.values[j][i], at(i, j).energy, 1e-6) << i << " " << j;

  EXPECT_NEAR(after1, before1, 1e-6);
  EXPECT_NEAR(after2, before2, 1e-6);
}

// Without PLOT2 the second coordinate's controls are disabled, one single
// point is computed per value of PLOT1 and the curve of a one-coordinate
// scan is shown; a grid the chart could not show (unequal point counts)
// is refused in the dialog before anything is computed.
TEST_F(ComputeMenuInTheProgram, OneCoordinateOrAnUnequalGrid) {
  struct Case {
    const char* what;
    bool second;
    SurfaceAnswer answer;
    std::vector<int> dialogs;
    int32_t rows, columns;
  };
  const Case cases[] = {
      {"PLOT1 only", false, {{"0.9", "1.2", "0.1"}, {}}, {kSurfaceScanDialog, charts::kPotentialPlotDialog}, 4, 1},
      // 3 points against 2: the OK is refused and the dialog stays open, so
      // the driver's Cancel ends it.
      {"unequal grid", true, {{"0.9", "1.1", "0.1"}, {"1.0", "1.2", "0.2"}}, {kSurfaceScanDialog}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> numbers;
    SurfaceAnswer shown;
    PotentialScan scan;
    int32_t chartPoints = -1;
    bool chartGrid = true;
    ASSERT_EQ(Run([&] {
                NameCoordinates(c.second);
                ComputeRuns().scan = {};
                const win::ModalDialogDriver answer = SurfaceDriver(c.answer, &shown, &numbers);
                win::ModalDialogDriver previous =
                    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                      answer(dialog, number);
                      // The refused OK left the dialog open.
                      if (c.second && number == kSurfaceScanDialog) win::ClickDialogItem(dialog, win::IDCANCEL);
                    });
                Script("menu-compute-potential\n");
                win::SetModalDialogDriver(previous);
                scan = ComputeRuns().scan;
                chartPoints = charts::LastPlotChart().Model().pointCount;
                chartGrid = charts::LastPlotChart().Model().grid;
              }),
              0)
        << messages_;
    EXPECT_EQ(numbers, c.dialogs);
    EXPECT_EQ(shown.secondEnabled, c.second);
    EXPECT_EQ(scan.rows, c.rows);
    EXPECT_EQ(scan.columns, c.columns);
    if (!c.second) {
      EXPECT_FALSE(chartGrid);
      EXPECT_EQ(chartPoints, 4);
      for (const ScanPoint& p : scan.points) EXPECT_FALSE(p.failed);
    }
  }
}

// A Cancel while the second point's single point runs: the scan stops after
// that point, shows no chart, and the bonds are put back.
TEST_F(ComputeMenuInTheProgram, ACancelDuringAPointStopsTheScan) {
  std::vector<int> numbers;
  SurfaceAnswer shown;
  PotentialScan scan;
  double before = NAN, after = NAN;
  bool busyAfter = true;
  ASSERT_EQ(Run([&] {
              NameCoordinates(true);
              before = Measure("PLOT1");
              int cancels = 0;
              Compute().duringWait = [&cancels] {
                if (ComputeRuns().scan.points.size() == 1 && cancels++ == 0) RunCancelAction();
              };
              win::ModalDialogDriver previous =
                  win::SetModalDialogDriver(SurfaceDriver({{"0.9", "1.1", "0.1"}, {"1.0", "1.4", "0.2"}}, &shown,
                                                          &numbers));
              Script("menu-compute-potential\n");
              win::SetModalDialogDriver(previous);
              Compute().duringWait = nullptr;
              scan = ComputeRuns().scan;
              after = Measure("PLOT1");
              busyAfter = IsComputationBusy();
            }),
            0)
      << messages_;
  EXPECT_EQ(numbers, (std::vector<int>{kSurfaceScanDialog})) << "no chart after a Cancel";
  EXPECT_TRUE(scan.stopped);
  EXPECT_EQ(scan.rows, 1) << "stopped in the first row";
  ASSERT_EQ(scan.points.size(), 3u) << "the row is kept whole, its unscanned cells as gaps";
  EXPECT_FALSE(scan.points[0].failed);
  EXPECT_TRUE(scan.points[1].failed);
  EXPECT_TRUE(scan.points[2].failed);
  EXPECT_NEAR(after, before, 1e-6);
  EXPECT_FALSE(busyAfter);
  EXPECT_EQ(messages_.find("failed; the scan"), std::string::npos) << "a cancelled point is no failure";
}

// A Cancel while the server has not yet connected ends the start and the
// run, without a message; the next run starts a fresh server and ends.
TEST_F(ComputeMenuInTheProgram, ACancelWhileTheServerStartsEndsTheRun) {
  bool first = true, second = false, busyBetween = true;
  double energy = NAN;
  ASSERT_EQ(Run([&] {
              int cancels = 0;
              Compute().duringWait = [&cancels] {
                if (!Compute().connected && cancels++ == 0) RunCancelAction();
              };
              Compute().results.totalEnergy = -12345;
              first = RunSinglePoint();
              busyBetween = IsComputationBusy();
              const double untouched = Compute().results.totalEnergy;
              Compute().duringWait = nullptr;
              second = RunSinglePoint();
              energy = Compute().results.totalEnergy;
              EXPECT_EQ(untouched, -12345) << "the cancelled run received nothing";
            }),
            0)
      << messages_;
  EXPECT_FALSE(first) << "the Cancel reached the run while its server started";
  EXPECT_FALSE(busyBetween);
  EXPECT_TRUE(second) << messages_;
  EXPECT_NE(energy, -12345);
  EXPECT_EQ(messages_.find("could not be started"), std::string::npos) << messages_;
}

// The status bar names the method of the next run as a script changes it;
// a switch to a quantum method first brings united hydrogens back, since
// the quantum methods compute every atom.
TEST_F(ComputeMenuInTheProgram, TheMethodCaptionAndUnitedAtomsFollowTheMethod) {
  std::vector<std::string> captions;
  int unitedBefore = -1, unitedAfter = -1;
  auto united = [] {
    int count = 0;
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&w))
      if ((static_cast<AtomNode*>(node)->flags & kAtomUnited) != 0) ++count;
    return count;
  };
  ASSERT_EQ(Run([&] {
              const std::string sample = std::string(QUELMAR_TEST_DATA) + "/../../data/samples/alanine-dipeptide.kvn";
              const char* methods[] = {"semi-empirical", "ab-initio", "density-functional", "molecular-mechanics"};
              Script("open-file \"" + sample + "\"\nmenu-build-united-atoms\n");
              unitedBefore = united();
              for (const char* method : methods) {
                Script(std::string("calculation-method = ") + method + "\n");
                captions.push_back(platform::win::StatusBarGetText(GetStatusBarHandle(), 2));
                if (unitedAfter < 0) unitedAfter = united();
              }
            }),
            0)
      << messages_;
  EXPECT_GT(unitedBefore, 0) << "the carbons took their hydrogens in";
  EXPECT_EQ(unitedAfter, 0);
  ASSERT_EQ(captions.size(), 4u);
  EXPECT_EQ(captions[0], "EHT") << "extended Hueckel is the first semi-empirical method";
  EXPECT_EQ(captions[1], "Ab Initio");
  EXPECT_EQ(captions[2], "Density Functional");
  EXPECT_FALSE(captions[3].empty());
}

// A file without a force field switches to the first one; the status bar
// then names it, not the force field the script had chosen before.
TEST_F(ComputeMenuInTheProgram, TheMethodCaptionFollowsTheForceFieldAFileSwitchesTo) {
  const fs::path file = Folder() / "no-force-field.kvn";
  std::ofstream(file) << "mol 1 \"h2\"\n"
                         "atom 1 H1 H ** - 0 0 0 0 1 2 s\n"
                         "atom 2 H2 H ** - 0 0.74 0 0 1 1 s\n"
                         "endmol 1\n";
  std::string before, after;
  ASSERT_EQ(Run([&] {
              Script("calculation-method = molecular-mechanics\nmolecular-mechanics-method = amber\n");
              before = platform::win::StatusBarGetText(GetStatusBarHandle(), 2);
              Script("open-file \"" + file.string() + "\"\n");
              after = platform::win::StatusBarGetText(GetStatusBarHandle(), 2);
            }),
            0)
      << messages_;
  EXPECT_NE(before, "Orvel+");
  EXPECT_EQ(after, "Orvel+") << "the file switched the force field; the status bar says " << after;
}

// The force-field values list Orvel+, AMBER, BIO+ and OPLS: a script sets
// and reads them; Orvel+'s factors show fixed values; a refused or
// malformed list changes nothing; Orvel+'s electrostatics has its own item.
TEST_F(ComputeMenuInTheProgram, ForceFieldValuesAreSetAndReadAsLists) {
  struct Step {
    const char* assignment;
    const char* item;
    const char* after;
    const char* message;  // a piece of the refusal; null: accepted
  };
  const Step steps[] = {
      {"dielectric-scale-factors = 7, 2, 3, 4", "dielectric-scale-factors", "1.5, 2, 3, 4", nullptr},
      {"dielectric-scale-factors = (1, 2000, 3, 4)", "dielectric-scale-factors", "1.5, 2, 3, 4", "2000"},
      {"electrostatic-14-scale-factors = 0.5, 0.5, 0.25, 0.125, 1", "electrostatic-14-scale-factors",
       nullptr, "after the last value"},
      {"vdw-14-scale-factors = 1, 0.5, 0.25, 0", "vdw-14-scale-factors", "1, 0.5, 0.25, 0", nullptr},
      {"dielectric-kinds = constant, distance-dependent, constant, constant", "dielectric-kinds",
       "constant, distance-dependent, constant, constant", nullptr},
      {"dielectric-kinds = constant, constant, constant, distance-dependent", "dielectric-kinds",
       "constant, distance-dependent, constant, constant", "OPLS"},
      {"orvel-electrostatics-kind = atomic-charges", "orvel-electrostatics-kind", "atomic-charges", nullptr},
  };
  std::vector<std::string> answers;
  std::string before14;
  ASSERT_EQ(Run([&] {
              const fs::path out = Folder() / "values.txt";
              auto query = [&](const char* item) {
                Script("ofile-open \"" + out.string() + "\"\n" + item + "?\nofile-close\n");
                std::ifstream in(out);
                std::string line;
                std::getline(in, line);
                const size_t eq = line.find(" = ");
                return eq == std::string::npos ? line : line.substr(eq + 3);
              };
              before14 = query("electrostatic-14-scale-factors");
              for (const Step& s : steps) {
                Script(std::string(s.assignment) + "\n");
                answers.push_back(query(s.item));
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(answers.size(), std::size(steps));
  for (size_t i = 0; i < answers.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(s.assignment);
    EXPECT_EQ(answers[i], s.after != nullptr ? std::string(s.after) : before14);
    if (s.message != nullptr) EXPECT_NE(messages_.find(s.message), std::string::npos) << messages_;
  }
}

// Compute > Single Point CI under ab initio: the dialog chooses singly
// excited configurations over two occupied and two empty orbitals, the
// options keep the choice, and the single point brings the electronic
// transitions.
TEST_F(ComputeMenuInTheProgram, ASinglePointCiRunsWithTheInteractionChosenInItsDialog) {
  if (std::system("command -v psi4 > /dev/null 2>&1") != 0) GTEST_SKIP() << "psi4 is not installed";
  unsetenv("QUELMAR_ENGINE_BACKEND");  // the ab initio back end
  std::vector<int> numbers;
  int32_t kind = -1;
  std::string bands;
  ASSERT_EQ(Run([&] {
              Script("calculation-method = ab-initio\nassociate-basis-set sto-3g\n");
              win::ModalDialogDriver previous = win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                numbers.push_back(number);
                if (number != kCiDialog) {
                  win::CloseDialogWindow(dialog);
                  return;
                }
                win::ClickDialogItem(dialog, kCiNoneButton + 1);
                win::ClickDialogItem(dialog, kCiOrbitalButton);
                win::SetDlgItemText(dialog, kCiOccupied, "2");
                win::SetDlgItemText(dialog, kCiUnoccupied, "2");
                win::ClickDialogItem(dialog, win::IDOK);
              });
              Script("menu-compute-single-point-ci\n");
              win::SetModalDialogDriver(previous);
              kind = Options().quantum.ciKind;
              const fs::path out = Folder() / "bands.txt";
              Script("ofile-open \"" + out.string() + "\"\nuv-band-count?\nofile-close\n");
              std::ifstream in(out);
              std::getline(in, bands);
              bands::FreeElectronicTransitions();
            }),
            0)
      << messages_;
  EXPECT_EQ(numbers, (std::vector<int>{kCiDialog}));
  EXPECT_EQ(kind, 1);
  ASSERT_EQ(bands.rfind("uv-band-count = ", 0), 0u) << bands << messages_;
  EXPECT_GT(std::atoi(bands.c_str() + 16), 0) << messages_;
}

// The dynamics graph's onset is a setting: what one session leaves, the
// next one starts with; a value below 3 comes back as 3.
TEST_F(ComputeMenuInTheProgram, TheGraphOnsetSurvivesARestart) {
  int32_t read[2] = {-1, -1};
  const int32_t kept[2] = {7, 1};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Run([&] { SetDynamicsGraphOnset(kept[round]); }), 0) << messages_;
    ASSERT_EQ(Run([&] { read[round] = GetDynamicsGraphOnset(); }), 0) << messages_;
  }
  EXPECT_EQ(read[0], 7);
  EXPECT_EQ(read[1], 3);
}

}  // namespace
