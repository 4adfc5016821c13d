// The reason the drivers give for an energy that is not a number: the
// model's own (an SCF that did not converge, an outside program that failed)
// when it can say, else theirs.
#pragma once

#include <cmath>
#include <string>

#include "engine/backend/backend.h"

namespace engine::drivers {

// True when the energy and every component of the gradient are numbers.
inline bool IsFiniteEvaluation(const EnergyEvaluation& e) {
  if (!std::isfinite(e.totalEnergy)) return false;
  for (const Vec3& g : e.gradient)
    if (!std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2])) return false;
  return true;
}

// The reason `model` gives for its last energy not being finite, else
// `otherwise`.
inline std::string WhyNotFinite(const EnergyModel& model, const std::string& otherwise) {
  std::string why = model.LastFailure();
  return why.empty() ? otherwise : why;
}

}  // namespace engine::drivers
