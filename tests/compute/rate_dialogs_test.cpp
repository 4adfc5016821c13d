// The rate and equilibrium constants from their dialogs: the species read
// from their molecule and property files (and refused when a file lacks what
// a species needs), the constants plotted against Eyring's and van 't Hoff's
// closed forms, the Arrhenius and van 't Hoff parameters, the temperature
// range and its refusals, and the user's system left as it was.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <string>

#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/state_variable_table.h"
#include "compute/bands/bands_module.h"
#include "compute/bands/normal_modes.h"
#include "compute/charts/chart_plots.h"
#include "compute/rates/rate_dialogs.h"
#include "compute/rates/reaction_state_files.h"
#include "compute/thermo/thermochemistry.h"
#include "core/error_frames.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "tests/core/test_molecules.h"

namespace {

using namespace rates;
namespace win = platform::win;
using test_molecules::ShownMessages;
using test_molecules::StructureTest;

constexpr double kGas = 8.31451;
constexpr const char* kWaterAtoms =
    "mol 1 \"water\"\n"
    "atom 1 O O OW - -0.834 0 0 0 2 2 s 3 s\n"
    "atom 2 H1 H HW - 0.417 0.957 0 0 1 1 s\n"
    "atom 3 H2 H HW - 0.417 -0.24 0.927 0 1 1 s\n"
    "endmol 1\n";

std::string Properties(double energy) {
  return "; a species\n[TVH begin]\n[total-energy]\n" + std::to_string(energy) +
         "\n[ir-frequency]\n1595, \\\n3657, 3756\n[TVH end]\n";
}

// Escape: the plot dialog has no Cancel button.
void Close(win::WindowHandle dialog) { win::SendMessage(dialog, win::WM_COMMAND, win::IDCANCEL, 0); }

template <typename Body>
int32_t Raised(Body body) {
  ErrorFrame frame;
  int32_t raised = 0;
  try {
    body();
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  return raised;
}

class RateFilesTest : public StructureTest {
 public:
  void SetUp() override {
    StructureTest::SetUp();
    char pattern[] = "/tmp/quelmar-rates-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    StructureTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string folder_;
};

TEST_F(RateFilesTest, StateFilesGiveMassMomentsSymmetryEnergyAndModes) {
  const ReactionState water = ReadReactionState(Write("w.kvn", kWaterAtoms), Write("w.ext", Properties(-12.5)));
  EXPECT_DOUBLE_EQ(water.energy, -12.5);
  EXPECT_EQ(water.frequencies, (std::vector<double>{1595, 3657, 3756}));
  EXPECT_NEAR(water.mass, 15.999 + 2 * 1.008, 0.01);
  EXPECT_EQ(water.symmetryNumber, 2);
  // The principal moments of these three points, by hand: the tensor's
  // eigenvalues sum to twice the mass-weighted squared distances from the
  // centre of mass (1.7700 amu A^2), and the molecule is planar (I3 = I1 + I2).
  EXPECT_NEAR(water.moments[0] + water.moments[1] + water.moments[2], 3.5400, 0.001);
  EXPECT_NEAR(water.moments[2], water.moments[0] + water.moments[1], 1e-9);
  EXPECT_LT(water.moments[0], water.moments[1]);

  // A linear molecule: the smallest moment vanishes, a mass record counts.
  const ReactionState co2 =
      ReadReactionState(Write("c.kvn",
                              "mol 1 \"co2\"\n"
                              "atom 1 C C C - 0 0 0 0 0\n"
                              "atom 2 O O O - 0 1.16 0 0 0\n"
                              "mass 2 17.999\n"
                              "atom 3 O O O - 0 -1.16 0 0 0\n"
                              "endmol 1\n"),
                        Write("c.ext", "[TVH begin]\n[total-energy]\n3\n[ir-frequency]\n667, 667, 1333, 2349\n"));
  EXPECT_NEAR(co2.moments[0], 0, 1e-9);
  EXPECT_NEAR(co2.moments[1], 45.6307, 1e-3);  // about the centre of mass, off the carbon
  EXPECT_NEAR(co2.moments[2], co2.moments[1], 1e-9);
  EXPECT_EQ(co2.symmetryNumber, 1) << "the two oxygens differ in mass";

  struct Case {
    const char* molecule;
    const char* properties;
    int32_t error;
  };
  const Case cases[] = {
      {kWaterAtoms, "[TVH begin]\n[ir-frequency]\n1595\n[TVH end]\n", kErrSpeciesNoEnergy},
      {kWaterAtoms, "[TVH begin]\n[total-energy]\n-3\n[TVH end]\n", kErrSpeciesNoVibrations},
      {kWaterAtoms, "[TVH begin]\n[total-energy]\nlow\n[TVH end]\n", kErrSpeciesBadValue},
      {kWaterAtoms, "[total-energy]\n-3\n", kErrSpeciesNoEnergy},  // before the begin line: not read
      {"mol 1 \"none\"\nendmol 1\n", "[TVH begin]\n[total-energy]\n-3\n", kErrSpeciesNoAtoms},
      // One atom needs no vibrations.
      {"mol 1 \"ar\"\natom 1 AR Ar Ar - 0 0 0 0 0\nendmol 1\n", "[TVH begin]\n[total-energy]\n-3\n", 0},
  };
  for (const Case& c : cases) {
    const std::string m = Write("case.kvn", c.molecule), p = Write("case.ext", c.properties);
    EXPECT_EQ(Raised([&] { ReadReactionState(m, p); }), c.error) << c.molecule << c.properties;
  }
  EXPECT_EQ(Raised([&] { ReadReactionState(folder_ + "/missing.kvn", folder_ + "/w.ext"); }), kErrSpeciesFileOpen);
}

class RateDialogTest : public RateFilesTest {
 public:
  void SetUp() override {
    RateFilesTest::SetUp();
    AllocateStateVariableTable();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    ResetRateDialogs();
    bands::RegisterBandsModule();
    Atoms(Molecule(), 2, test_molecules::kC);
    water_ = Write("w.kvn", kWaterAtoms);
    for (double e : {0.0, 20.0, -5.0}) ext_[e] = Write("w" + std::to_string(static_cast<int>(e)) + ".ext", Properties(e));
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    ResetRateDialogs();
    ResetStateVariableTable();
    RateFilesTest::TearDown();
  }
  // Fills the species fields of the open dialog.
  void Fill(win::WindowHandle dialog, int molecule, int property, double energy) {
    win::TypeDialogItemText(dialog, molecule, water_);
    win::TypeDialogItemText(dialog, property, ext_[energy]);
  }
  std::string water_;
  std::map<double, std::string> ext_;
};

// What a run of the dialog saw.
struct Seen {
  std::vector<int> dialogs;
  std::vector<charts::ChartModel::Point> points;
  std::string title, energy, factor;
  bool stillOpen = false;
};
Seen g_seen;

TEST_F(RateDialogTest, RateConstantsFollowEyringAndArrhenius) {
  static RateDialogTest* self;
  self = this;
  g_seen = {};
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    g_seen.dialogs.push_back(number);
    if (number == charts::kPotentialPlotDialog) {
      g_seen.points = charts::LastPlotChart().Model().points;
      g_seen.title = charts::LastPlotChart().Model().title;
      Close(dialog);
      return;
    }
    // Same molecule, same modes: only the barrier of 20 kcal/mol counts.
    self->Fill(dialog, kMoleculeFileA, kPropertyFileA, 0);
    self->Fill(dialog, kMoleculeFileTS, kPropertyFileTS, 20);
    win::ClickDialogItem(dialog, kArrhenius);
    g_seen.energy = win::GetDlgItemText(dialog, kArrheniusEnergy);
    g_seen.factor = win::GetDlgItemText(dialog, kArrheniusFactor);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuComputeRateConstant);
  for (int32_t m : ShownMessages()) ADD_FAILURE() << "message " << m;
  EXPECT_EQ(g_seen.dialogs, (std::vector<int>{kRateConstantDialog, charts::kPotentialPlotDialog}));
  EXPECT_EQ(g_seen.title, "Rate Constants");
  // Ea = barrier + R T; A = e kB T / h.
  EXPECT_EQ(g_seen.energy, "20.6 Kcal/mol");
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.4g", std::exp(1.0) * kBoltzmannOverPlanck * 300);
  EXPECT_EQ(g_seen.factor, factor);
  // 300, 350, ..., 500 K over 1/T, decimal logarithms of k.
  ASSERT_EQ(g_seen.points.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const double t = 300 + 50.0 * static_cast<double>(i);
    const double eyring = kBoltzmannOverPlanck * t * std::exp(-20 * 4184 / (kGas * t));
    EXPECT_NEAR(g_seen.points[i].y, std::log10(eyring), 1e-4) << t;  // the chart holds floats
  }
  EXPECT_NEAR(g_seen.points.front().x, 1 / 300.0, 1e-7);
  EXPECT_NEAR(g_seen.points.back().x, 1 / 500.0, 1e-7);
  // The user's system is the one it was: its two carbons, no modes.
  EXPECT_EQ(CountAtomsInNode(GetWorkspace()), 2);
  EXPECT_EQ(bands::ModeCount(), 0);
  EXPECT_EQ(RateSettings().start, 300);
}

TEST_F(RateDialogTest, EquilibriumConstantsFollowVanTHoff) {
  static RateDialogTest* self;
  self = this;
  g_seen = {};
  EquilibriumSettings().logKind = 1;  // natural logarithms
  EquilibriumSettings().xAxis = 1;    // over T
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    g_seen.dialogs.push_back(number);
    if (number == charts::kPotentialPlotDialog) {
      g_seen.points = charts::LastPlotChart().Model().points;
      g_seen.title = charts::LastPlotChart().Model().title;
      Close(dialog);
      return;
    }
    self->Fill(dialog, kMoleculeFileA, kPropertyFileA, 0);
    self->Fill(dialog, kMoleculeFileC, kPropertyFileC, -5);
    win::ClickDialogItem(dialog, kArrhenius);
    g_seen.energy = win::GetDlgItemText(dialog, kArrheniusEnergy);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuComputeEquilibriumConstant);
  EXPECT_EQ(g_seen.title, "Equilibrium Constants");
  EXPECT_EQ(g_seen.energy, "-5 Kcal/mol");
  ASSERT_EQ(g_seen.points.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const double t = 300 + 50.0 * static_cast<double>(i);
    EXPECT_NEAR(g_seen.points[i].x, t, 1e-3);
    EXPECT_NEAR(g_seen.points[i].y, 5 * 4184 / (kGas * t), 1e-4) << t;
  }
}

TEST_F(RateDialogTest, ReactionEnergiesPlotReactantsTransitionStateAndProducts) {
  static RateDialogTest* self;
  self = this;
  struct Case {
    bool products;
    std::vector<double> energies;
  };
  for (const Case& c : {Case{true, {0, 20, -5}}, Case{false, {0, 20, 0}}}) {
    static const Case* current;
    current = &c;
    g_seen = {};
    win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
      g_seen.dialogs.push_back(number);
      if (number == charts::kPotentialPlotDialog) {
        g_seen.points = charts::LastPlotChart().Model().points;
        g_seen.title = charts::LastPlotChart().Model().title;
        Close(dialog);
      } else if (number == kReactionEnergyOptionsDialog) {
        win::CheckDlgButton(dialog, kIncludeProducts, current->products ? win::BST_CHECKED : win::BST_UNCHECKED);
        self->Fill(dialog, kMoleculeFileTS, kPropertyFileTS, 20);
        self->Fill(dialog, kMoleculeFileC, kPropertyFileC, -5);
        win::ClickDialogItem(dialog, win::IDOK);
      } else {
        self->Fill(dialog, kMoleculeFileA, kPropertyFileA, 0);
        win::ClickDialogItem(dialog, kReactionEnergies);
        win::ClickDialogItem(dialog, win::IDCANCEL);
      }
    });
    DispatchMenuCommand(kMenuComputeRateConstant);
    EXPECT_EQ(g_seen.dialogs, (std::vector<int>{kRateConstantDialog, kReactionEnergyOptionsDialog,
                                                charts::kPotentialPlotDialog}));
    EXPECT_EQ(g_seen.title, "Reaction Energies");
    ASSERT_EQ(g_seen.points.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(g_seen.points[i].x, 0.5 * static_cast<double>(i));
      EXPECT_DOUBLE_EQ(g_seen.points[i].y, c.energies[i]) << c.products << i;
    }
    // The files chosen in the options are kept for the next use.
    EXPECT_EQ(GetPathFile("ReactionDataFileTS"), ext_[20]);
  }
}

