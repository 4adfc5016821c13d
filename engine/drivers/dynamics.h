// Dynamics over the energy-and-gradient role, for every method:
//
// - molecular dynamics (run kind 2): velocity Verlet through the heating,
//   run and cooling times of the run record; the bath target rises from the
//   starting to the simulation temperature while heating and falls to the
//   final temperature while cooling, in steps of `temperatureStep`; with
//   `constantTemperature` the velocities couple to it with the relaxation time
//   `bathRelaxationTime` (Berendsen), else only the heating and cooling steps
//   rescale them and the run keeps its energy;
// - Langevin dynamics (7): the same phases, with friction `friction` (1/ps)
//   and random forces at the bath's temperature;
// - Monte Carlo (8): the three times hold numbers of sweeps and the time step
//   the largest trial move (Å); each sweep tries to move every moving atom
//   once, accepted by the Metropolis rule at the bath's temperature.
//
// Starting velocities are the job's on a restart, else drawn at the starting
// temperature (the simulation temperature when there is no heating) from the
// run's seed. Reports every `dataFrequency` steps and after the last, with
// velocities, temperature, potential, kinetic and total energies.
#pragma once

#include <cstdint>
#include <string>

#include "engine/backend/backend.h"

namespace engine::drivers {

class Dynamics : public DynamicsRole {
 public:
  std::string Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

// Boltzmann's constant, kcal/(mol K), and kcal/mol per amu Å²/ps².
inline constexpr double kBoltzmannKcal = 0.0019872041;
inline constexpr double kKcalPerAmuA2Ps2 = 1.0 / 418.4;

}  // namespace engine::drivers
