// What the molecule files and the view learn of the computations: a changed
// document restarts only the servers that hold it, a new document takes the
// results, the periodic box and the dipole away, an edit hides the dipole but
// keeps the energy, and gradient data is the last run's gradients or the
// mechanics RMS gradient.
#include <gtest/gtest.h>

#include "command/state_variable_table.h"
#include "compute/compute_roles.h"
#include "compute/compute_state.h"
#include "compute/options/option_state.h"
#include "files/file_roles.h"
#include "files/kvn_fixture.h"
#include "view/view_overlays.h"
#include "view/view_roles.h"

namespace {

using kvn_test::KvnTest;

class ComputeRolesTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    AllocateStateVariableTable();
    RegisterOptionVariables();
    InstallComputeRoles();
  }
  void TearDown() override {
    RemoveComputeRoles();
    SetDipoleAvailable(false);
    ResetStateVariableTable();
    ResetOptionState();
    ResetComputeState();
    KvnTest::TearDown();
  }
};

TEST_F(ComputeRolesTest, OnlyServersThatHoldTheDocumentRestartWhenItChanges) {
  const struct {
    int32_t method;
    int32_t restart;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
  for (const auto& c : cases) {
    Options().calculationMethod = c.method;
    Options().engineRestartNeeded = 0;
    Results()->RequestEngineRestart();
    EXPECT_EQ(Options().engineRestartNeeded, c.restart) << "method " << c.method;
  }
}

TEST_F(ComputeRolesTest, GradientDataIsTheLastRunsGradientsOrTheMechanicsRmsGradient) {
  const struct {
    const char* what;
    int32_t method;
    int32_t gradientCount;
    double rms;
    bool expected;
  } cases[] = {
      {"nothing computed", 0, 0, 0.0, false},
      {"mechanics with an RMS gradient", 0, 0, 0.5, true},
      {"a quantum method's RMS without gradients", 1, 0, 0.5, false},
      {"gradients received", 2, 3, 0.0, true},
  };
  for (const auto& c : cases) {
    Options().calculationMethod = c.method;
    Compute().gradientCount = c.gradientCount;
    Compute().results.rmsGradient = c.rms;
    EXPECT_EQ(ComputationStateRole()->HasGradientData(), c.expected) << c.what;
  }
}

TEST_F(ComputeRolesTest, ANewDocumentTakesTheResultsTheBoxAndTheDipoleAway) {
  Compute().results.totalEnergy = -12.5;
  Compute().results.dipoleMoment = 1.9;
  Compute().gradientCount = 3;
  const double box[3] = {20, 21, 22};
  SetPeriodicBox(box, true);
  SetOuterCutoff(9);
  SetInnerCutoff(7);
  SetDipoleAvailable(true);
  ASSERT_TRUE(ComputationStateRole()->HasPeriodicBox());
  EXPECT_EQ(ComputationStateRole()->PeriodicBoxSize().y, 21);

  Results()->ResetResults();
  EXPECT_EQ(ComputationStateRole()->TotalEnergy(), 0);
  EXPECT_EQ(ComputationStateRole()->DipoleMagnitude(), 0);
  EXPECT_FALSE(ComputationStateRole()->HasGradientData());
  EXPECT_FALSE(ComputationStateRole()->HasPeriodicBox());
  EXPECT_EQ(Options().run.periodicBoundaries, 0);
  EXPECT_EQ(Options().forceField.outerCutoff, 14);
  EXPECT_EQ(Options().forceField.innerCutoff, 10);
  EXPECT_FALSE(IsDipoleAvailable());
}

TEST_F(ComputeRolesTest, AnEditHidesTheDipoleButKeepsTheEnergy) {
  Compute().results.totalEnergy = -12.5;
  Compute().results.dipoleVector = {0.3, 0.4, 0};
  SetDipoleAvailable(true);
  Results()->StructureEdited();
  EXPECT_FALSE(IsDipoleAvailable());
  EXPECT_EQ(ComputationStateRole()->TotalEnergy(), -12.5);
  EXPECT_EQ(ComputationStateRole()->DipoleComponents().y, 0.4);
  EXPECT_EQ(ComputationStateRole()->SelectedBandLine(), -1) << "no modes";
  EXPECT_EQ(ComputationStateRole()->ComputedBondOrder(1, 2), 0) << "no orbitals in the grid module";
}

}  // namespace