TEST_F(RateDialogTest, TemperatureRangesAndUnreadableStatesAreRefused) {
  struct Case {
    const char *start, *end, *step;
    bool kvnMissing;
    bool chart;
    int32_t message;  // -1: none
    double keptEnd;   // the end temperature the settings keep
  };
  const Case cases[] = {
      {"300", "500", "50", false, true, -1, 500},
      {"300", "320", "50", false, false, -1, 320},  // one temperature: computed, no chart
      {"4", "500", "50", false, false, -1, 500},    // below 5 K: nothing
      {"300", "20000", "50", false, false, kWarnValueRange, 500},  // beyond 10000 K: refused
      {"300", "500", "50", true, false, kErrSpeciesFileOpen, 500},
  };
  static RateDialogTest* self;
  static const Case* current;
  self = this;
  for (const Case& c : cases) {
    current = &c;
    g_seen = {};
    ShownMessages().clear();
    win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
      g_seen.dialogs.push_back(number);
      if (number != kRateConstantDialog) {
        Close(dialog);
        return;
      }
      self->Fill(dialog, kMoleculeFileA, kPropertyFileA, 0);
      self->Fill(dialog, kMoleculeFileTS, kPropertyFileTS, 20);
      if (current->kvnMissing) win::TypeDialogItemText(dialog, kMoleculeFileTS, self->folder_ + "/gone.kvn");
      win::TypeDialogItemText(dialog, kStartTemperature, current->start);
      win::TypeDialogItemText(dialog, kEndTemperature, current->end);
      win::TypeDialogItemText(dialog, kTemperatureStep, current->step);
      win::ClickDialogItem(dialog, win::IDOK);
      win::ClickDialogItem(dialog, win::IDCANCEL);
    });
    DispatchMenuCommand(kMenuComputeRateConstant);
    std::vector<int> want = {kRateConstantDialog};
    if (c.chart) want.push_back(charts::kPotentialPlotDialog);
    EXPECT_EQ(g_seen.dialogs, want) << c.start << " " << c.end;
    if (c.message >= 0) {
      EXPECT_NE(std::find(ShownMessages().begin(), ShownMessages().end(), c.message), ShownMessages().end())
          << c.start << " " << c.end;
    } else {
      EXPECT_TRUE(ShownMessages().empty()) << c.start << " " << c.end;
    }
    EXPECT_EQ(RateSettings().end, c.keptEnd) << c.start << " " << c.end;
  }
}

}  // namespace
