// Molecular-mechanics runs on structures no force field can follow: atoms on
// top of each other are refused before a server starts, named as the
// workbench numbers them, and energies that are not numbers or beyond any
// real system's never move the atoms. Against the real computation server
// with its reference well, whose energy grows without bound far from the
// wells.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/engine_runs.h"
#include "core/test_molecules.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "support/private_runtime_folder.h"
#include "../support/recorded_error_reports.h"

namespace {

using namespace test_molecules;
using protocol::wire::CalculationType;

std::vector<std::pair<int32_t, std::string>>& Messages() {
  static std::vector<std::pair<int32_t, std::string>> messages;
  return messages;
}

void KeepMessage(MessageKind, int32_t id, const char* text) { Messages().emplace_back(id, text ? text : ""); }

class UnsoundRunsTest : public StructureTest {
 protected:
  void SetUp() override {
    UsePrivateRuntimeFolder();
    StructureTest::SetUp();
    Messages().clear();
    test_support::RecordErrorReports(KeepMessage);
    ResetComputeState();
    setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
    // The parameter file a run uploads; the reference well does not read it.
    std::string parFile = ForceFieldFilePath(GetCurrentParameterSetName(GetCurrentForceField()) + ".par");
    std::filesystem::create_directories(std::filesystem::path(parFile).parent_path());
    if (!std::filesystem::exists(parFile)) {
      std::string part = parFile + "." + std::to_string(getpid());
      std::ofstream(part, std::ios::binary) << std::string(100, 'p');
      std::filesystem::rename(part, parFile);
    }
  }
  void TearDown() override {
    ResetComputeState();
    StructureTest::TearDown();
  }

  AtomNode* At(MoleculeNode* m, int element, double x, double y, double z, AtomNode* bondedTo = nullptr) {
    AtomNode* a = NewAtom(m, element);
    Place(a, x, y, z);
    a->mass = element == kH ? 1.008 : 12.0;
    if (bondedTo != nullptr) Bond(a, bondedTo);
    return a;
  }

  void Water(double shift) {
    MoleculeNode* m = Molecule();
    AtomNode* o = At(m, kO, shift, 0, 0);
    At(m, kH, 0.9572 + shift, 0, 0, o);
    At(m, kH, -0.24 + shift, 0.927, 0, o);
  }

  // Hexane, all anti: the carbons (atoms 1-6), two hydrogens on each carbon
  // (atoms 7-18), then the third hydrogens of the end carbons; the first
  // hydrogen moved to `firstHydrogen` when given.
  void Hexane(const double* firstHydrogen = nullptr) {
    MoleculeNode* m = Molecule();
    std::vector<AtomNode*> carbons;
    for (int i = 0; i < 6; ++i)
      carbons.push_back(At(m, kC, 1.2649 * i, i % 2 == 0 ? 0.0 : 0.8612, 0, i > 0 ? carbons.back() : nullptr));
    for (int i = 0; i < 6; ++i) {
      const double y = i % 2 == 0 ? -0.63 : 1.49;
      for (double z : {0.89, -0.89}) At(m, kH, 1.2649 * i, y, z, carbons[i]);
    }
    At(m, kH, -0.886, 0.635, 0, carbons[0]);
    At(m, kH, 1.2649 * 5 + 0.886, 0.8612 - 0.635, 0, carbons[5]);
    if (firstHydrogen != nullptr) Place(AtomsOf(m)[6], firstHydrogen[0], firstHydrogen[1], firstHydrogen[2]);
  }

  std::vector<std::array<double, 3>> Positions() {
    std::vector<std::array<double, 3>> p;
    for (const AtomNode* a : EngineAtoms()) p.push_back({a->point.x, a->point.y, a->point.z});
    return p;
  }

