// The computation server's back ends, one interface per role. A method family
// (molecular mechanics, semi-empirical, ab initio, density functional, the
// reference well of the tests) makes the back end of a catalogue row: its
// energy model and the drivers of the runs it offers. The drivers of
// optimisation, transition states, vibrations and dynamics are written once
// over `EnergyModel` (engine/drivers/), so a method that offers only
// energies and gradients gets those runs by naming them; a method with its
// own optimiser or Hessian gives its own role. The run loop
// (engine/server/run_loop.h) asks the back end for each role a run needs and
// refuses the run by name when the role is missing.
//
// Units: positions in Å, energies in kcal/mol, gradients dE/dx in
// kcal/(mol Å) (the server negates them on the wire), masses in amu, times in
// ps, frequencies in cm^-1, orbital energies in eV.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"

namespace engine {

using Vec3 = std::array<double, 3>;

// One atom of the job as the workbench sent it (its atom record).
struct JobAtom {
  int32_t number = 0;        // 0-based, in the order of the job
  int32_t atomicNumber = 0;
  int32_t typeIndex = 0;     // force-field type, 0 untyped
  int32_t flags = 0;
  bool fixed = false;
  bool quantum = true;       // belongs to the quantum region
  std::vector<int32_t> neighbours;    // atom numbers
  std::vector<int32_t> bondOrders;    // beside `neighbours` under molecular mechanics, else 0
  double charge = 0;
  Vec3 position{0, 0, 0};
  double mass = 0;
};

// One restraint as sent: its kind (0 tether, 1 distance, 2 angle, 3 torsion)
// and its 56 bytes, kept whole for the methods that apply restraints.
struct JobRestraint {
  int32_t kind = 0;
  std::array<uint8_t, 56> bytes{};
};

// The method's parameter upload as the jobs of one session hold it: a
// force field's parameter file runs to megabytes and is the same for every
// job of a server's session, so the jobs share one copy of it instead of
// each copying (and freeing) the whole of it.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::vector<uint8_t> bytes)  // NOLINT: taken as the bytes themselves
      : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
  bool empty() const { return size() == 0; }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  void clear() { bytes_.reset(); }
  operator std::span<const uint8_t>() const { return {data(), size()}; }  // NOLINT
  // Two holders of the same upload (not only of equal bytes).
  bool SameUploadAs(const SharedBytes& other) const { return bytes_ && bytes_ == other.bytes_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// Everything a run needs, as assembled from the job messages.
struct Job {
  int32_t batchWord = 0;           // compute mode << 24 | batch index
  std::string batchFolder;         // where a batch run writes its report; empty when interactive
  int32_t calculationMethod = 0;   // 0 mechanics, 1 semi-empirical, 2 ab initio, 3 density functional
  protocol::wire::MechanicsRunRecord run;
  std::optional<protocol::wire::ForceFieldOptionRecord> forceField;
  std::optional<protocol::wire::QuantumOptionRecord> quantum;
  std::optional<protocol::wire::AbInitioOptionRecord> abInitio;
  std::vector<JobAtom> atoms;
  std::vector<JobRestraint> restraints;
  std::vector<Vec3> velocities;    // dynamics restarts only
  std::vector<Vec3> reactant;      // synchronous transit only
  std::vector<Vec3> product;
  std::vector<int32_t> computedAtoms;   // 1-based atom numbers of the quantum partition
  SharedBytes methodParameters;  // the method's parameter upload, as received
  // The semi-empirical method the parameters were sent for; -1 when none were.
  int32_t semiEmpiricalMethod = -1;
  // Ab initio and density functional: each atom's basis data, in job order
  // (empty when the workbench sent none).
  std::vector<protocol::wire::QuantumAtomRecord> quantumAtoms;

  std::vector<Vec3> Positions() const;
  protocol::wire::CalculationType Type() const { return protocol::wire::CalculationType(run.calculationType & 0xFF); }
};

// What a run tells the workbench on the way, and whether it should stop.
class RunReporter {
 public:
  virtual ~RunReporter() = default;
  virtual void Log(const std::string& text) { (void)text; }
  virtual void Status(const std::string& text) { (void)text; }
  virtual void Warning(int32_t number, const std::string& text) {
    (void)number;
    (void)text;
  }
  // True when the workbench asked the server to quit: the run ends at once.
  virtual bool StopRequested() { return false; }
};

// The energy of one geometry and what the method computes beside it.
struct EnergyEvaluation {
  double totalEnergy = 0;
  // The six terms of molecular mechanics: stretch, bend, torsion, non-bonded,
  // hydrogen bond, electrostatic.
  std::array<double, 6> terms{};
  std::vector<Vec3> gradient;             // dE/dx per atom
  std::vector<double> charges;            // empty when the method has none
  std::vector<double> spinPopulations;    // empty when none
  std::vector<double> spinCouplings;      // empty when none
  Vec3 dipole{0, 0, 0};                   // debye
  // Quantum energies, 0 for other methods.
  double bindingEnergy = 0;
  double scfEnergy = 0;
  double electronicEnergy = 0;
  double nuclearEnergy = 0;
  double heatOfFormation = 0;
  double mp2Energy = 0;
  // The RMS of the gradient when the method gives only its size, not the
  // atoms' gradients (the points of an outside program's optimisation);
  // negative when `gradient` says it.
  double gradientRms = -1;
};

// Energy and gradient: the role every back end offers.
class EnergyModel {
 public:
  virtual ~EnergyModel() = default;
  // Takes the job (method parameters, options, atoms) once per run; answers
  // an empty text when ready, else the reason the job cannot run.
  virtual std::string Prepare(const Job& job) = 0;
  virtual EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) = 0;
  // Why the last evaluation failed (its energy is then not finite): an SCF
  // that did not converge, an outside program that failed. Empty when it did
  // not fail or the model cannot say; the drivers then name the energy.
  virtual std::string LastFailure() const { return {}; }
  // A prepared copy of the model over the same job for another thread, which
  // may use `threads` threads itself; null when the model makes no copies
  // (the drivers that evaluate many geometries then use it on one thread).
  virtual std::unique_ptr<EnergyModel> Replicate(int threads) {
    (void)threads;
    return nullptr;
  }
};

// One reported step of a loop run (optimisation, transition state, dynamics).
struct RunStep {
  std::vector<Vec3> positions;
  std::vector<Vec3> velocities;  // dynamics only
  EnergyEvaluation energy;
  int32_t cycle = 0;
  int32_t evaluations = 0;
  bool converged = false;
  bool finished = false;
  double simulationTime = 0;
  double temperature = 0;
  double potentialEnergy = 0;
  double kineticEnergy = 0;
  double monteCarloAcceptance = 0;
};
using StepSink = std::function<void(const RunStep&)>;

// Geometry optimisation and transition-state searches.
class OptimizationRole {
 public:
  virtual ~OptimizationRole() = default;
  // Calls `sink` every `run.dataFrequency` cycles and once more with
  // `finished` set; answers an empty text or the reason it failed.
  virtual std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) = 0;
};

