#include "engine/mm/mm_dynamics.h"

#include <cmath>

#include <OpenMM.h>

#include "engine/mm/force_field_forms.h"

namespace engine::mm {

using forms::kKjPerKcal;
using forms::kNmPerAngstrom;

struct OpenMmDynamicsStepper::State {
  std::unique_ptr<OpenMM::CustomIntegrator> integrator;
  std::unique_ptr<OpenMM::Context> context;
};

OpenMmDynamicsStepper::OpenMmDynamicsStepper(const MmModel& model) : model_(model) {}
OpenMmDynamicsStepper::~OpenMmDynamicsStepper() = default;

std::string OpenMmDynamicsStepper::Begin(const drivers::StepperStart& start) {
  const size_t n = start.positions.size();
  if (n != static_cast<size_t>(model_.atomCount()) || start.velocities.size() != n || start.moving.size() != n) {
    return "the dynamics state does not match the system";
  }
  // OpenMM's units: nm, ps, kJ/mol, amu; f/m in nm/ps².
  auto integrator = std::make_unique<OpenMM::CustomIntegrator>(start.timeStep);
  OpenMM::CustomIntegrator& c = *integrator;
  c.addPerDofVariable("moving", 1.0);
  c.addGlobalVariable("bathTarget", 0.0);
  c.addGlobalVariable("bathRescale", 0.0);
  c.addGlobalVariable("fastMoves", 0.0);
  c.addGlobalVariable("fastNow", 0.0);
  c.addGlobalVariable("kinetic", 0.0);
  c.addGlobalVariable("scaleBy", 1.0);
  c.addGlobalVariable("kBoltz", drivers::kBoltzmannKcal * kKjPerKcal);
  c.addGlobalVariable("freedom", start.freedom);
  c.addComputePerDof("v", "v + 0.5*dt*f/m*moving");
  // The driver stops a run whose atom moves more than 1 Å in a step; here
  // the test is made per axis (a move of more than 1 Å along one).
  c.addComputeSum("fastNow", "moving*step(abs(dt*v) - 0.1)");
  c.addComputeGlobal("fastMoves", "fastMoves + fastNow");
  c.addComputePerDof("x", "x + dt*v*moving");
  c.addComputePerDof("v", "v + 0.5*dt*f/m*moving");
  if (start.langevin) {
    const double c1 = std::exp(-start.friction * start.timeStep);
    c.addGlobalVariable("frictionC1", c1);
    c.addGlobalVariable("frictionC2", std::sqrt(std::max(0.0, 1.0 - c1 * c1)));
    c.addComputePerDof("v", "moving*(frictionC1*v + frictionC2*sqrt(kBoltz*max(0, bathTarget)/m)*gaussian)");
  } else if (start.bathRelaxationTime > 0) {
    // Berendsen's coupling: T(now) = 2 ke / (freedom kB).
    c.addGlobalVariable("tauBath", start.bathRelaxationTime);
    c.addComputeSum("kinetic", "0.5*m*v*v");
    c.addComputeGlobal("scaleBy",
                       "select(kinetic, sqrt(min(max(1 + dt/tauBath*(bathTarget*freedom*kBoltz/(2*kinetic) - 1), 0.64), 1.5625)), 1)");
    c.addComputePerDof("v", "v*scaleBy");
  } else {
    c.addComputeSum("kinetic", "0.5*m*v*v");
    c.addComputeGlobal("scaleBy", "select(bathRescale*kinetic, sqrt(bathTarget*freedom*kBoltz/(2*kinetic)), 1)");
    c.addComputePerDof("v", "v*scaleBy");
    c.addComputeGlobal("bathRescale", "0");
  }
  // OpenMM draws a seed of its own for 0.
  c.setRandomNumberSeed(start.seed != 0 ? start.seed : 1);
  std::string error;
  auto context = model_.NewContext(c, &error);
  if (!context) return error;
  std::vector<OpenMM::Vec3> x(n), v(n), moving(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = OpenMM::Vec3(start.positions[i][0], start.positions[i][1], start.positions[i][2]) * kNmPerAngstrom;
    v[i] = OpenMM::Vec3(start.velocities[i][0], start.velocities[i][1], start.velocities[i][2]) * kNmPerAngstrom;
    const double m = start.moving[i] ? 1.0 : 0.0;
    moving[i] = OpenMM::Vec3(m, m, m);
  }
  try {
    context->setPositions(x);
    context->setVelocities(v);
    c.setPerDofVariableByName("moving", moving);
  } catch (const OpenMM::OpenMMException& e) {
    return std::string("the dynamics cannot start: ") + e.what();
  }
  state_ = std::make_unique<State>();
  state_->integrator = std::move(integrator);
  state_->context = std::move(context);
  return "";
}

std::string OpenMmDynamicsStepper::Advance(int64_t steps, double target, bool rescaleFirst) {
  if (!state_) return "the dynamics have not started";
  OpenMM::CustomIntegrator& c = *state_->integrator;
  try {
    c.setGlobalVariableByName("bathTarget", target);
    c.setGlobalVariableByName("bathRescale", rescaleFirst ? 1.0 : 0.0);
    while (steps > 0) {
      const int chunk = static_cast<int>(std::min<int64_t>(steps, 1 << 30));
      c.step(chunk);
      steps -= chunk;
    }
  } catch (const OpenMM::OpenMMException&) {
    // OpenMM refuses coordinates that are no longer numbers.
    return drivers::kDynamicsNotFinite;
  }
  if (c.getGlobalVariableByName("fastMoves") > 0) return drivers::kDynamicsTooFast;
  if (!std::isfinite(c.getGlobalVariableByName("kinetic"))) return drivers::kDynamicsNotFinite;
  return "";
}

void OpenMmDynamicsStepper::Read(std::vector<Vec3>* positions, std::vector<Vec3>* velocities) {
  if (!state_) return;
  const OpenMM::State s = state_->context->getState(OpenMM::State::Positions | OpenMM::State::Velocities);
  const auto& x = s.getPositions();
  const auto& v = s.getVelocities();
  positions->resize(x.size());
  velocities->resize(v.size());
  for (size_t i = 0; i < x.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      (*positions)[i][k] = x[i][k] / kNmPerAngstrom;
      (*velocities)[i][k] = v[i][k] / kNmPerAngstrom;
    }
  }
}

}  // namespace engine::mm
