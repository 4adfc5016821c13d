// The option dialogs of the runs through their control model: what each
// shows for the method and the run, the fields it refuses (the dialog stays
// open and nothing changes), and what OK or Cancel leaves in the options;
// the averages choice and the "Graphing" control of the results window,
// whose drawing is checked by pixel probes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/options/option_state.h"
#include "compute/runs/averages.h"
#include "compute/runs/averages_window.h"
#include "compute/runs/compute_runs.h"
#include "compute/runs/polarizability_dialog.h"
#include "compute/runs/run_dialogs.h"
#include "compute/runs/transition_state_dialog.h"
#include "compute/setup/setup_dialogs.h"
#include "core/test_molecules.h"
#include "files/document_state.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "view/avi_recording.h"

namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;
using test_molecules::ShownMessages;
using test_molecules::StructureTest;

// What a driver does with the dialog once it is up.
std::function<void(win::WindowHandle)>& Steps() {
  static std::function<void(win::WindowHandle)> steps;
  return steps;
}

class RunDialogsTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    AllocateStateVariableTable();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    SetCurrentForceFieldValue(kForceFieldOrvel);
    ResetComputeState();
    ResetComputeRuns();
    RegisterRunDialogs();
    RegisterAveragesWindows();
    RegisterPolarizabilitiesDialog();
    RegisterTransitionStateDialog();
    win::SetModalDialogDriver([](win::WindowHandle dialog, int) { Steps()(dialog); });
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    Steps() = nullptr;
    CloseResultsWindow();
    bands::ResetNormalModeStore();
    ResetComputeRuns();
    ResetOptionState();
    ResetComputeState();
    SetSnapshotFileName(nullptr);
    ResetAviRecording();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetStateVariableTable();
    StructureTest::TearDown();
  }

  static std::string Text(win::WindowHandle d, int id) { return win::GetDlgItemText(d, id); }
  static bool Enabled(win::WindowHandle d, int id) { return win::IsWindowEnabled(win::GetDlgItem(d, id)); }
  static bool Checked(win::WindowHandle d, int id) { return win::IsDlgButtonChecked(d, id) == win::BST_CHECKED; }
  // Types the fields, presses OK, and says whether the warning `id` was
  // shown (0: none at all).
  static int32_t TypeAndConfirm(win::WindowHandle d, const std::vector<std::pair<int, std::string>>& fields) {
    for (const auto& [id, text] : fields) win::SetDlgItemText(d, id, text);
    ShownMessages().clear();
    win::ClickDialogItem(d, win::IDOK);
    return ShownMessages().empty() ? 0 : ShownMessages().back();
  }
};

