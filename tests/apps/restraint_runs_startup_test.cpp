// Restraints in the running program, on the real computation server: a
// distance restraint on water's two hydrogens set by the command, then
// single points, optimisations and dynamics under molecular mechanics and
// MINDO/3. The restraint's energy k (d - target)² is in each total, a
// restrained optimisation ends at the target, and a dynamics run carries the
// restraint's energy in its total.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compute/engine_atoms.h"
#include "script_answers.h"

namespace {

using namespace startup_scripts;

double HydrogenDistance() {
  const std::vector<AtomNode*> atoms = EngineAtoms();
  const AtomNode* a = atoms[1];
  const AtomNode* b = atoms[2];
  return std::hypot(a->point.x - b->point.x, a->point.y - b->point.y, a->point.z - b->point.z);
}

class RestraintRunsInTheProgram : public WaterInTheProgram {
 protected:
  RestraintRunsInTheProgram() : WaterInTheProgram("restraint-runs") {}
};

const char kNameHydrogens[] =
    "multiple-selections = true\nselect-atom 2, 1\nselect-atom 3, 1\nname-selection hh\nselect-none\n";

TEST_F(RestraintRunsInTheProgram, TheRestraintIsInTheTotalAndTheOptimisationEndsAtItsTarget) {
  struct Method {
    const char* name;
    const char* choose;
  };
  const Method methods[] = {
      {"molecular mechanics", "calculation-method = molecular-mechanics\nmolecular-mechanics-method = amber\n"},
      {"MINDO/3", "calculation-method = semi-empirical\nsemi-empirical-method = mindo3\n"},
  };
  constexpr double kTarget = 1.75, kWeak = 40, kStiff = 5000;
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    Answers free, restrained, optimised, released;
    double start = 0, end = 0, after = 0;
    ASSERT_EQ(Run([&] {
                Script(std::string(kNameHydrogens) + m.choose);
                start = HydrogenDistance();
                free = Script("do-single-point\ntotal-energy?\n");
                restrained = Script("restraint hh " + std::to_string(kTarget) + " " + std::to_string(kWeak) +
                                    "\ndo-single-point\ntotal-energy?\n");
                optimised = Script("restraint hh " + std::to_string(kTarget) + " " + std::to_string(kStiff) +
                                   "\noptim-convergence = 0.01\ndo-optimization\noptim-converged?\n");
                end = HydrogenDistance();
                // Switched off, the restraint is not sent: the molecule goes back.
                released = Script("use-restraint \"hh\" false\ndo-optimization\noptim-converged?\n");
                after = HydrogenDistance();
              }),
              0)
        << messages_;
    const double deviation = start - kTarget;
    EXPECT_NEAR(Number(restrained, "total-energy"), Number(free, "total-energy") + kWeak * deviation * deviation, 2e-3)
        << messages_;
    EXPECT_EQ(optimised["optim-converged"], "true") << messages_;
    // The stiff restraint outweighs the bend: the distance ends within a
    // hundredth of an angstrom of the target, from a quarter angstrom away.
    EXPECT_GT(std::abs(deviation), 0.2);
    EXPECT_NEAR(end, kTarget, 0.012);
    EXPECT_EQ(released["optim-converged"], "true") << messages_;
    EXPECT_LT(after, kTarget - 0.15);
  }
}

// A constant-energy run from rest keeps its starting potential energy as its
// total: with the restraint that total is higher by the restraint's energy
// at the start.
TEST_F(RestraintRunsInTheProgram, DynamicsCarriesTheRestraintsEnergy) {
  constexpr double kTarget = 1.9, kForce = 20;
  const std::string setUp = std::string(kNameHydrogens) +
                            "calculation-method = molecular-mechanics\nmolecular-mechanics-method = amber\n"
                            "dynamics-starting-temperature = 0\ndynamics-heat-time = 0\ndynamics-cool-time = 0\n"
                            "dynamics-constant-temperature = false\ndynamics-run-time = 0.01\n"
                            "dynamics-time-step = 0.0002\n";
  Answers free, restrained;
  double start = 0;
  ASSERT_EQ(Run([&] {
              Script(setUp);
              start = HydrogenDistance();
              free = Script("do-molecular-dynamics\ndynamics-info-total-energy?\n");
            }),
            0)
      << messages_;
  ASSERT_EQ(Run([&] {
              restrained = Script(setUp + "restraint hh " + std::to_string(kTarget) + " " + std::to_string(kForce) +
                                  "\ndo-molecular-dynamics\ndynamics-info-total-energy?\n");
            }),
            0)
      << messages_;
  const double deviation = start - kTarget;
  ASSERT_FALSE(std::isnan(Number(free, "dynamics-info-total-energy"))) << messages_;
  EXPECT_NEAR(Number(restrained, "dynamics-info-total-energy"),
              Number(free, "dynamics-info-total-energy") + kForce * deviation * deviation, 0.1)
      << messages_;
}

}  // namespace
