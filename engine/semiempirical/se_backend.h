// The semi-empirical back end of the computation server: extended Hueckel,
// CNDO/2, INDO and MINDO/3 in our own code, MNDO, AM1, PM3 and MNDO/d through MOPAC, each on the
// parameters the workbench sent; the shared drivers optimise, vibrate and
// run dynamics over its energies and gradients.
#pragma once

#include <memory>

#include "engine/backend/backend.h"
#include "engine/drivers/energy_failure.h"
#include "engine/drivers/replicable.h"
#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/se_parameters.h"
#include "engine/semiempirical/zdo.h"

namespace engine::se {

// What the energy model and the orbital role share: the last results.
struct SharedState {
  QuantumResult last;
};

class SemiEmpiricalEnergyModel : public EnergyModel,
                                 public drivers::ReplicableEnergyModel,
                                 public drivers::ExplainedEnergyModel {
 public:
  // `method` is the method of the server name (-1: the job must say).
  SemiEmpiricalEnergyModel(int32_t method, std::shared_ptr<SharedState> state);
  std::string Prepare(const Job& job) override;
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) override;
  std::unique_ptr<EnergyModel> Replicate(int threads) override;

  // Preparation without a job (tests, the benchmark).
  std::string Prepare(const MethodParameters& parameters, const QuantumSystem& system);
  const std::string& lastError() const { return lastError_; }
  std::string LastFailure() const override { return lastError_; }

 private:
  int32_t serverMethod_;
  std::shared_ptr<SharedState> state_;
  std::shared_ptr<const MethodParameters> parameters_;
  QuantumSystem system_;
  CiWindow ci_;
  std::string lastError_;
};

// The orbitals of the last energy, in the shared basis-function order.
class SemiEmpiricalOrbitals : public OrbitalRole {
 public:
  explicit SemiEmpiricalOrbitals(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}
  std::string Orbitals(const Job& job, OrbitalSet& orbitals) override;

 private:
  std::shared_ptr<SharedState> state_;
};

// The excited states of the last energy, when the job asked for a
// configuration interaction and the method computes one.
class SemiEmpiricalTransitions : public TransitionRole {
 public:
  explicit SemiEmpiricalTransitions(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}
  std::string Transitions(const Job& job, std::vector<std::array<uint8_t, 112>>& transitions) override;

 private:
  std::shared_ptr<SharedState> state_;
};

// The transition record of one excited state: energy in eV, nm and cm^-1,
// spin, transition dipole length (debye), oscillator strength, the dipole's
// components (debye), the rest 0.
std::array<uint8_t, 112> TransitionRecord(const ExcitedState& state);

// The method a job asks for: the job's own word when it carries one, else
// the server's.
int32_t MethodOfJob(const Job& job, int32_t serverMethod);

BackEnd MakeSemiEmpiricalBackEnd(int32_t serverMethod);
// Registers the back end under the semi-empirical server names.
void RegisterSemiEmpiricalBackEnd();

}  // namespace engine::se