// Dialog 17: the maximum cycles start at 15 per atom (at most 32767), the
// optimisers the method cannot use are disabled and a stored one of them is
// shown as Polak-Ribiere.
TEST_F(RunDialogsTest, OptimizationDialogOffersWhatTheMethodCanUse) {
  struct Case {
    int atoms;  // in all, the earlier cases' included
    int32_t forceField;
    int32_t storedOptimizer;
    const char* cycles;
    bool blockDiagonal;
    int checked;
  };
  const Case cases[] = {
      {10, kForceFieldAmber, 3, "150", false, kOptimizerFirst + 2},
      {200, kForceFieldOrvel, 3, "3000", true, kOptimizerBlockDiagonal},
      {3000, kForceFieldOrvel, 4, "32767", true, kOptimizerFirst + 2},
  };
  MoleculeNode* molecule = Molecule();
  int made = 0;
  for (const Case& c : cases) {
    Atoms(molecule, c.atoms - made);
    made = c.atoms;
    SetCurrentForceFieldValue(c.forceField);
    Options().run.optimizer = c.storedOptimizer;
    struct Seen {
      std::string cycles, caption;
      bool blockDiagonal = false, eigenvector = true, conjugate = true, periodic = true;
      int checked = -1;
    } seen;
    Steps() = [&seen](win::WindowHandle d) {
      seen.cycles = Text(d, kOptimMaxCycles);
      seen.caption = win::GetWindowText(d);
      seen.blockDiagonal = Enabled(d, kOptimizerBlockDiagonal);
      seen.eigenvector = Enabled(d, kOptimizerEigenvector);
      seen.conjugate = Enabled(d, kOptimizerConjugate);
      seen.periodic = Enabled(d, kOptimPeriodic);
      for (int id = kOptimizerFirst; id <= kOptimizerConjugate; ++id)
        if (Checked(d, id)) seen.checked = id;
      win::ClickDialogItem(d, win::IDCANCEL);
    };
    EXPECT_FALSE(RunOptimizationDialog());
    EXPECT_EQ(seen.cycles, c.cycles) << c.atoms;
    EXPECT_EQ(seen.blockDiagonal, c.blockDiagonal) << c.atoms;
    EXPECT_FALSE(seen.eigenvector) << "molecular mechanics has no eigenvector following";
    EXPECT_FALSE(seen.conjugate);
    EXPECT_FALSE(seen.periodic) << "no periodic box";
    EXPECT_EQ(seen.checked, c.checked) << c.atoms;
    EXPECT_NE(seen.caption.find("molecular-mechanics"), std::string::npos) << seen.caption;
    EXPECT_EQ(Options().run.optimizer, c.storedOptimizer) << "Cancel changes nothing";
  }
}

// Refused fields keep the dialog open and change nothing; OK stores the
// optimiser, the gradient and the cycles in the options and the refresh
// period in its item.
TEST_F(RunDialogsTest, OptimizationDialogRefusesBadFieldsAndAppliesTheRest) {
  Atoms(Molecule(), 4);
  const protocol::wire::MechanicsRunRecord before = Options().run;
  struct Refusal {
    int field;
    const char* text;
  };
  const Refusal refusals[] = {
      {kOptimRmsGradient, "0"}, {kOptimRmsGradient, "101"}, {kOptimRmsGradient, "abc"},
      {kOptimMaxCycles, "40000"}, {kOptimMaxCycles, "-1"}, {kOptimRefresh, "0"}, {kOptimRefresh, "40000"},
  };
  std::vector<std::string> refused;
  Steps() = [&](win::WindowHandle d) {
    win::ClickDialogItem(d, kOptimizerFirst);  // steepest descent
    for (const Refusal& r : refusals) {
      const int32_t warning = TypeAndConfirm(d, {{kOptimRmsGradient, "0.05"}, {kOptimMaxCycles, "20"},
                                                 {kOptimRefresh, "3"}, {r.field, r.text}});
      if (warning == 0 || Options().run.optimizer != before.optimizer) refused.push_back(r.text);
    }
    TypeAndConfirm(d, {{kOptimRmsGradient, "0.05"}, {kOptimMaxCycles, "20"}, {kOptimRefresh, "3"}});
  };
  EXPECT_TRUE(RunOptimizationDialog());
  EXPECT_TRUE(refused.empty()) << "accepted: " << refused.front();
  EXPECT_EQ(Options().run.optimizer, 0);
  EXPECT_DOUBLE_EQ(Options().run.rmsGradient, 0.05);
  EXPECT_EQ(Options().run.maxCycles, 20);
  EXPECT_EQ(Compute().viewRefreshPeriod, 3);
}

