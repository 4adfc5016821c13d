#include "engine/drivers/dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/drivers/energy_failure.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/vibrations.h"

namespace engine::drivers {
namespace {

const char* kNotFinite = kDynamicsNotFinite;
const char* kTooFast = kDynamicsTooFast;
// The largest move of an atom in one step before the run stops (Å).
constexpr double kLargestMove = 1.0;

// The bath's temperature at time t of a run with the given phases: rising in
// steps of `step` K while heating, constant while running, falling while cooling.
double BathTemperature(const protocol::wire::MechanicsRunRecord& r, double t, double heat, double run, double cool) {
  auto ramp = [&](double from, double to, double fraction) {
    const double step = r.temperatureStep > 0 ? r.temperatureStep : 1.0;
    const double change = (to - from) * std::clamp(fraction, 0.0, 1.0);
    const double stepped = std::floor(std::fabs(change) / step + 1e-9) * step;
    return from + (change < 0 ? -stepped : stepped);
  };
  if (heat > 0 && t < heat) return ramp(r.startingTemperature, r.simulationTemperature, t / heat);
  if (cool > 0 && t > heat + run) return ramp(r.simulationTemperature, r.finalTemperature, (t - heat - run) / cool);
  return r.simulationTemperature;
}

class Simulation {
 public:
  Simulation(EnergyModel& model, const Job& job, RunReporter& reporter, TermsOnRequest* terms)
      : model_(model), job_(job), reporter_(reporter), terms_(terms), moving_(MovingAtoms(job)),
        masses_(MassesOfJob(job)), random_(static_cast<uint32_t>(job.run.randomSeed)) {}

  std::string Run(const StepSink& sink, DynamicsStepper* stepper) {
    const protocol::wire::MechanicsRunRecord& r = job_.run;
    const auto type = job_.Type();
    const bool monteCarlo = type == protocol::wire::CalculationType::MonteCarlo;
    const bool langevin = type == protocol::wire::CalculationType::LangevinDynamics;
    const size_t n = job_.atoms.size();
    for (size_t i = 0; i < n; ++i) {
      if (!(masses_[i] > 0)) return "atom " + std::to_string(i + 1) + " has no mass";
    }
    const DynamicsSteps counted = CountDynamicsSteps(r, monteCarlo);
    if (!counted.refused.empty()) return counted.refused;
    const int64_t steps = counted.steps;
    const double heat = r.heatTime, run = r.runTime, cool = r.coolTime;
    // Molecular and Langevin dynamics count steps of the time step; Monte
    // Carlo counts sweeps, its times being numbers of sweeps.
    const double unit = monteCarlo ? 1.0 : r.timeStep;
    const int64_t every = std::max<int32_t>(1, r.dataFrequency);
    movingCount_ = std::count(moving_.begin(), moving_.end(), true);
    const bool allFree = movingCount_ == static_cast<int64_t>(n);
    freedom_ = std::max<double>(1.0, 3.0 * static_cast<double>(movingCount_) - (allFree && n > 1 ? 3.0 : 0.0));

    x_ = job_.Positions();
    AskTerms(false);
    e_ = model_.Evaluate(x_, reporter_);
    if (!std::isfinite(e_.totalEnergy)) return WhyNotFinite(model_, kNotFinite);
    double target = BathTemperature(r, 0, heat, run, cool);
    v_.assign(n, Vec3{0, 0, 0});
    if (!monteCarlo) {
      if (r.restart != 0 && job_.velocities.size() == n) {
        v_ = job_.velocities;
        for (size_t i = 0; i < n; ++i) {
          if (!moving_[i]) v_[i] = {0, 0, 0};
        }
      } else {
        DrawVelocities(target, allFree);
      }
    }
    int64_t accepted = 0, trials = 0;
    const bool bath = r.constantTemperature != 0 && r.bathRelaxationTime > 0;
    if (stepper != nullptr && !monteCarlo) return RunStepped(*stepper, sink, steps, every, heat, run, cool, bath);
    for (int64_t s = 1; s <= steps; ++s) {
      if (reporter_.StopRequested()) return "the run was stopped";
      const double t = static_cast<double>(s) * unit;
      const double previousTarget = target;
      target = BathTemperature(r, t, heat, run, cool);
      if (monteCarlo) {
        Sweep(target, r.timeStep, &accepted, &trials);
        if (!std::isfinite(e_.totalEnergy)) return WhyNotFinite(model_, kNotFinite);
      } else {
        const double dt = r.timeStep;
        // The same step as DynamicsStepper's: change both together.
        Kick(0.5 * dt);
        for (size_t i = 0; i < n; ++i) {
          const double move = dt * std::sqrt(v_[i][0] * v_[i][0] + v_[i][1] * v_[i][1] + v_[i][2] * v_[i][2]);
          if (moving_[i] && !(move <= kLargestMove)) return kTooFast;
        }
        for (size_t i = 0; i < n; ++i) {
          if (!moving_[i]) continue;
          for (int k = 0; k < 3; ++k) x_[i][k] += dt * v_[i][k];
        }
        AskTerms(s % every == 0 || s == steps);
        e_ = model_.Evaluate(x_, reporter_);
        if (!std::isfinite(e_.totalEnergy)) return WhyNotFinite(model_, kNotFinite);
        Kick(0.5 * dt);
        if (langevin) {
          Thermalize(target, r.friction, dt);
        } else if (bath) {
          const double now = Temperature();
          if (now > 0) {
            const double lambda = std::sqrt(std::clamp(1.0 + dt / r.bathRelaxationTime * (target / now - 1.0), 0.64, 1.5625));
            Scale(lambda);
          }
        } else if (target != previousTarget) {
          const double now = Temperature();
          if (now > 0) Scale(std::sqrt(target / now));
        }
        for (const Vec3& p : x_) {
          if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return kNotFinite;
        }
      }
      if (s % every == 0 || s == steps) Report(sink, s, steps, t, monteCarlo, target, accepted, trials);
    }
    return "";
  }

