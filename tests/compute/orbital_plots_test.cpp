// The orbitals' hand-over to the grid module loaded from the program folder,
// and the plot grids computed through it: values, progress, Cancel, and a
// missing module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "compute/compute_state.h"
#include "compute/orbitals/orbital_plots.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/quantum_module.h"
#include "compute/orbitals/slater_density.h"
#include "core/test_molecules.h"
#include "platform/files/program_folders.h"
#include "platform/win/message_box.h"
#include "softrender/plot_settings.h"
#include "softrender/view_services.h"
#include "water_result.h"

namespace {

namespace win = platform::win;

class RecordingProgress : public DrawingProgress {
 public:
  int32_t range = 0, highest = 0, last = -1;
  // Presses Cancel when the first sheet is in, as a user would while the
  // progress bar moves, and notes whether the busy rules held meanwhile.
  bool cancelAtFirstSheet = false;
  bool busyDuring = false;
  void SetRange(int32_t maximum) override { range = maximum; }
  void SetPosition(int32_t position) override {
    highest = std::max(highest, position);
    last = position;
    if (position == 1 && cancelAtFirstSheet) {
      busyDuring = Compute().busy;
      CancelPlotGrid();
    }
  }
};

class OrbitalPlots : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    win::ResetMessageBoxes();
    ResetComputeState();
    ResetPlotGridSettings();
    ResetPlotGrids();
    DrawingProgressRole().Install(&progress_);
    PlotGridSettings& p = GetPlotGridSettings();
    p.pointsX = 9, p.pointsY = 8, p.pointsZ = 7;
    p.gridStep = 0.35;
    p.origin = {-1.4, -1.2, -1.0};
    p.gridChosen = 1;
    p.isoValue = 0.05;
  }
  void TearDown() override {
    ReleaseQuantumResults();
    UnbindQuantumModule();
    ResetPlotGrids();
    ResetPlotGridSettings();
    DrawingProgressRole().Install(nullptr);
    win::ResetMessageBoxes();
    StructureTest::TearDown();
  }
  RecordingProgress progress_;
};

TEST_F(OrbitalPlots, HomoAndPotentialGridsThroughTheModule) {
  ASSERT_TRUE(BindQuantumModule());
  Water w;
  ASSERT_EQ(HandOverQuantumResults(w.records, w.orbitals), 1);
  const PlotGridSettings& p = GetPlotGridSettings();
  tvqmart::ModuleState local;
  ASSERT_TRUE(fixture::Load(local, w.m));
  struct Case {
    int32_t graphKind, orbitalKind, offset, localKind, localOrbital;
  };
  // HOMO - 0 (orbital 5), LUMO + 0 squared (orbital 6), the potential.
  for (Case c : {Case{2, 1, 0, 2, 5}, Case{3, 0, 0, 3, 6}, Case{0, 0, 0, 0, 0}}) {
    Options().quantum.graphKind = c.graphKind;
    Options().quantum.graphOrbitalKind = c.orbitalKind;
    Options().quantum.graphOrbitalNumber = c.offset;
    progress_ = {};
    ASSERT_EQ(ComputeOrbitalIsosurfaceGrid(), 1) << c.graphKind;
    const PlotGrid* g = NewestPlotGrid();
    ASSERT_TRUE(g);
    // The potential grid holds the density first and the potential as the mapped half.
    const auto& surface = c.graphKind == 0 ? g->mappedValues : g->values;
    for (int k : {0, 3, 6})
      for (int j : {0, 5})
        for (int i : {1, 8}) {
          const double point[3] = {p.origin.x + i * p.gridStep, p.origin.y + j * p.gridStep,
                                   p.origin.z + k * p.gridStep};
          EXPECT_NEAR(surface[size_t(i) + 9 * (j + 8 * k)], local.Grid().Evaluate(point, c.localKind, c.localOrbital),
                      1e-12)
              << c.graphKind << " " << i << j << k;
        }
    EXPECT_EQ(progress_.range, c.graphKind == 0 ? 14 : 7);
    EXPECT_EQ(progress_.highest, progress_.range);
    EXPECT_EQ(progress_.last, 0);
  }
}