// Under a quantum method the conjugate-directions optimiser offers
// "Variable", which opens the choice of the energy to optimise.
TEST_F(RunDialogsTest, OptimizationVariableOpensTheEnergyToOptimize) {
  Atoms(Molecule(), 3);
  RegisterRunOptionDialogs();
  Options().calculationMethod = kMethodAbInitio;
  std::vector<int> opened;
  bool variableEnabled = false;
  Steps() = [&](win::WindowHandle d) {
    const int number = win::GetDialogTemplateNumber(d);
    opened.push_back(number);
    if (number == kStateToOptimizeDialog) {
      win::ClickDialogItem(d, win::IDCANCEL);
      return;
    }
    win::ClickDialogItem(d, kOptimizerConjugate);
    variableEnabled = Enabled(d, kOptimVariable);
    win::ClickDialogItem(d, kOptimVariable);
    win::ClickDialogItem(d, win::IDCANCEL);
  };
  EXPECT_FALSE(RunOptimizationDialog());
  EXPECT_TRUE(variableEnabled);
  EXPECT_EQ(opened, (std::vector<int>{kOptimizationDialog, kStateToOptimizeDialog}));
}

// Dialog 18 is captioned and labelled for its run kind.
TEST_F(RunDialogsTest, DynamicsDialogFitsTheRunKind) {
  Atoms(Molecule(), 3);
  struct Case {
    int32_t type;
    const char* caption;
    const char* heatLabel;
    const char* stepUnit;
    bool restart, seed, friction;
  };
  const Case cases[] = {
      {2, "Molecular Dynamics Options", "&Heat time:", "ps", true, false, false},
      {7, "Langevin Dynamics Options", "&Heat time:", "ps", true, true, true},
      {8, "Monte Carlo Options", "&Heat steps:", "\xC3\x85", false, true, false},
  };
  for (const Case& c : cases) {
    protocol::wire::MechanicsRunRecord run = Options().run;
    run.calculationType = c.type;
    struct Seen {
      std::string caption, heatLabel, stepUnit;
      bool restart = false, seed = false, friction = false, playback = true;
    } seen;
    Steps() = [&seen](win::WindowHandle d) {
      seen.caption = win::GetWindowText(d);
      seen.heatLabel = Text(d, kDynHeatLabel);
      seen.stepUnit = Text(d, kDynStepUnit);
      seen.restart = Enabled(d, kDynRestart);
      seen.seed = Enabled(d, kDynSeed);
      seen.friction = Enabled(d, kDynFriction);
      seen.playback = Enabled(d, kDynPlayback);
      win::ClickDialogItem(d, win::IDCANCEL);
    };
    EXPECT_FALSE(RunDynamicsOptionsDialog(run));
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.heatLabel, c.heatLabel) << c.type;
    EXPECT_EQ(seen.stepUnit, c.stepUnit) << c.type;
    EXPECT_EQ(seen.restart, c.restart) << c.type;
    EXPECT_EQ(seen.seed, c.seed) << c.type;
    EXPECT_EQ(seen.friction, c.friction) << c.type;
    EXPECT_FALSE(seen.playback) << "no snapshot file";
  }
}

