// An energy model that can say why its last energy is not a number (an SCF
// that did not converge, an outside program that failed). The drivers report
// that reason instead of guessing that atoms overlap.
#pragma once

#include <string>

#include "engine/backend/backend.h"

namespace engine::drivers {

class ExplainedEnergyModel {
 public:
  virtual ~ExplainedEnergyModel() = default;
  // Why the last evaluation failed; empty when it did not fail or the model
  // does not know.
  virtual std::string LastFailure() const = 0;
};

// The reason `model` gives for its last energy not being finite, else
// `otherwise`.
inline std::string WhyNotFinite(const EnergyModel& model, const std::string& otherwise) {
  if (const auto* explained = dynamic_cast<const ExplainedEnergyModel*>(&model)) {
    std::string why = explained->LastFailure();
    if (!why.empty()) return why;
  }
  return otherwise;
}

}  // namespace engine::drivers