 private:
  void Report(const StepSink& sink, int64_t s, int64_t steps, double t, bool monteCarlo, double target,
              int64_t accepted, int64_t trials) {
    RunStep step;
    step.positions = x_;
    if (!monteCarlo) step.velocities = v_;
    step.energy = e_;
    step.cycle = static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX));
    step.finished = s == steps;
    step.simulationTime = t;
    step.potentialEnergy = e_.totalEnergy;
    step.kineticEnergy = monteCarlo ? 0.0 : Kinetic();
    step.energy.totalEnergy = step.potentialEnergy + step.kineticEnergy;
    step.temperature = monteCarlo ? target : Temperature();
    step.monteCarloAcceptance = trials > 0 ? static_cast<double>(accepted) / static_cast<double>(trials) : 0.0;
    sink(step);
  }

  // Molecular or Langevin dynamics stepped by the model: the steps between
  // two reports go to the stepper in runs of one bath temperature (at most
  // kStepsBetweenStopChecks long, so that a stop is seen soon), and the state
  // comes back only at the reported steps, where the model evaluates it.
  std::string RunStepped(DynamicsStepper& stepper, const StepSink& sink, int64_t steps, int64_t every, double heat,
                         double run, double cool, bool bath) {
    const protocol::wire::MechanicsRunRecord& r = job_.run;
    const double dt = r.timeStep;
    StepperStart start;
    start.positions = x_;
    start.velocities = v_;
    start.moving = moving_;
    start.timeStep = dt;
    start.freedom = freedom_;
    start.langevin = job_.Type() == protocol::wire::CalculationType::LangevinDynamics;
    start.friction = std::max(0.0, r.friction);
    start.bathRelaxationTime = bath && !start.langevin ? r.bathRelaxationTime : 0.0;
    start.seed = r.randomSeed;
    if (std::string why = stepper.Begin(start); !why.empty()) return why;
    double previous = BathTemperature(r, 0, heat, run, cool);
    for (int64_t s = 1; s <= steps;) {
      if (reporter_.StopRequested()) return "the run was stopped";
      const double target = BathTemperature(r, static_cast<double>(s) * dt, heat, run, cool);
      const bool rescale = !start.langevin && !bath && target != previous;
      const int64_t report = std::min(steps, (s + every - 1) / every * every);
      int64_t last = s;
      while (last < report && last - s + 1 < kStepsBetweenStopChecks &&
             BathTemperature(r, static_cast<double>(last + 1) * dt, heat, run, cool) == target) {
        ++last;
      }
      if (std::string why = stepper.Advance(last - s + 1, target, rescale); !why.empty()) return why;
      previous = target;
      s = last + 1;
      if (last != report) continue;
      stepper.Read(&x_, &v_);
      // Fixed atoms keep their coordinates to the last digit (the stepper's
      // units may round them).
      for (size_t i = 0; i < x_.size(); ++i) {
        if (!moving_[i]) x_[i] = start.positions[i];
      }
      for (const Vec3& p : x_) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return kNotFinite;
      }
      AskTerms(true);
      e_ = model_.Evaluate(x_, reporter_);
      if (!std::isfinite(e_.totalEnergy)) return WhyNotFinite(model_, kNotFinite);
      Report(sink, last, steps, static_cast<double>(last) * dt, false, target, 0, 0);
    }
    return "";
  }

  void AskTerms(bool wanted) {
    if (terms_ != nullptr) terms_->TermsAtNextEvaluation(wanted);
  }

  double Kinetic() const {
    double k = 0;
    for (size_t i = 0; i < v_.size(); ++i) {
      k += 0.5 * masses_[i] * (v_[i][0] * v_[i][0] + v_[i][1] * v_[i][1] + v_[i][2] * v_[i][2]);
    }
    return k * kKcalPerAmuA2Ps2;
  }
  double Temperature() const { return 2.0 * Kinetic() / (freedom_ * kBoltzmannKcal); }
  void Scale(double lambda) {
    for (Vec3& v : v_) {
      for (double& c : v) c *= lambda;
    }
  }
  // Half a velocity update from the gradient.
  void Kick(double dt) {
    for (size_t i = 0; i < v_.size(); ++i) {
      if (!moving_[i]) continue;
      const double f = dt / (masses_[i] * kKcalPerAmuA2Ps2);
      for (int k = 0; k < 3; ++k) v_[i][k] -= f * e_.gradient[i][k];
    }
  }
  // The friction and random kicks of Langevin dynamics over one step.
  void Thermalize(double temperature, double friction, double dt) {
    const double c1 = std::exp(-std::max(0.0, friction) * dt);
    const double c2 = std::sqrt(std::max(0.0, 1.0 - c1 * c1));
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (size_t i = 0; i < v_.size(); ++i) {
      if (!moving_[i]) continue;
      const double sigma = std::sqrt(kBoltzmannKcal * std::max(0.0, temperature) / (masses_[i] * kKcalPerAmuA2Ps2));
      for (int k = 0; k < 3; ++k) v_[i][k] = c1 * v_[i][k] + c2 * sigma * gauss(random_);
    }
  }
  // Maxwell-Boltzmann velocities, no drift, scaled to the temperature.
  void DrawVelocities(double temperature, bool removeDrift) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (size_t i = 0; i < v_.size(); ++i) {
      if (!moving_[i]) continue;
      const double sigma = std::sqrt(kBoltzmannKcal * temperature / (masses_[i] * kKcalPerAmuA2Ps2));
      for (int k = 0; k < 3; ++k) v_[i][k] = sigma * gauss(random_);
    }
    if (removeDrift && v_.size() > 1) {
      Vec3 p{0, 0, 0};
      double total = 0;
      for (size_t i = 0; i < v_.size(); ++i) {
        total += masses_[i];
        for (int k = 0; k < 3; ++k) p[k] += masses_[i] * v_[i][k];
      }
      for (Vec3& v : v_) {
        for (int k = 0; k < 3; ++k) v[k] -= p[k] / total;
      }
    }
    const double now = Temperature();
    if (now > 0 && temperature > 0) Scale(std::sqrt(temperature / now));
  }
  // One Monte Carlo sweep: a trial move of each moving atom in turn.
  void Sweep(double temperature, double largest, int64_t* accepted, int64_t* trials) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0), unit(0.0, 1.0);
    const double kt = kBoltzmannKcal * std::max(0.0, temperature);
    for (size_t i = 0; i < x_.size(); ++i) {
      if (!moving_[i]) continue;
      const Vec3 old = x_[i];
      for (int k = 0; k < 3; ++k) x_[i][k] += largest * uniform(random_);
      EnergyEvaluation t = model_.Evaluate(x_, reporter_);
      ++*trials;
      const double change = t.totalEnergy - e_.totalEnergy;
      const bool accept = std::isfinite(t.totalEnergy) &&
                          (change <= 0 || (kt > 0 && unit(random_) < std::exp(-change / kt)));
      if (accept) {
        e_ = std::move(t);
        ++*accepted;
      } else {
        x_[i] = old;
      }
    }
  }

  EnergyModel& model_;
  const Job& job_;
  RunReporter& reporter_;
  TermsOnRequest* terms_;
  std::vector<bool> moving_;
  std::vector<double> masses_;
  std::mt19937 random_;
  std::vector<Vec3> x_, v_;
  EnergyEvaluation e_;
  int64_t movingCount_ = 0;
  double freedom_ = 1;
};

}  // namespace