// Only cooling: the final temperature and the temperature step are
// enabled, the step must lie in [0.15, 300] K for 300 K to 0 K over 2000
// steps; the consistency warnings refuse and keep the options; Proceed
// stores the record in the options and the run.
TEST_F(RunDialogsTest, DynamicsDialogChecksTheTemperaturesAndApplies) {
  Atoms(Molecule(), 3);
  protocol::wire::MechanicsRunRecord run = Options().run;
  run.calculationType = 2;
  struct Seen {
    bool starting = true, final = false, step = false;
    std::vector<std::pair<std::string, int32_t>> warnings;
  } seen;
  Steps() = [&seen](win::WindowHandle d) {
    win::TypeDialogItemText(d, kDynHeat, "0");
    win::TypeDialogItemText(d, kDynCool, "2");
    seen.starting = Enabled(d, kDynStarting);
    seen.final = Enabled(d, kDynFinal);
    seen.step = Enabled(d, kDynTemperatureStep);
    const std::vector<std::pair<int, std::string>> good = {
        {kDynRun, "1"}, {kDynStep, "0.001"}, {kDynSimulation, "300"}, {kDynFinal, "0"},
        {kDynTemperatureStep, "0.15"}, {kDynPeriod, "10"}, {kDynRefresh, "5"}, {kDynBath, "0.1"}};
    struct Try {
      const char* what;
      int field;
      const char* text;
    };
    const Try tries[] = {
        {"step below the lower bound", kDynTemperatureStep, "0.1"},
        {"step above the upper bound", kDynTemperatureStep, "301"},
        {"final equals simulation", kDynFinal, "300"},
        {"step size beyond the run", kDynStep, "5"},
        {"data period beyond the steps", kDynPeriod, "3001"},
    };
    for (const Try& t : tries) {
      std::vector<std::pair<int, std::string>> fields = good;
      fields.emplace_back(t.field, t.text);
      seen.warnings.emplace_back(t.what, TypeAndConfirm(d, fields));
    }
    std::vector<std::pair<int, std::string>> noTime = good;
    noTime.emplace_back(kDynRun, "0");
    noTime.emplace_back(kDynCool, "0");
    seen.warnings.emplace_back("no time", TypeAndConfirm(d, noTime));
    win::TypeDialogItemText(d, kDynCool, "2");
    TypeAndConfirm(d, good);
  };
  EXPECT_TRUE(RunDynamicsOptionsDialog(run));
  EXPECT_FALSE(seen.starting);
  EXPECT_TRUE(seen.final);
  EXPECT_TRUE(seen.step);
  for (const auto& [what, warning] : seen.warnings) EXPECT_NE(warning, 0) << what << " was accepted";
  EXPECT_EQ(seen.warnings[0].second, kWarnDynamicsTemperatureStep);
  EXPECT_EQ(seen.warnings[2].second, kWarnDynamicsSameFinal);
  EXPECT_EQ(seen.warnings[5].second, kWarnDynamicsNoTime);
  EXPECT_DOUBLE_EQ(Options().run.coolTime, 2);
  EXPECT_DOUBLE_EQ(Options().run.finalTemperature, 0);
  EXPECT_DOUBLE_EQ(Options().run.temperatureStep, 0.15);
  EXPECT_EQ(Options().run.dataFrequency, 10);
  EXPECT_EQ(Compute().viewRefreshPeriod, 5);
  EXPECT_DOUBLE_EQ(run.coolTime, 2) << "the run takes the record too";
  EXPECT_EQ(run.calculationType, 2);
}

// Monte Carlo edits its own step counts and largest move: the dynamics
// times of the options stay as they were.
TEST_F(RunDialogsTest, MonteCarloDialogLeavesTheDynamicsTimes) {
  Atoms(Molecule(), 3);
  Options().run.runTime = 7;
  Options().run.timeStep = 0.002;
  protocol::wire::MechanicsRunRecord run = Options().run;
  run.calculationType = 8;
  run.runTime = 100;
  run.timeStep = 0.05;
  Steps() = [](win::WindowHandle d) {
    TypeAndConfirm(d, {{kDynRun, "250"}, {kDynStep, "0.03"}, {kDynSimulation, "310"}, {kDynPeriod, "5"},
                       {kDynRefresh, "1"}, {kDynSeed, "42"}});
  };
  ASSERT_TRUE(RunDynamicsOptionsDialog(run));
  EXPECT_DOUBLE_EQ(run.runTime, 250);
  EXPECT_DOUBLE_EQ(run.timeStep, 0.03);
  EXPECT_DOUBLE_EQ(Options().run.runTime, 7);
  EXPECT_DOUBLE_EQ(Options().run.timeStep, 0.002);
  EXPECT_DOUBLE_EQ(Options().run.simulationTemperature, 310);
  EXPECT_EQ(Options().run.randomSeed, 42);
}

