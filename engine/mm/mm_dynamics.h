// Molecular and Langevin dynamics of molecular mechanics stepped by OpenMM:
// a custom integrator of the driver's own step (engine/drivers/dynamics.h)
// on a context of its own over the model's total energy, so that the atoms
// stay inside OpenMM between the steps a run reports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/drivers/dynamics.h"
#include "engine/mm/mm_model.h"

namespace engine::mm {

class OpenMmDynamicsStepper : public drivers::DynamicsStepper {
 public:
  explicit OpenMmDynamicsStepper(const MmModel& model);
  ~OpenMmDynamicsStepper() override;
  std::string Begin(const drivers::StepperStart& start) override;
  std::string Advance(int64_t steps, double target, bool rescaleFirst) override;
  void Read(std::vector<Vec3>* positions, std::vector<Vec3>* velocities) override;

 private:
  struct State;
  const MmModel& model_;
  std::unique_ptr<State> state_;
};

}  // namespace engine::mm