// Transition-state searches: eigenvector following (run kind 5) climbs one
// mode, the lowest or the one that overlaps most with `guide` (one vector
// per atom, empty for none); synchronous transit (6) starts from the
// highest point between the job's reactant and product.
class TransitionStateRole {
 public:
  virtual ~TransitionStateRole() = default;
  virtual std::string Follow(EnergyModel& model, const Job& job, const std::vector<Vec3>& guide, RunReporter& reporter,
                             const StepSink& sink) = 0;
  virtual std::string Transit(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) = 0;
};

// One normal mode: frequency and intensity, and the displacement of each atom.
struct NormalMode {
  double frequency = 0;   // cm^-1; an imaginary frequency is negative
  double intensity = 0;   // km/mol
  std::vector<Vec3> displacements;
};

// Vibrational analysis.
class VibrationRole {
 public:
  virtual ~VibrationRole() = default;
  virtual std::string Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                                 std::vector<NormalMode>& modes) = 0;
};

// Molecular dynamics, Langevin dynamics and Monte Carlo (run kinds 2, 7, 8).
class DynamicsRole {
 public:
  virtual ~DynamicsRole() = default;
  virtual std::string Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) = 0;
};

// The molecular orbitals after a quantum energy.
struct OrbitalSet {
  std::vector<double> energies;
  std::vector<double> occupancies;     // beta occupancies negated
  std::vector<int32_t> integers;       // the first per-orbital integer array
  std::vector<double> reals;           // the per-orbital real array
  std::vector<int32_t> symmetryNumbers;
  std::vector<std::array<char, 4>> symmetryLabels;
  std::array<char, 4> molecularSymmetry{' ', ' ', '?', 0};
  int32_t basisFunctions = 0;
  std::vector<double> coefficients;    // basis x basis per spin, orbital-major
};

class OrbitalRole {
 public:
  virtual ~OrbitalRole() = default;
  virtual std::string Orbitals(const Job& job, OrbitalSet& orbitals) = 0;
};

// Electronic transitions of a configuration-interaction run, each its
// 112-byte record.
class TransitionRole {
 public:
  virtual ~TransitionRole() = default;
  virtual std::string Transitions(const Job& job, std::vector<std::array<uint8_t, 112>>& transitions) = 0;
};

// A back end: the catalogue row it computes and its roles, each null when
// the method does not offer it (a run that needs a missing role is refused
// by the role's name).
struct BackEnd {
  const protocol::catalogue::MethodRow* method = nullptr;
  std::unique_ptr<EnergyModel> energy;
  std::unique_ptr<OptimizationRole> optimization;
  std::unique_ptr<TransitionStateRole> transitionStates;
  std::unique_ptr<VibrationRole> vibrations;
  std::unique_ptr<DynamicsRole> dynamics;
  std::unique_ptr<OrbitalRole> orbitals;
  std::unique_ptr<TransitionRole> transitions;
};

// The factories of the energy models, by the `model` of the catalogue rows
// they compute. A method family registers its factories once (before the
// server reads its first job, see RegisterEnergyModels); an empty factory
// takes the name's away again.
using BackEndFactory = std::function<BackEnd(const protocol::catalogue::MethodRow& row)>;
void RegisterEnergyModel(const std::string& model, BackEndFactory factory);
// The back end of a row, made by the factory of `model` (the row's own when
// empty); nothing when no factory makes that model.
std::optional<BackEnd> MakeBackEnd(const protocol::catalogue::MethodRow& row, const std::string& model = "");
std::vector<std::string> RegisteredEnergyModels();

}  // namespace engine
