// The semi-empirical back end of the computation server: extended Hueckel,
// CNDO/2, INDO, Zandor and MINDO/3 in our own code, MNDO, AM1, PM3 and
// MNDO/d through MOPAC, each on the parameters the workbench sent; the
// shared drivers optimise, search transition states, vibrate and run
// dynamics over its energies and gradients.
//
// Each catalogue row names the model that computes it (`model`); a model
// here is a `MethodModel`: it reads its method's parameter block, knows
// which elements it has values for, and computes an energy with what goes
// with it. A new semi-empirical method is its catalogue row and its model,
// listed in the table of se_backend.cpp (docs/computations.md).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "engine/backend/backend.h"
#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/se_parameters.h"
#include "engine/semiempirical/zdo.h"

namespace engine::se {

// What the energy model and the orbital role share: the last results.
struct SharedState {
  QuantumResult last;
};

// How one semi-empirical method (or a family of them) computes.
class MethodModel {
 public:
  virtual ~MethodModel() = default;
  // The parameters of `method` from the block the workbench sent.
  virtual std::optional<MethodParameters> Read(int32_t method, std::span<const uint8_t> block,
                                               std::string* why) const = 0;
  // The block of parameters as the workbench would send it (tests and the
  // benchmark).
  virtual std::vector<uint8_t> Write(const MethodParameters& parameters) const = 0;
  // Whether the parameters hold values for the element.
  virtual bool HasElement(const MethodParameters& parameters, int32_t atomicNumber) const = 0;
  // Why an atom of element `atomicNumber` (`atom` from 1) cannot be
  // computed: the method has no values for it.
  virtual std::string MissingElement(const MethodParameters& parameters, int32_t atomicNumber, size_t atom) const;
  // Checks of the whole system beyond the elements; empty when they pass.
  virtual std::string CheckSystem(const MethodParameters& parameters, const QuantumSystem& system) const {
    (void)parameters;
    (void)system;
    return {};
  }
  // Whether the model takes a uniform electric field.
  virtual bool TakesField() const { return false; }
  // The energy at `positions`, with the excited states of `ci` when the
  // model computes configuration interaction; `stop` is asked by models
  // that wait for an outside program.
  virtual QuantumResult Compute(const MethodParameters& parameters, const QuantumSystem& system,
                                const std::vector<Vec3>& positions, const CiWindow& ci,
                                const std::function<bool()>& stop) const = 0;
};

// The model that computes a row; nullptr when this server computes the row
// not yet.
const MethodModel* ModelOf(const protocol::catalogue::MethodRow& row);
// The model of semi-empirical method `method`; nullptr as above.
const MethodModel* ModelOfMethod(int32_t method);

// The block of `method` read by its model. Nullopt, with the reason, when
// the server does not compute the method or the block is not its size.
std::optional<MethodParameters> DecodeParameters(int32_t method, std::span<const uint8_t> block, std::string* why);
// The block of per-element records as the workbench would send it (tests
// and the benchmark); empty for a method no model computes.
std::vector<uint8_t> EncodeParameters(const MethodParameters& parameters);
// True for CNDO, INDO and Zandor (computed by engine/semiempirical/zdo.h),
// and for the methods computed through MOPAC.
bool IsZdo(int32_t method);
bool IsNddo(int32_t method);

class SemiEmpiricalEnergyModel : public EnergyModel {
 public:
  // `method` is the method of the server name (-1: the job must say).
  SemiEmpiricalEnergyModel(int32_t method, std::shared_ptr<SharedState> state);
  std::string Prepare(const Job& job) override;
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) override;
  std::unique_ptr<EnergyModel> Replicate(int threads) override;

  // A geometry optimisation by MOPAC's own optimiser, for the methods
  // computed through MOPAC when the run's optimiser has a counterpart there
  // (the conjugate-gradient and conjugate-direction minimisers: its
  // quasi-Newton minimiser; eigenvector following: its own); nullopt when
  // the run is not such, else the run's outcome as the optimisation role
  // answers it.
  std::optional<std::string> OptimizeWithMopac(const Job& job, RunReporter& reporter, const StepSink& sink);

  // Preparation without a job (tests, the benchmark).
  std::string Prepare(const MethodParameters& parameters, const QuantumSystem& system);
  const std::string& lastError() const { return lastError_; }
  std::string LastFailure() const override { return lastError_; }

 private:
  int32_t serverMethod_;
  std::shared_ptr<SharedState> state_;
  std::shared_ptr<const MethodParameters> parameters_;
  const MethodModel* model_ = nullptr;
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

// The back end of semi-empirical method `serverMethod` (-1: each job says).
BackEnd MakeSemiEmpiricalBackEnd(int32_t serverMethod);
// Registers the back end as the energy model of every model of the table.
void RegisterSemiEmpiricalBackEnd();

}  // namespace engine::se
