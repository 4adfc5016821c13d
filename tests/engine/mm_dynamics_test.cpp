// Molecular dynamics of a periodic water box under the switched cut-off, run
// as the server runs it (the back end's dynamics on our own pair kernels):
// without a bath the total energy stays within the integrator's error, which
// shrinks with the square of the time step and does not drift; a bath holds
// the box at its temperature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/backend/backend.h"
#include "engine/mm/mm_backend.h"
#include "mm_water_box.h"

namespace engine::mm {
namespace {

struct Trajectory {
  std::vector<double> total, temperature, kinetic;
  std::string error;
};

// `steps` steps of `dt` ps on a box of 6 x 6 x 6 waters (648 atoms, 18.6 Å)
// switched between 5 and 7 Å, every step reported.
Trajectory Simulate(double dt, int steps, bool bath) {
  testing::System box = testing::WaterBox(6, 5, 7);
  Job& job = box.job;
  job.run.calculationType = static_cast<int32_t>(protocol::wire::CalculationType::MolecularDynamics);
  job.run.randomSeed = 11;
  job.run.heatTime = 0;
  job.run.coolTime = 0;
  job.run.startingTemperature = 300;
  job.run.simulationTemperature = 300;
  job.run.constantTemperature = bath ? 1 : 0;
  job.run.bathRelaxationTime = 0.02;
  job.run.timeStep = dt;
  job.run.runTime = steps * dt;
  job.run.dataFrequency = 1;
  BackEnd backEnd = MakeMolecularMechanicsBackEnd(*protocol::catalogue::FindMethod(0, 0));
  RunReporter reporter;
  Trajectory out;
  out.error = backEnd.energy->Prepare(job);
  if (!out.error.empty()) return out;
  out.error = backEnd.dynamics->Simulate(*backEnd.energy, job, reporter, [&](const RunStep& s) {
    out.total.push_back(s.energy.totalEnergy);
    out.temperature.push_back(s.temperature);
    out.kinetic.push_back(s.kineticEnergy);
  });
  return out;
}

double Mean(const std::vector<double>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t k = from; k < to; ++k) sum += v[k];
  return sum / static_cast<double>(to - from);
}

TEST(MmDynamics, WaterWithoutABathKeepsItsEnergyWithinTheIntegratorsError) {
  // The same 0.05 ps at 0.5 fs and at 0.25 fs from the same velocities.
  std::vector<double> spreads;
  for (double dt : {0.0005, 0.00025}) {
    SCOPED_TRACE(dt);
    const int steps = static_cast<int>(std::lround(0.05 / dt));
    const Trajectory run = Simulate(dt, steps, false);
    ASSERT_EQ(run.error, "");
    ASSERT_GE(run.total.size(), static_cast<size_t>(steps));
    for (double e : run.total) ASSERT_TRUE(std::isfinite(e));
    const auto [lo, hi] = std::minmax_element(run.total.begin(), run.total.end());
    spreads.push_back(*hi - *lo);
    // The box's kinetic energy is some 580 kcal/mol at 300 K; the lattice it
    // starts from gives off potential energy, so the temperature rises.
    EXPECT_GT(run.temperature.front(), 250);
    EXPECT_LT(*hi - *lo, 0.01 * run.kinetic.front());
    // No drift: the last fifth's mean total stays within the fluctuation of
    // the first fifth's.
    const size_t fifth = run.total.size() / 5;
    EXPECT_LT(std::fabs(Mean(run.total, run.total.size() - fifth, run.total.size()) - Mean(run.total, 0, fifth)),
              0.5 * (*hi - *lo));
  }
  EXPECT_NEAR(spreads[0] / spreads[1], 4.0, 1.5) << "the fluctuation goes with the square of the time step";
}

TEST(MmDynamics, ABathHoldsWaterAtItsTemperature) {
  // The lattice gives off potential energy as the box relaxes; the bath
  // (Berendsen, 0.02 ps) takes it away.
  const Trajectory run = Simulate(0.0005, 1000, true);
  ASSERT_EQ(run.error, "");
  ASSERT_GE(run.temperature.size(), 1000u);
  for (size_t from : {600u, 800u}) {
    EXPECT_NEAR(Mean(run.temperature, from, from + 200), 300, 15) << "mean temperature from step " << from;
  }
}

}  // namespace
}  // namespace engine::mm