  std::string TextOf(int32_t id) {
    std::string all;
    for (const auto& [shown, text] : Messages())
      if (shown == id) all += text;
    return all;
  }
};

// Each structure is refused before any server starts, with the first pairs
// named by molecule and atom number, and its atoms stay where they were; the
// sound ones (close 1-2 and 1-3 neighbours among them) are computed.
TEST_F(UnsoundRunsTest, OverlappingAtomsAreRefusedBeforeAServerStarts) {
  struct Case {
    const char* what;
    std::function<void()> build;
    std::vector<const char*> named;  // none: the run goes ahead
  };
  const std::vector<Case> cases = {
      {"two waters on top of each other",
       [this] {
         Water(0);
         Water(0);
       },
       {"atom 1 of molecule 1 and atom 1 of molecule 2 are 0.00 A apart; atom 2 of molecule 1 and atom 2 of "
        "molecule 2 are 0.00 A apart; atom 3 of molecule 1 and atom 3 of molecule 2 are 0.00 A apart)"}},
      {"a hexane with a hydrogen 0.2 A from a carbon",
       [this] {
         const double near[3] = {1.2649 * 3, 0.8612, 0.2};
         Hexane(near);
       },
       {"(atoms 4 and 7 of molecule 1 are 0.20 A apart)"}},
      {"two hexanes 0.1 A apart name five pairs and count the rest",
       [this] {
         Hexane();
         Hexane();
         for (AtomNode* a : AtomsOf(MoleculesOf(GetWorkspace())[1])) a->point.x += 0.1;
       },
       {"atom 5 of molecule 1 and atom 5 of molecule 2 are 0.10 A apart; 15 more pairs)"}},
      {"a sound hexane", [this] { Hexane(); }, {}},
      {"a methyl whose hydrogens are squeezed to 0.3 A",
       [this] {
         MoleculeNode* m = Molecule();
         AtomNode* c = At(m, kC, 0, 0, 0);
         for (double y : {0.0, 0.3, -0.3}) At(m, kH, 1.0, y, 0.1, c);
       },
       {}},
      {"two waters 3 A apart", [this] {
         Water(0);
         Water(3.0);
       },
       {}},
  };
  for (const Case& c : cases) {
    EndSystem();
    workspace_ = StartEmptySystem();
    ResetComputeState();
    Messages().clear();
    c.build();
    const auto before = Positions();
    const bool ran = RunComputation(CalculationType::Optimization);
    EXPECT_EQ(ran, c.named.empty()) << c.what;
    EXPECT_FALSE(IsComputationBusy()) << c.what;
    if (c.named.empty()) {
      EXPECT_TRUE(Compute().resultsDelivered) << c.what;
      continue;
    }
    const std::string text = TextOf(kErrAtomsOverlap);
    for (const char* named : c.named) EXPECT_NE(text.find(named), std::string::npos) << c.what << ": " << text;
    EXPECT_FALSE(Compute().link) << c.what << ": no server was started";
    EXPECT_FALSE(Compute().resultsDelivered) << c.what;
    EXPECT_EQ(Positions(), before) << c.what;
  }
}

// A box's walls are no distance: two waters that touch through them are
// refused with periodic boundaries, and computed without.
TEST_F(UnsoundRunsTest, OverlapsThroughThePeriodicBoxCount) {
  Water(0.1);
  Water(19.8);
  for (AtomNode* a : AtomsOf(MoleculesOf(GetWorkspace())[1])) a->point.y += 5;
  for (AtomNode* a : AtomsOf(MoleculesOf(GetWorkspace())[0])) a->point.y += 5;
  Options().run.boxSize = {20, 20, 20};
  Options().run.periodicBoundaries = 1;
  EXPECT_FALSE(RunComputation(CalculationType::SinglePoint));
  EXPECT_NE(TextOf(kErrAtomsOverlap).find("atom 1 of molecule 1 and atom 1 of molecule 2 are 0.30 A apart"),
            std::string::npos)
      << TextOf(kErrAtomsOverlap);
  Options().run.periodicBoundaries = 0;
  Options().run.boxSize = {0, 0, 0};
  EXPECT_TRUE(RunComputation(CalculationType::SinglePoint));
}

// Far from the reference wells the energy is 2e10 kcal/mol per atom: every
// kind of run stops at its first results, and neither coordinates, nor
// gradients, nor velocities reach the atoms.
TEST_F(UnsoundRunsTest, AnEnergyBeyondAnyRealSystemMovesNoAtom) {
  for (CalculationType type : {CalculationType::SinglePoint, CalculationType::Optimization,
                               CalculationType::Vibrations, CalculationType::MolecularDynamics,
                               CalculationType::MonteCarlo}) {
    EndSystem();
    workspace_ = StartEmptySystem();
    ResetComputeState();
    Messages().clear();
    MoleculeNode* m = Molecule();
    At(m, kC, 2e4, 0, 0);
    At(m, kC, 2e4 + 1.5, 0.3, 0);
    const auto before = Positions();
    EXPECT_FALSE(RunComputation(type)) << static_cast<int>(type);
    EXPECT_NE(TextOf(kErrUnsoundEnergy).find("kcal/mol"), std::string::npos) << static_cast<int>(type);
    EXPECT_EQ(Positions(), before) << static_cast<int>(type);
    for (const AtomNode* a : EngineAtoms()) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a->gradient[k], 0.0) << static_cast<int>(type);
        EXPECT_EQ(a->velocity[k], 0.0) << static_cast<int>(type);
      }
    }
    EXPECT_FALSE(Compute().resultsDelivered) << static_cast<int>(type);
    EXPECT_FALSE(IsComputationBusy());
  }
}

// Dynamics with a time step far too long for the wells' forces: the energy
// grows a thousandfold each step. The run stops at the first step beyond
// 1e10 kcal/mol, and the atoms keep the last sound step's coordinates.
TEST_F(UnsoundRunsTest, DynamicsThatBlowsUpKeepsItsLastSoundStep) {
  MoleculeNode* m = Molecule();
  At(m, kC, 0.1, 0, 0);
  At(m, kC, 1.5, 0.1, 0);
  ComputeState& s = Compute();
  RunOptions options = TakeRunOptions();
  options.run.heatTime = 0;
  options.run.coolTime = 0;
  options.run.runTime = 10;
  options.run.timeStep = 0.1;
  options.run.dataFrequency = 1;
  std::vector<std::vector<std::array<double, 3>>> steps;
  RunObserver observer;
  observer.stepReceived = [&] { steps.push_back(Positions()); };
  EXPECT_FALSE(RunComputation(CalculationType::MolecularDynamics, options, &observer));
  EXPECT_NE(TextOf(kErrUnsoundEnergy).find("The atoms keep their last sound coordinates"), std::string::npos)
      << TextOf(kErrUnsoundEnergy);
  ASSERT_GE(steps.size(), 1u);
  ASSERT_LT(steps.size(), 20u) << "the run stopped early";
  EXPECT_EQ(Positions(), steps.back());
  for (const auto& p : Positions())
    for (double v : p) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) < 1e4);
  EXPECT_FALSE(IsComputationBusy());
  EXPECT_EQ(s.link->ServerProcess(), -1) << "the server was stopped";
}

}  // namespace