// Dialog 48: times by the file's step per frame, rounded to frames; the
// movie switch sets the recording, its frame rate and file.
TEST_F(RunDialogsTest, PlaybackDialogTakesFramesAndSwitchesTheMovie) {
  SnapshotState& st = ComputeRuns().snapshots;
  st.header.frameCount = 11;
  st.header.stepsPerFrame = 5;
  st.run.timeStep = 0.001;
  st.run.calculationType = 2;
  SetSnapshotFileName("/tmp/none.snp");
  struct Seen {
    std::string step, end, last, movieName;
    bool movieFields = true;
    int32_t refusedEnd = 0, refusedRate = 0;
  } seen;
  Steps() = [&seen](win::WindowHandle d) {
    seen.step = Text(d, kPlayStepPerFrame);
    seen.end = Text(d, kPlayEnd);
    seen.last = Text(d, kPlayLastFrame);
    seen.movieFields = Enabled(d, kPlayMovieName);
    seen.refusedEnd = TypeAndConfirm(d, {{kPlayStart, "0.0035"}, {kPlayEnd, "0.06"}});
    win::ClickDialogItem(d, kPlayMovie);
    seen.movieName = Text(d, kPlayMovieName);
    seen.refusedRate = TypeAndConfirm(d, {{kPlayEnd, "0.04"}, {kPlayFrameRate, "5"}});
    TypeAndConfirm(d, {{kPlayFrameRate, "25"}, {kPlayMovieName, "/tmp/movie.avi"}});
  };
  ASSERT_TRUE(RunPlaybackDialog());
  EXPECT_EQ(seen.step, "0.005");
  EXPECT_EQ(seen.end, "0.05");
  EXPECT_EQ(seen.last, "10");
  EXPECT_FALSE(seen.movieFields) << "the movie starts unchecked";
  EXPECT_EQ(seen.movieName, "dynamics.avi");
  EXPECT_NE(seen.refusedEnd, 0) << "an end beyond the file";
  EXPECT_NE(seen.refusedRate, 0) << "a frame rate below 10";
  EXPECT_EQ(st.playbackStart, 1) << "0.7 frames round to frame 1";
  EXPECT_EQ(st.playbackEnd, 8);
  EXPECT_TRUE(IsAviRecording());
  EXPECT_EQ(GetAviFrameRate(), 25);
  EXPECT_EQ(GetAviFileName(), "/tmp/movie.avi");
}

// A file without a step per frame plays by frame numbers, not by a division
// by zero.
TEST_F(RunDialogsTest, PlaybackDialogOfAFileWithoutStepsPerFrame) {
  SnapshotState& st = ComputeRuns().snapshots;
  st.header.frameCount = 4;
  st.header.stepsPerFrame = 0;
  std::string end;
  Steps() = [&end](win::WindowHandle d) {
    end = Text(d, kPlayEnd);
    TypeAndConfirm(d, {{kPlayStart, "2"}, {kPlayEnd, "3"}});
  };
  ASSERT_TRUE(RunPlaybackDialog());
  EXPECT_EQ(end, "3");
  EXPECT_EQ(st.playbackStart, 2);
  EXPECT_EQ(st.playbackEnd, 3);
}

