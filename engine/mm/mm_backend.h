// The molecular-mechanics back end of the computation server: the energy
// model of the job's force field (parameter file, atoms, force-field options,
// periodic box, restraints), with the shared optimisers, vibrations and
// dynamics of engine/drivers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/backend/backend.h"
#include "engine/drivers/dynamics.h"
#include "engine/mm/mm_model.h"

namespace engine::mm {

class MmEnergyModel : public EnergyModel, public drivers::TermsOnRequest {
 public:
  MmEnergyModel() = default;
  std::string Prepare(const Job& job) override;
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) override;
  std::unique_ptr<EnergyModel> Replicate(int threads) override;

  // Why the last evaluation failed (its energy is then infinite): a
  // non-finite or absurd energy, which the drivers then report as such.
  const std::string& lastError() const { return lastError_; }
  std::string LastFailure() const override { return lastError_; }

  // Whether an evaluation also computes the energy of each term (each term's
  // forces on their own, which costs about twice a plain evaluation). A
  // single point wants them; the loops of a run ask for them only at the
  // steps they report (FillTerms).
  void SetTermsWanted(bool wanted) { termsWanted_ = wanted; }
  void TermsAtNextEvaluation(bool wanted) override { termsWanted_ = wanted; }
  bool termsWanted() const { return termsWanted_; }
  // The terms at `positions` into `e` (its total and gradient stay).
  void FillTerms(const std::vector<Vec3>& positions, EnergyEvaluation* e);

  // The prepared model, null before Prepare succeeded.
  const MmModel* model() const { return model_.get(); }

 private:
  std::shared_ptr<MmModel> model_;  // the server's kept model when the last job's fits
  std::string lastError_;
  bool termsWanted_ = true;
};

// The parameter file of `bytes`, read once and shared while later jobs carry
// the same bytes; nothing (and why in `error`) when it cannot be read.
std::shared_ptr<const ParameterFile> ParameterFileOfBytes(std::span<const uint8_t> bytes, std::string* error);

// The job's atoms, options and restraints as the model takes them.
std::vector<MmAtom> AtomsOfJob(const Job& job);
MmOptions OptionsOfJob(const Job& job, int32_t kind);
std::vector<MmRestraint> RestraintsOfJob(const Job& job, std::string* error);

// The back end with every run of molecular mechanics.
BackEnd MakeMolecularMechanicsBackEnd(const protocol::catalogue::MethodRow& row);
// Registers it as the energy model "openmm" of the molecular-mechanics rows.
void RegisterMolecularMechanicsBackEnd();

}  // namespace engine::mm
