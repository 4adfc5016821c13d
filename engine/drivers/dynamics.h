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
//
// A model that integrates these equations itself (a `DynamicsStepper`) steps
// molecular and Langevin dynamics between the reported steps, the bath's
// changes and the checks for a stop: the driver then only draws the starting
// velocities, sets the bath and reads the state at the steps it reports.
// Monte Carlo always runs here, one trial move per evaluation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/backend/backend.h"

namespace engine::drivers {

// The equations a stepper integrates, step by step as the driver does:
// half a kick from the forces, the drift (fixed atoms stay), half a kick;
// then Langevin's friction and random kicks at the bath's temperature, or
// Berendsen's coupling to it, or (neither) a rescaling to the bath's
// temperature at the first step of an `Advance` that asks for it.
struct StepperStart {
  std::vector<Vec3> positions;   // Å
  std::vector<Vec3> velocities;  // Å/ps
  std::vector<bool> moving;
  double timeStep = 0;  // ps
  double freedom = 1;   // degrees of freedom of the temperature
  bool langevin = false;
  double friction = 0;            // 1/ps
  double bathRelaxationTime = 0;  // ps; 0: no Berendsen coupling
  int32_t seed = 0;               // of the random kicks
};

class DynamicsStepper {
 public:
  virtual ~DynamicsStepper() = default;
  // Answers an empty text, or why the model cannot step these dynamics.
  virtual std::string Begin(const StepperStart& start) = 0;
  // `steps` steps with the bath at `target` K; with `rescaleFirst`, the
  // velocities are rescaled to it at the end of the first. Answers an empty
  // text, or why the run must stop (an atom that moved more than 1 Å along
  // an axis in one step, a state that is no longer finite).
  virtual std::string Advance(int64_t steps, double target, bool rescaleFirst) = 0;
  virtual void Read(std::vector<Vec3>* positions, std::vector<Vec3>* velocities) = 0;
};

// A model that computes the energy of each term beside an evaluation only
// when asked (it costs a second pass of some terms): molecular and Langevin
// dynamics ask for them at the evaluations of the steps they report, and
// leave them out at the others. Monte Carlo's trial moves never ask.
class TermsOnRequest {
 public:
  virtual ~TermsOnRequest() = default;
  virtual void TermsAtNextEvaluation(bool wanted) = 0;
};

class Dynamics : public DynamicsRole {
 public:
  std::string Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
  // The same run, molecular and Langevin dynamics stepped by `stepper` (null:
  // by the driver), the terms asked of `terms` (null: never asked).
  std::string Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink,
                       DynamicsStepper* stepper, TermsOnRequest* terms = nullptr);
};

// The steps of a dynamics run (sweeps for Monte Carlo, whose three times are
// numbers of sweeps and whose time step is the largest trial move), counted
// from the run record; `refused` says why the run cannot be taken: a time
// step outside (0, 1e10], a heating, run or cooling time outside [0, 1e10],
// no step at all, or more steps than a run can finish. Every dynamics back
// end asks it before its first step.
struct DynamicsSteps {
  int64_t steps = 0;
  std::string refused;
};
DynamicsSteps CountDynamicsSteps(const protocol::wire::MechanicsRunRecord& run, bool monteCarlo);

// The most steps a run takes.
inline constexpr int64_t kMostDynamicsSteps = 100000000;

// Why a run stops early.
inline constexpr char kDynamicsNotFinite[] =
    "the energy is not finite: atoms overlap or the structure has broken apart";
inline constexpr char kDynamicsTooFast[] =
    "an atom moves more than 1 Å in one step: atoms overlap or the time step is too long for the forces";

// Steps between two checks for a stop when a stepper integrates.
inline constexpr int64_t kStepsBetweenStopChecks = 20;

// Boltzmann's constant, kcal/(mol K), and kcal/mol per amu Å²/ps².
inline constexpr double kBoltzmannKcal = 0.0019872041;
inline constexpr double kKcalPerAmuA2Ps2 = 1.0 / 418.4;

}  // namespace engine::drivers