DynamicsSteps CountDynamicsSteps(const protocol::wire::MechanicsRunRecord& r, bool monteCarlo) {
  DynamicsSteps out;
  auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return std::string(text);
  };
  // The same ranges as the workbench's items: the time step, or Monte
  // Carlo's largest move, in (0, 1e10]; the times in [0, 1e10].
  const char* unit = monteCarlo ? "" : " ps";
  if (!(r.timeStep > 0 && r.timeStep <= 1e10)) {
    out.refused = std::string(monteCarlo ? "the largest Monte Carlo move of " : "the time step of ") +
                  number(r.timeStep) + (monteCarlo ? " Å" : " ps") + " lies outside (0, 1e10]";
    return out;
  }
  const struct {
    const char* name;
    double value;
  } times[] = {{"heating", r.heatTime}, {"run", r.runTime}, {"cooling", r.coolTime}};
  for (const auto& t : times) {
    if (t.value >= 0 && t.value <= 1e10) continue;
    out.refused = std::string("the ") + t.name + (monteCarlo ? " sweeps of " : " time of ") + number(t.value) +
                  unit + " lie" + (monteCarlo ? "" : "s") + " outside [0, 1e10]";
    return out;
  }
  // Counted in floating point first: a long run at a tiny step has more
  // steps than a 64-bit integer holds.
  const double total = r.heatTime + r.runTime + r.coolTime;
  const double wanted = std::round(monteCarlo ? total : total / r.timeStep);
  if (!(wanted <= static_cast<double>(kMostDynamicsSteps))) {
    out.refused = monteCarlo ? "the run has " + number(wanted) + " sweeps, more than the 100,000,000 a run can take"
                             : "the run has " + number(wanted) + " steps (" + number(total) + " ps at " +
                                   number(r.timeStep) + " ps a step), more than the 100,000,000 a run can take";
    return out;
  }
  out.steps = static_cast<int64_t>(wanted);
  if (out.steps < 1) out.refused = "the run has no step: heating, run and cooling times are all 0";
  return out;
}

std::string Dynamics::Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) {
  return Simulate(model, job, reporter, sink, nullptr);
}

std::string Dynamics::Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink,
                               DynamicsStepper* stepper, TermsOnRequest* terms) {
  // Monte Carlo's trial moves never ask for the terms.
  const bool monteCarlo = job.Type() == protocol::wire::CalculationType::MonteCarlo;
  Simulation s(model, job, reporter, monteCarlo ? nullptr : terms);
  return s.Run(sink, stepper);
}

}  // namespace engine::drivers
