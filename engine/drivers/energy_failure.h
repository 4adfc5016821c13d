// The reason the drivers give for an energy that is not a number: the
// model's own (an SCF that did not converge, an outside program that failed)
// when it can say, else theirs.
#pragma once

#include <string>

#include "engine/backend/backend.h"

namespace engine::drivers {

// The reason `model` gives for its last energy not being finite, else
// `otherwise`.
inline std::string WhyNotFinite(const EnergyModel& model, const std::string& otherwise) {
  std::string why = model.LastFailure();
  return why.empty() ? otherwise : why;
}

}  // namespace engine::drivers