// Cancel during the grid: nothing is appended, the program is busy only
// while the grid runs, and the next grid runs whole.
TEST_F(OrbitalPlots, CancelStopsTheGrid) {
  ASSERT_TRUE(BindQuantumModule());
  Water w;
  ASSERT_EQ(HandOverQuantumResults(w.records, w.orbitals), 1);
  Options().quantum.graphKind = 0;
  progress_.cancelAtFirstSheet = true;
  EXPECT_EQ(ComputeOrbitalIsosurfaceGrid(), 0);
  EXPECT_TRUE(progress_.busyDuring);  // the busy rules hold other commands off meanwhile
  EXPECT_FALSE(Compute().busy);
  EXPECT_FALSE(HasPlottedGrids());
  EXPECT_EQ(progress_.last, 0);
  progress_.cancelAtFirstSheet = false;
  EXPECT_EQ(ComputeOrbitalIsosurfaceGrid(), 1);
  EXPECT_TRUE(HasPlottedGrids());
}

// Without the module: one box names the file, the orbitals are still kept,
// and the plots do nothing.
TEST_F(OrbitalPlots, MissingModuleKeepsTheOrbitalsAndDisablesPlots) {
  EXPECT_FALSE(BindQuantumModule(std::string(QUELMAR_BIN_DIR) + "/no-such-module.so"));
  const auto& boxes = win::DefaultMessageBoxPresenter().Shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "LoadTvqmart");
  EXPECT_NE(boxes[0].text.find("no-such-module.so"), std::string::npos);
  // A relative name is never searched for.
  EXPECT_FALSE(BindQuantumModule("libtvqmart.so"));
  EXPECT_EQ(QuantumModule(), nullptr);
  Water w;
  EXPECT_EQ(HandOverQuantumResults(w.records, w.orbitals), 0);
  EXPECT_TRUE(HasStoredOrbitals());
  EXPECT_EQ(StoredOrbitals().coefficients.size(), w.orbitals.coefficients.size());
  Options().quantum.graphKind = 2;
  EXPECT_EQ(ComputeOrbitalIsosurfaceGrid(), 0);
  EXPECT_FALSE(HasPlottedGrids());
}

// A computation's hand-over leaves in each atom's parameter A the sum of the
// squared orbitals at its nucleus (the oxygen's far above the hydrogens',
// its core orbital peaking there); an orbital count typed in by a script
// hands over without touching them, and so does a module that is missing.
TEST_F(OrbitalPlots, HandOverStoresTheOrbitalDensitySumsAtTheNuclei) {
  Water w;
  MoleculeNode* molecule = Molecule();
  std::vector<AtomNode*> atoms;
  for (const auto& r : w.records.atoms) {
    atoms.push_back(Atoms(molecule, 1, r.atomicNumber)[0]);
    test_molecules::Place(atoms.back(), r.position[0], r.position[1], r.position[2]);
  }
  Compute().computedWith.calculationMethod = 2;
  tvqmart::ModuleState local;
  ASSERT_TRUE(fixture::Load(local, w.m));
  const int32_t n = w.orbitals.OrbitalsPerSpin();
  std::vector<double> expected;
  for (const auto& r : w.records.atoms) {
    const double point[3] = {r.position[0], r.position[1], r.position[2]};
    double sum = 0;
    for (int32_t k = 1; k <= n; ++k) sum += local.Grid().Evaluate(point, 3, k);
    expected.push_back(sum);
  }
  ASSERT_GT(expected[0], 10 * expected[1]);
  struct Case {
    const char* what;
    bool bound, sums;
    bool stored;
  };
  for (const Case& c : {Case{"no module", false, true, false}, Case{"typed orbitals", true, false, false},
                        Case{"a computation", true, true, true}}) {
    if (c.bound) ASSERT_TRUE(BindQuantumModule());
    for (AtomNode* a : atoms) a->parameterA = 7;
    HandOverQuantumResults(w.records, w.orbitals, c.sums);
    for (size_t i = 0; i < atoms.size(); ++i)
      EXPECT_NEAR(atoms[i]->parameterA, c.stored ? expected[i] : 7.0, 1e-9 * expected[i]) << c.what << " atom " << i;
  }
}