// Dialog 45: the step results under both names (the acceptance ratio only
// for Monte Carlo), at most four graphed, and OK builds the list.
TEST_F(RunDialogsTest, AveragesDialogListsGraphsAtMostFourAndBuildsTheList) {
  int molecular = -1, monteCarlo = -1;
  Steps() = [&](win::WindowHandle d) {
    monteCarlo = win::ListGetCount(d, kAvgAvailable);
    win::ClickDialogItem(d, win::IDCANCEL);
  };
  RunAveragesDialog(8);
  struct Seen {
    std::string first;
    int32_t fifth = 0;
    int graphed = 0;
    int32_t badPeriod = 0;
  } seen;
  Steps() = [&](win::WindowHandle d) {
    molecular = win::ListGetCount(d, kAvgAvailable);
    seen.first = win::ListGetItemText(d, kAvgAvailable, 0);
    for (int k = 0; k < 5; ++k) {
      win::SelectDialogListItem(d, kAvgAvailable, 0);
      win::ClickDialogItem(d, kAvgAdd);
      win::SelectDialogListItem(d, kAvgAverageOnly, 0);
      ShownMessages().clear();
      win::ClickDialogItem(d, kAvgAddGraph);
      if (!ShownMessages().empty()) seen.fifth = ShownMessages().back();
    }
    seen.graphed = win::ListGetCount(d, kAvgGraphed);
    seen.badPeriod = TypeAndConfirm(d, {{kAvgPeriod, "0"}});
    TypeAndConfirm(d, {{kAvgPeriod, "5"}});
  };
  ASSERT_TRUE(RunAveragesDialog(2));
  EXPECT_EQ(monteCarlo, 10);
  EXPECT_EQ(molecular, 8);
  EXPECT_EQ(seen.first, "  Kinetic Energy");
  EXPECT_EQ(seen.fifth, kWarnTooManyGraphed);
  EXPECT_EQ(seen.graphed, 4);
  EXPECT_NE(seen.badPeriod, 0);
  EXPECT_EQ(Averages().frequency, 5);
  ASSERT_EQ(Averages().list.size(), 5u);
  int graphed = 0;
  for (const AverageEntry& e : Averages().list) graphed += e.graphed ? 1 : 0;
  EXPECT_EQ(graphed, 4);
  EXPECT_FALSE(Averages().list.front().graphed) << "the average-only list comes first";
}

// Dialog 118 shows the absolute values of the tensor row by row, and "na"
// when the last polarizability did not end.
TEST_F(RunDialogsTest, PolarizabilitiesShowTheTensorOrNothing) {
  Polarizability& p = ComputeRuns().polarizability;
  p.tensor = {{{1.5, -0.25, 0}, {-0.25, 2, 0}, {0, 0, -3}}};
  p.mean = -1.25;
  static std::vector<std::string> shown;
  Steps() = [](win::WindowHandle d) {
    shown.clear();
    shown.push_back(Text(d, kPolarizabilityMean));
    for (int k = 0; k < 9; ++k) shown.push_back(Text(d, kPolarizabilityFirst + k));
    win::ClickDialogItem(d, win::IDOK);
  };
  p.valid = true;
  RunPolarizabilitiesDialog();
  EXPECT_EQ(shown, (std::vector<std::string>{"1.25000", "1.50000", "0.25000", "0.00000", "0.25000", "2.00000",
                                             "0.00000", "0.00000", "0.00000", "3.00000"}));
  p.valid = false;
  RunPolarizabilitiesDialog();
  EXPECT_EQ(shown, std::vector<std::string>(10, "na"));
}

