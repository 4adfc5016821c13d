// The ab initio and density-functional back end of the computation server.
// It computes on psi4 through one long-lived worker per run (the script
// abinitio-worker.py in the program folder's data/engine), fed with exactly
// the basis the workbench sent: its shells and primitives, the five- or six-d
// choice, the ghost atoms and each atom's scale. Hartree-Fock (restricted,
// restricted open-shell and unrestricted), MP2, the functionals of the
// options' word lists, configuration-interaction singles, gradients,
// Hessians (analytic for closed-shell Hartree-Fock, else by the shared
// finite differences), Mulliken charges and spin populations, the dipole,
// and the orbitals in the workbench's basis-function order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/abinitio/worker_process.h"
#include "engine/backend/backend.h"
#include "protocol/wire/basis_functions.h"
#include "protocol/wire/job_records.h"

namespace engine::abinitio {

// The basis upload of an ab initio job (its method parameters): the integral
// folder, then the four arrays of basis-set blocks.
struct BasisUpload {
  std::string integralFolder;
  protocol::wire::BasisSetBlocks blocks;
};
std::optional<BasisUpload> DecodeBasisUpload(std::span<const uint8_t> bytes, std::string* why);
std::vector<uint8_t> EncodeBasisUpload(const BasisUpload& upload);

// The per-atom basis data of a job: the workbench's quantum atom records, or,
// when the job carries none, each computed atom with the first basis set that
// has functions for its element.
std::vector<protocol::wire::QuantumAtomRecord> DefaultQuantumAtoms(const Job& job,
                                                                   const protocol::wire::BasisSetBlocks& blocks);

// One atom of the computation as the worker gets it.
struct ComputedAtom {
  int32_t jobIndex = 0;       // index into the job's atoms
  int32_t atomicNumber = 0;
  bool ghost = false;
};

// The system of a run: the atoms computed, in the job's order, and the
// layout of their basis functions in the workbench's order.
struct AbInitioSystem {
  std::vector<ComputedAtom> atoms;
  protocol::wire::BasisLayout layout;
  bool pureD = true;
};
std::optional<AbInitioSystem> BuildAbInitioSystem(const Job& job, const protocol::wire::BasisSetBlocks& blocks,
                                                  const std::vector<protocol::wire::QuantumAtomRecord>& quantumAtoms,
                                                  std::string* why);

// What psi4 is asked for, from the job's option records; an empty `error`
// when the options can be computed, else why not.
struct MethodChoice {
  bool unrestricted = false;
  std::optional<std::string> exchange;   // a word of the exchange list; none for Hartree-Fock
  std::string correlation = "none";
  // What psi4 computes: a whole functional by its name, or the exchange and
  // correlation parts by LibXC's names (no correlation part: empty).
  std::string wholeFunctional;
  std::string exchangePart;
  std::string correlationPart;
  bool mp2 = false;
  bool frozenCore = false;
  bool cis = false;
  int32_t charge = 0;
  int32_t multiplicity = 1;
  std::string error;
};
MethodChoice ChooseMethod(const Job& job);

// The worker's command line: the interpreter of the installed psi4 and the
// worker script; empty with `why` when psi4 or the script is missing.
std::vector<std::string> WorkerCommand(std::string* why);

// The orbitals of the last evaluation in the workbench's order.
struct Wavefunction {
  bool unrestricted = false;
  int32_t basisFunctions = 0;
  int32_t alphaElectrons = 0;
  int32_t betaElectrons = 0;
  std::vector<double> energiesA, energiesB;          // eV
  std::vector<double> coefficientsA, coefficientsB;  // orbital-major, b x b each
  std::vector<std::array<uint8_t, 112>> transitions;
  // The spin density at each job atom's nucleus (bohr^-3; 0 for the atoms
  // not computed): the Fermi-contact value of the electron spin resonance.
  std::vector<double> nuclearSpinDensity;
};

// The spin density at the given points (bohr) of a wave function over a layout.
std::vector<double> SpinDensityAt(const protocol::wire::BasisLayout& layout, const std::vector<Vec3>& centresBohr,
                                  const Wavefunction& w, const std::vector<Vec3>& pointsBohr);

// The state a run's roles share: the worker, the system and the last results.
class Session {
 public:
  std::string Prepare(const Job& job);
  // One evaluation: "energy", "gradient" or "hessian".
  std::optional<WorkerReply> Compute(const std::vector<Vec3>& positions, const std::string& want,
                                     RunReporter& reporter, std::string* why);
  EnergyEvaluation Evaluation(const WorkerReply& reply, size_t jobAtoms) const;
  // Whether an evaluation of the prepared job asks for the gradient: every
  // run but a single point whose options leave the gradient out.
  bool GradientWanted() const;
  // Converts and keeps the orbitals of a reply computed at `positions`.
  std::string KeepWavefunction(const WorkerReply& reply, const std::vector<Vec3>& positions);

  const AbInitioSystem& system() const { return system_; }
  const MethodChoice& method() const { return method_; }
  const Wavefunction* wavefunction() const { return wavefunction_ ? &*wavefunction_ : nullptr; }
  const Job* job() const { return job_.get(); }
  const std::string& lastError() const { return lastError_; }
  void SetLastError(const std::string& text) { lastError_ = text; }
  // How many worker processes were started so far (one per run).
  int32_t workerStarts() const { return workerStarts_; }

 private:
  std::string RequestText(const std::vector<Vec3>& positions, const std::string& want) const;

  std::unique_ptr<Job> job_;
  AbInitioSystem system_;
  MethodChoice method_;
  WorkerProcess worker_;
  std::optional<Wavefunction> wavefunction_;
  std::string lastError_;
  std::string workerEnd_;  // how the worker ended during the run, if it did
  int32_t threads_ = 1;
  int32_t workerStarts_ = 0;
};

class AbInitioEnergyModel : public EnergyModel {
 public:
  explicit AbInitioEnergyModel(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  std::string Prepare(const Job& job) override;
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) override;
  const std::string& lastError() const { return session_->lastError(); }
  std::string LastFailure() const override { return session_->lastError(); }

 private:
  std::shared_ptr<Session> session_;
};

// The back end with every run; `nodes` sets psi4's threads.
BackEnd MakeAbInitioBackEnd(int32_t nodes);
// Registers it as the energy model "psi4" of the ab initio and
// density-functional rows, taking the node count from the server's command
// line (its last word).
void RegisterAbInitioBackEnd(const std::vector<std::string>& commandLine);
// The threads of every ab initio back end made from now on.
void SetAbInitioThreads(int32_t nodes);

}  // namespace engine::abinitio
