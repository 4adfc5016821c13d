// Runs inside the workbench's own process against the real computation
// server: which atoms travel, and what a run that ends early leaves behind.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/engine_runs.h"
#include "core/test_molecules.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"

namespace {

using namespace test_molecules;
using engine::wire::CalculationType;

class EngineRunsTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    ResetComputeState();
    setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
    // The method's parameter file the run uploads; its contents are the
    // reference well's business only.
    parFile_ = ForceFieldFilePath(GetCurrentParameterSetName(GetCurrentForceField()) + ".par");
    std::filesystem::create_directories(std::filesystem::path(parFile_).parent_path());
    if (!std::filesystem::exists(parFile_)) {
      std::ofstream(parFile_, std::ios::binary) << std::string(100, 'p');
      madePar_ = true;
    }
  }
  void TearDown() override {
    ResetComputeState();
    if (madePar_) std::filesystem::remove(parFile_);
    StructureTest::TearDown();
  }

  // A methyl carbon with one hidden united-atom hydrogen and two shown ones,
  // and an oxygen.
  std::vector<AtomNode*> Methanol() {
    MoleculeNode* m = NewMolecule(GetWorkspace(), nullptr);
    AtomNode* c = NewAtom(m, kC);
    AtomNode* hidden = NewAtom(m, kH);
    AtomNode* h1 = NewAtom(m, kH);
    AtomNode* o = NewAtom(m, kO);
    Bond(c, hidden);
    Bond(c, h1);
    Bond(c, o);
    hidden->flags |= kAtomUnited;
    Place(c, 0, 0, 0);
    Place(hidden, 9, 9, 9);
    Place(h1, 1, 0.2, 0);
    Place(o, 3.5, 0.4, 0);
    for (AtomNode* a : {c, hidden, h1, o}) a->mass = 12;
    return {c, hidden, h1, o};
  }

  std::string parFile_;
  bool madePar_ = false;
};

// The hidden hydrogen is left out of the atoms, the count and its carbon's
// neighbours under every method, so what comes back lines up with what went.
TEST_F(EngineRunsTest, HiddenHydrogenIsLeftOutUnderEveryMethod) {
  auto atoms = Methanol();
  for (int32_t method : {0, 1, 2, 3}) {
    std::vector<AtomNode*> sent = EngineAtoms(method);
    ASSERT_EQ(sent, (std::vector<AtomNode*>{atoms[0], atoms[2], atoms[3]})) << method;
    auto records = BuildEngineAtomRecords(sent, method);
    ASSERT_EQ(records[0].neighbourCount, 2) << method;
    int32_t order = method == 0 ? (1 << 16) : 0;
    EXPECT_EQ(records[0].neighbours[0], 1 + order) << method;
    EXPECT_EQ(records[0].neighbours[1], 2 + order) << method;
    EXPECT_EQ(records[0].neighbours[2], -1) << method;
    EXPECT_EQ(records[2].atomNumber, 2);
    EXPECT_EQ(records[2].position[0], 3.5);
  }
}

// A single point in the process: the energy of the three shown atoms, and
// their gradients; the hidden hydrogen keeps none.
TEST_F(EngineRunsTest, SinglePointFillsResultsAndGradients) {
  auto atoms = Methanol();
  RunMechanicsComputation(CalculationType::SinglePoint);
  const ComputeState& s = Compute();
  // Wells at x = 0, 1.5, 3: (0) + (0.25 + 0.04) + (0.25 + 0.16), times k/2.
  EXPECT_NEAR(s.results.totalEnergy, 50.0 * (0.29 + 0.41), 1e-9);
  EXPECT_NEAR(atoms[2]->gradient[0], 100.0 * (1 - 1.5), 1e-9);
  EXPECT_NEAR(atoms[3]->gradient[1], 100.0 * 0.4, 1e-9);
  EXPECT_EQ(atoms[1]->gradient[0], 0.0);
  EXPECT_FALSE(IsComputationBusy());
  EXPECT_FALSE(s.connected) << "a socket server lives for one run";
}

// Cancel in the middle of a long dynamics run stops the server; the run ends
// without a further message, idle, and the atoms hold the positions of the
// last complete block.
TEST_F(EngineRunsTest, CancelMidRunStopsTheServerAndLeavesCompleteBlocks) {
  auto atoms = Methanol();
  Compute().run.runTime = 1000;
  int slices = 0;
  Compute().duringWait = [&slices] {
    if (++slices == 50) CancelComputation();
  };
  RunMechanicsComputation(CalculationType::MolecularDynamics);
  const ComputeState& s = Compute();
  EXPECT_TRUE(s.computationCancelled);
  EXPECT_FALSE(IsComputationBusy());
  EXPECT_EQ(std::count(ShownMessages().begin(), ShownMessages().end(), kErrEngineGone), 0)
      << "Cancel shows no message of its own";
  EXPECT_EQ(s.link->ServerProcess(), -1) << "the server is gone";
  // The hidden hydrogen never moves; the others stay near their wells.
  EXPECT_EQ(atoms[1]->point.x, 9);
  for (AtomNode* a : {atoms[0], atoms[2], atoms[3]}) EXPECT_TRUE(std::isfinite(a->point.x));
}

// A server killed in the middle of a run: the run ends with the link gone,
// the workbench is idle, and the next run starts a fresh server.
TEST_F(EngineRunsTest, KilledServerEndsTheRunAndTheNextRunWorks) {
  Methanol();
  Compute().run.runTime = 1000;
  int slices = 0;
  Compute().duringWait = [&slices] {
    if (++slices == 50) kill(Compute().link->ServerProcess(), SIGKILL);
  };
  RunMechanicsComputation(CalculationType::MolecularDynamics);
  EXPECT_EQ(std::count(ShownMessages().begin(), ShownMessages().end(), kErrEngineGone), 1);
  EXPECT_FALSE(IsComputationBusy());
  Compute().duringWait = nullptr;
  RunMechanicsComputation(CalculationType::SinglePoint);
  double expected = 0;
  for (size_t i = 0; i < 3; ++i) {
    AtomNode* a = EngineAtoms()[i];
    expected += 50.0 * (std::pow(a->point.x - 1.5 * double(i), 2) + a->point.y * a->point.y + a->point.z * a->point.z);
  }
  EXPECT_NEAR(Compute().results.totalEnergy, expected, 1e-9);
  EXPECT_EQ(Compute().results.runFinished, 1);
}

// The data period goes out as the largest count when it is below 1.
TEST_F(EngineRunsTest, DataPeriodBelowOneIsSentAsTheLargestCount) {
  Methanol();
  Compute().run.dataFrequency = 0;
  RunMechanicsComputation(CalculationType::SinglePoint);
  EXPECT_EQ(Compute().run.dataFrequency, 2147483647);
}

}  // namespace