// Dialog 104 offers the search's modes on the mode graph and by number with
// their eigenvalues; an arrow key in the graph steps to the next mode; a
// mode beyond them or a bad limit is refused, and OK keeps the chosen mode
// (for the search to climb) and the limits.
TEST_F(RunDialogsTest, TransitionStateSearchDialogChoosesAModeAndTheLimits) {
  Atoms(Molecule(), 2);
  bands::PutEmptyModes(3, bands::ModeOrigin::TransitionStateSearch);
  for (int32_t k = 0; k < 3; ++k) {
    bands::NormalMode m = bands::ModeAt(k);
    m.frequency = -50.0 + 100.0 * k;
    bands::SetModeAt(k, m);
  }
  struct Seen {
    std::string first, second, cycles, afterKey, valueAfterKey;
    bool graph = false;
    std::vector<int32_t> refused;
  } seen;
  Steps() = [&seen](win::WindowHandle d) {
    seen.first = Text(d, kTsModeValue);
    const win::WindowHandle graph = bands::OpenBandGraphWindow();
    seen.graph = graph != 0 && bands::OpenBandGraph() != nullptr;
    if (graph != 0) win::SendMessage(graph, win::WM_KEYDOWN, win::VK_LEFT, 0);
    seen.afterKey = Text(d, kTsModeNumber);
    seen.valueAfterKey = Text(d, kTsModeValue);
    win::TypeDialogItemText(d, kTsModeNumber, "1");
    win::TypeDialogItemText(d, kTsModeNumber, "2");
    seen.second = Text(d, kTsModeValue);
    seen.cycles = Text(d, kTsMaxCycles);
    for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
             {kTsModeNumber, "4"}, {kTsRmsGradient, "0"}, {kTsMaxCycles, "40000"}}) {
      std::vector<std::pair<int, std::string>> fields = {
          {kTsModeNumber, "2"}, {kTsRmsGradient, "0.02"}, {kTsMaxCycles, "60"}};
      fields.emplace_back(id, text);
      seen.refused.push_back(TypeAndConfirm(d, fields));
    }
    TypeAndConfirm(d, {{kTsModeNumber, "2"}, {kTsRmsGradient, "0.02"}, {kTsMaxCycles, "60"}});
  };
  ASSERT_TRUE(RunTransitionStateSearchDialog());
  EXPECT_TRUE(seen.graph) << "the modes are drawn";
  EXPECT_EQ(seen.afterKey, "2");
  EXPECT_EQ(seen.valueAfterKey, "50.00");
  EXPECT_EQ(ChosenTransitionStateMode(), 2);
  EXPECT_EQ(seen.first, "-50.00");
  EXPECT_EQ(seen.second, "50.00");
  EXPECT_EQ(seen.cycles, "30");
  for (int32_t warning : seen.refused) EXPECT_NE(warning, 0);
  EXPECT_EQ(bands::GetSelectedSpectrumLine(bands::kVibrationalLines), 1);
  EXPECT_DOUBLE_EQ(Options().run.rmsGradient, 0.02);
  EXPECT_EQ(Options().run.maxCycles, 60);
}

// ---- The graph ----------------------------------------------------------------------------------

int CountPixels(gdi::Dc& dc, int width, int height, uint32_t colour) {
  int n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) n += gdi::GetPixel(dc, x, y) == colour ? 1 : 0;
  return n;
}

// Nothing is drawn before the onset; after rescaling, the first slot's
// line runs from the bottom (its smallest value) to the top (its largest)
// in red, and a constant second slot draws nothing.
TEST(Graphing, DrawsEachSlotOverItsOwnRangeFromTheOnset) {
  constexpr int kWidth = 100, kHeight = 50, kBorder = 2;
  Graphing g;
  g.Create(kWidth, kHeight, kBorder);
  g.Reset(2, kWidth);
  const uint32_t white = gdi::Rgb(255, 255, 255), red = Graphing::Colour(0), green = Graphing::Colour(1);
  gdi::DcHandle dc = gdi::CreateImageDc(kWidth, kHeight);
  int from = -1, to = -1;
  for (int j = 0; j < 3; ++j) EXPECT_FALSE(g.AddSample({double(j), 7.0}, &from, &to));
  g.Paint(*dc, white);
  EXPECT_EQ(CountPixels(*dc, kWidth, kHeight, red), 0) << "before the onset";
  EXPECT_TRUE(g.AddSample({3.0, 7.0}, &from, &to));
  EXPECT_EQ(from, 0);
  for (int j = 4; j < 10; ++j) g.AddSample({double(j), 7.0}, &from, &to);
  g.Rescale();
  g.Paint(*dc, white);
  // Half the plot height is 23: the value 0 at y 48, 9 at y 2, 3 at y 33.
  EXPECT_EQ(g.Y(0, 0), 48);
  EXPECT_EQ(g.Y(0, 9), 2);
  EXPECT_EQ(gdi::GetPixel(*dc, 0, 48), red);
  EXPECT_EQ(gdi::GetPixel(*dc, 3, 33), red);
  EXPECT_EQ(gdi::GetPixel(*dc, 3, 10), white);
  EXPECT_EQ(CountPixels(*dc, kWidth, kHeight, green), 0) << "a constant quantity has no range";
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 25), white) << "nothing past the last point";
}