// A later run's results replace what the module built for the plots and
// dialogs of the one before (the potential's pairs, the bond orders'
// products, the basis values of the last point): the values asked after a
// hand-over are those of its orbitals, and the first orbitals handed over
// again, after a release too, give their own values to the last bit,
// whatever is asked first.
TEST_F(OrbitalPlots, LaterResultsReplaceWhatTheModuleDerivedFromEarlierOnes) {
  ASSERT_TRUE(BindQuantumModule());
  Water w;
  // Another result of the same system: the HOMO's electrons in the LUMO.
  OrbitalRecord excited = w.orbitals;
  fixture::Molecule em = w.m;
  const int32_t homo = FindHomoIndex(excited.occupancies.data(), excited.OrbitalsPerSpin());
  const int32_t lumo = FindLumoIndex(excited.occupancies.data(), excited.OrbitalsPerSpin());
  ASSERT_GE(homo, 0);
  ASSERT_LT(lumo, excited.OrbitalsPerSpin());
  std::swap(excited.occupancies[homo], excited.occupancies[lumo]);
  em.occupancies = excited.occupancies;
  tvqmart::ModuleState localWater, localExcited;
  ASSERT_TRUE(fixture::Load(localWater, w.m));
  ASSERT_TRUE(fixture::Load(localExcited, em));
  const QuantumModuleCalls* module = QuantumModule();
  const double points[][3] = {{0, 0, 0.1}, {0.4, -0.3, 0.2}, {1.2, 0.8, -0.6}, {0, 0, 2.0}};
  // The potential, the total density, the HOMO squared at each point, then
  // the bond orders; or the bond orders first.
  auto ask = [&](bool bondOrdersFirst) {
    std::vector<double> v;
    auto bonds = [&] {
      for (int32_t i = 1; i <= 3; ++i)
        for (int32_t j = 1; j <= 3; ++j) v.push_back(module->bondOrder(i, j));
    };
    if (bondOrdersFirst) bonds();
    for (const auto& p : points)
      for (int32_t kind : {0, 1, 3}) v.push_back(module->evalPoint(p[0], p[1], p[2], kind, homo + 1));
    if (!bondOrdersFirst) bonds();
    return v;
  };
  auto local = [&](const tvqmart::ModuleState& state) {
    std::vector<double> v;
    for (const auto& p : points)
      for (int32_t kind : {0, 1, 3}) v.push_back(state.Grid().Evaluate(p, kind, homo + 1));
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j) v.push_back(state.Grid().BondOrder(i, j));
    return v;
  };
  auto expectNear = [](const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12 * std::max(1.0, std::abs(want[k]))) << what << " " << k;
  };
  ASSERT_EQ(HandOverQuantumResults(w.records, w.orbitals), 1);
  const std::vector<double> first = ask(false);
  expectNear(first, local(localWater), "the first result");
  ASSERT_EQ(HandOverQuantumResults(w.records, excited), 1);
  const std::vector<double> second = ask(false);
  expectNear(second, local(localExcited), "the later result");
  EXPECT_NE(second, first);
  ASSERT_EQ(HandOverQuantumResults(w.records, w.orbitals), 1);
  EXPECT_EQ(ask(false), first) << "the first result again";
  ReleaseQuantumResults();
  ASSERT_EQ(HandOverQuantumResults(w.records, w.orbitals), 1);
  std::vector<double> reordered = ask(true);
  std::rotate(reordered.begin(), reordered.begin() + 9, reordered.end());
  EXPECT_EQ(reordered, first) << "after a release, the bond orders asked first";
  // A grid of the potential computed now is the later orbitals' after they
  // are handed over again.
  ASSERT_EQ(HandOverQuantumResults(w.records, excited), 1);
  Options().quantum.graphKind = 0;
  ASSERT_EQ(ComputeOrbitalIsosurfaceGrid(), 1);
  const PlotGrid* g = NewestPlotGrid();
  ASSERT_TRUE(g);
  const PlotGridSettings& p = GetPlotGridSettings();
  const double point[3] = {p.origin.x + 4 * p.gridStep, p.origin.y + 3 * p.gridStep, p.origin.z + 2 * p.gridStep};
  EXPECT_NEAR(g->mappedValues[4 + 9 * (3 + 8 * 2)], localExcited.Grid().Evaluate(point, 0, 0), 1e-12);
}

