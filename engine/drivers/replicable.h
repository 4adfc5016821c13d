// An energy model that can make copies of itself for other threads. The
// drivers that evaluate many independent geometries (the Hessian's columns)
// ask for one copy per thread; a model without copies is used on one thread.
#pragma once

#include <memory>

#include "engine/backend/backend.h"

namespace engine::drivers {

class ReplicableEnergyModel {
 public:
  virtual ~ReplicableEnergyModel() = default;
  // A prepared copy of the model over the same job, or null when it cannot
  // make one; `threads` is the number of threads the copy may use itself.
  virtual std::unique_ptr<EnergyModel> Replicate(int threads) = 0;
};

}  // namespace engine::drivers