// The cases the sampling must survive: no expected sample (a column per
// sample, no division by zero), more samples than columns (the arrays are
// never overrun), and many samples per column (one point per column).
TEST(Graphing, SamplingSurvivesNoExpectedSamplesAndOverflow) {
  struct Case {
    const char* what;
    double expected;
    int samples;
    int points;
  };
  const Case cases[] = {
      {"no expected sample", 0, 20, 20},
      {"five times more than expected", 40, 200, 41},
      {"two samples a column", 80, 80, 41},  // columns 0 to 40, halves rounded up
  };
  for (const Case& c : cases) {
    Graphing g;
    g.Create(40, 30, 1);
    g.Reset(4, c.expected);
    int from = 0, to = 0;
    for (int k = 0; k < c.samples; ++k) g.AddSample({1.0 * k, -1.0 * k, std::sin(k), std::cos(k)}, &from, &to);
    EXPECT_EQ(g.sampleCount(), c.samples) << c.what;
    EXPECT_EQ(g.pointCount(), c.points) << c.what;
    EXPECT_TRUE(std::isfinite(g.samplesPerPixel())) << c.what;
    gdi::DcHandle dc = gdi::CreateImageDc(40, 30);
    g.Rescale();
    g.Paint(*dc, gdi::Rgb(255, 255, 255));
    EXPECT_GT(CountPixels(*dc, 40, 30, Graphing::Colour(0)), 0) << c.what;
  }
}

// The results window opens with the first graphed quantity at the start of
// a run, names its series, takes every sample into its graph and closes
// when nothing is graphed.
TEST_F(RunDialogsTest, ResultsWindowFollowsTheGraphedAverages) {
  SetAveragesCommand("assign-averages", "Total Energy", true);
  SetAveragesCommand("append-averages", "Temperature", false);
  protocol::wire::MechanicsRunRecord run = Options().run;
  run.timeStep = 0.001;
  run.runTime = 0.01;
  run.dataFrequency = 1;
  RefreshAverages(false, 2, run);
  ASSERT_TRUE(IsResultsWindowOpen());
  const win::WindowHandle window = GetModelessDialogWindow(kResultsWindow);
  ASSERT_NE(window, 0);
  // Shown and active, it is captioned like the averages it plots.
  EXPECT_EQ(win::GetWindowText(window), "Molecular Dynamics Averages");
  EXPECT_EQ(win::GetDlgItemText(window, kResultsNameFirst), "  Total Energy");
  EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(window, kResultsRescale)));
  // The graph is a window of the "Graphing" class over the picture area.
  const win::WindowHandle graph = ResultsGraphWindow();
  ASSERT_TRUE(win::IsWindow(graph));
  EXPECT_EQ(win::GetClassName(graph), kGraphingClass);
  EXPECT_EQ(win::GetParent(graph), win::GetDlgItem(window, kResultsGraph));
  protocol::wire::ComputationResults results;
  for (int step = 1; step <= 10; ++step) {
    Compute().results.totalEnergy = step * step;
    AccumulateAverages(step, false, Compute().results);
  }
  (void)results;
  EXPECT_EQ(ResultsGraph().sampleCount(), 10);
  EXPECT_TRUE(win::IsWindowEnabled(win::GetDlgItem(window, kResultsRescale)));
  EXPECT_FALSE(win::GetDlgItemText(window, kResultsUpperFirst).empty()) << "the scale is shown from the onset";
  SetAveragesCommand("append-averages", "Total Energy", false);
  RefreshAverages(false, 2, run);
  EXPECT_FALSE(IsResultsWindowOpen());
  EXPECT_EQ(ResultsGraphWindow(), 0);
}

}  // namespace