// Orbitals whose basis count differs from the module's are kept but not handed over.
TEST_F(OrbitalPlots, MismatchedBasisIsNotHandedOver) {
  ASSERT_TRUE(BindQuantumModule());
  Water w;
  w.orbitals.basisFunctions += 1;
  EXPECT_EQ(HandOverQuantumResults(w.records, w.orbitals), 0);
  EXPECT_EQ(QuantumModule()->hasOrbitals(), 0);
}

// The plot grids: the first clear after disarming keeps them; a stored
// all-negative sheet gives a negative maximum; sheets beyond the grid are refused.
TEST_F(OrbitalPlots, PlotGridStoreRules) {
  AllocatePlotGrid(1);
  std::vector<double> sheet(9 * 8, -2.0);
  sheet[3] = -0.5;
  for (int k = 0; k < 7; ++k) StorePlotGridValues(sheet.data(), false);
  EXPECT_EQ(GetPlotGridMaximum(), -0.5);
  EXPECT_EQ(GetPlotGridMinimum(), -2.0);
  ErrorFrame frame;
  try {
    StorePlotGridValues(sheet.data(), false);
    ADD_FAILURE() << "an eighth sheet was taken";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.id, 12771);
  }
  PopErrorFrame(1);
  ASSERT_TRUE(AppendPlotGridSheet());
  SetGridClearArmed(false);
  ClearPlottedGrids();
  EXPECT_TRUE(HasPlottedGrids());
  ClearPlottedGrids();
  EXPECT_FALSE(HasPlottedGrids());
  // An unfinished grid is not appended.
  AllocatePlotGrid(1);
  StorePlotGridValues(sheet.data(), false);
  EXPECT_FALSE(AppendPlotGridSheet());
  EXPECT_FALSE(HasPlottedGrids());
}

// The Slater model's plot of a workspace atom, without orbitals or module.
TEST_F(OrbitalPlots, SlaterDensityGridWithoutOrbitals) {
  AtomNode* o = NewAtom(Molecule(), 8);
  test_molecules::Place(o, 0.1, 0.2, 0.3);
  Options().quantum.graphKind = 1;
  ASSERT_EQ(ComputeAtomicDensityIsosurfaceGrid(), 1);
  const PlotGrid* g = NewestPlotGrid();
  ASSERT_TRUE(g);
  SlaterModel model = SlaterModel::FromWorkspace();
  const PlotGridSettings& p = GetPlotGridSettings();
  const double point[3] = {p.origin.x + 4 * p.gridStep, p.origin.y + 4 * p.gridStep, p.origin.z + 4 * p.gridStep};
  EXPECT_DOUBLE_EQ(g->values[4 + 9 * (4 + 8 * 4)], model.Evaluate(point, 1));
  EXPECT_GT(GetPlotGridMaximum(), 0.0);
}

}  // namespace
