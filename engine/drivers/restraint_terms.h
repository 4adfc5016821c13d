// The restraints a job carries, as harmonic terms on top of any method's
// energy: a tether pulls one atom towards a point, a distance, angle or
// torsion restraint pulls its value towards a target. Each term is
// E = k d², with d = |r - point| for a tether, r - target for a distance
// (Å), θ - target for an angle and φ - target taken into (-π, π] for a
// torsion (radians); k in kcal/mol per Å² or per radian². Molecular
// mechanics computes the same terms inside its force field; the quantum
// methods get them from `RestrainedEnergyModel`, so every driver (the
// optimisers, transition-state searches, vibrations and dynamics) sees them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/backend/backend.h"

namespace engine::drivers {

struct RestraintTerm {
  int32_t kind = 1;                    // 0 tether, 1 distance, 2 angle, 3 torsion
  std::array<int32_t, 4> atoms{};      // 0-based job atom numbers; kind + 1 of them count
  double forceConstant = 0;
  Vec3 target{0, 0, 0};                // a tether's point; else the target in the first slot
};

// The job's restraints as terms; an empty list and the reason when one is of
// an unknown kind or names an atom outside the job.
std::vector<RestraintTerm> RestraintTermsOfJob(const Job& job, std::string* why);

// The restraints' energy at `positions` (kcal/mol); their gradient (dE/dx)
// is added into `gradient` when it is not null and holds every atom.
double AddRestraintTerms(const std::vector<RestraintTerm>& terms, const std::vector<Vec3>& positions,
                         std::vector<Vec3>* gradient);

// A method's energy model with the job's restraints added to its total
// energy and gradient. It wraps `inner` without owning it, or owns what it
// is given by the second constructor (its replicas).
class RestrainedEnergyModel : public EnergyModel {
 public:
  explicit RestrainedEnergyModel(EnergyModel* inner) : inner_(inner) {}
  explicit RestrainedEnergyModel(std::unique_ptr<EnergyModel> owned) : owned_(std::move(owned)), inner_(owned_.get()) {}

  std::string Prepare(const Job& job) override;
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) override;
  std::string LastFailure() const override { return inner_->LastFailure(); }
  std::unique_ptr<EnergyModel> Replicate(int threads) override;

 private:
  std::unique_ptr<EnergyModel> owned_;
  EnergyModel* inner_;
  std::vector<RestraintTerm> terms_;
};

}  // namespace engine::drivers
