#include "engine/server/run_loop.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/drivers/optimizers.h"
#include "engine/drivers/restraint_terms.h"
#include "engine/drivers/vibrations.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/little_endian.h"

namespace engine {

using namespace protocol::wire;
using protocol::catalogue::StreamBlock;

protocol::wire::ComputationResults ResultsOf(const Job& job, const RunStep& step) {
  ComputationResults r;
  const EnergyEvaluation& e = step.energy;
  r.totalEnergy = e.totalEnergy;
  r.stretchEnergy = e.terms[0];
  r.bendEnergy = e.terms[1];
  r.torsionEnergy = e.terms[2];
  r.nonbondEnergy = e.terms[3];
  r.hydrogenBondEnergy = e.terms[4];
  r.electrostaticEnergy = e.terms[5];
  r.monteCarloAcceptance = step.monteCarloAcceptance;
  r.bindingEnergy = e.bindingEnergy;
  r.scfEnergyA = e.scfEnergy;
  r.electronicEnergy = e.electronicEnergy;
  r.nuclearEnergy = e.nuclearEnergy;
  r.heatOfFormation = e.heatOfFormation;
  r.mp2Energy = e.mp2Energy;
  r.randomSeed = job.run.randomSeed;
  r.dipoleVector = e.dipole;
  r.dipoleMoment = std::sqrt(e.dipole[0] * e.dipole[0] + e.dipole[1] * e.dipole[1] + e.dipole[2] * e.dipole[2]);
  r.rmsGradient = e.gradient.empty() && e.gradientRms >= 0 ? e.gradientRms : drivers::RmsGradient(e.gradient);
  // The RMS of each Cartesian component over the atoms.
  if (!e.gradient.empty()) {
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (const Vec3& g : e.gradient) sum += g[k] * g[k];
      r.gradientComponents[k] = std::sqrt(sum / static_cast<double>(e.gradient.size()));
    }
  }
  r.temperature = step.temperature;
  r.potentialEnergy = step.potentialEnergy;
  r.kineticEnergy = step.kineticEnergy;
  r.simulationTime = step.simulationTime;
  r.countA = step.cycle;
  r.countB = step.evaluations;
  r.converged = step.converged ? 1 : 0;
  r.runFinished = step.finished ? 1 : 0;
  return r;
}

std::vector<uint8_t> EncodeOrbitalBlock(const OrbitalSet& o) {
  std::vector<uint8_t> out;
  protocol::wire::ByteWriter w(out);
  const size_t n = o.energies.size();
  for (size_t k = 0; k < n; ++k) w.f64(o.energies[k]);
  for (size_t k = 0; k < n; ++k) w.f64(k < o.occupancies.size() ? o.occupancies[k] : 0.0);
  for (size_t k = 0; k < n; ++k) w.i32(k < o.integers.size() ? o.integers[k] : 0);
  for (size_t k = 0; k < n; ++k) w.f64(k < o.reals.size() ? o.reals[k] : 0.0);
  for (size_t k = 0; k < n; ++k) w.i32(k < o.symmetryNumbers.size() ? o.symmetryNumbers[k] : 0);
  for (size_t k = 0; k < n; ++k) {
    std::array<char, 4> label = k < o.symmetryLabels.size() ? o.symmetryLabels[k] : std::array<char, 4>{};
    for (char c : label) w.u8(static_cast<uint8_t>(c));
  }
  for (char c : o.molecularSymmetry) w.u8(static_cast<uint8_t>(c));
  return out;
}

namespace {

bool IsDynamics(CalculationType type) {
  return type == CalculationType::MolecularDynamics || type == CalculationType::LangevinDynamics ||
         type == CalculationType::MonteCarlo;
}

// Per-atom values as the workbench takes them: one per atom of the job,
// zeros where the method gave none.
std::vector<double> PerAtom(const std::vector<double>& values, size_t atoms) {
  std::vector<double> out(values);
  out.resize(atoms, 0.0);
  return out;
}

// The gradient as the workbench takes it: it negates every word it
// receives, and multiplies those of the methods whose gradients travel per
// bohr back to per Å.
std::vector<Vec3> WireGradient(const std::vector<Vec3>& gradient, size_t atoms,
                               const protocol::catalogue::MethodRow& row) {
  const double scale = row.offers.gradientPerBohr ? 1.0 / protocol::catalogue::kBohrPerAngstrom : 1.0;
  std::vector<Vec3> out(atoms, Vec3{0, 0, 0});
  for (size_t i = 0; i < gradient.size() && i < atoms; ++i)
    for (int k = 0; k < 3; ++k) out[i][k] = -scale * gradient[i][k];
  return out;
}

// The row of the catalogue a job runs under: the semi-empirical method the
// job names, else the back end's own row, else the method's.
const protocol::catalogue::MethodRow* RowOf(const BackEnd& backEnd, const Job& job) {
  if (job.calculationMethod == protocol::catalogue::kSemiEmpirical && job.semiEmpiricalMethod >= 0)
    return protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, job.semiEmpiricalMethod);
  if (backEnd.method != nullptr && backEnd.method->calculationMethod == job.calculationMethod) return backEnd.method;
  // Molecular mechanics without a back end's row: the row of every force
  // field but Orvel+ (both offer the same).
  return protocol::catalogue::FindMethod(job.calculationMethod, backEnd.method ? backEnd.method->variant : -1, 1);
}

// One run: the job, its back end, its stream, and what the blocks sent so
// far have taken (the orbitals whose coefficients go last).
class Run {
 public:
  Run(BackEnd& backEnd, const Job& job, const protocol::catalogue::MethodRow& row, RunReporter& reporter,
      const BlockSender& send)
      : backEnd_(backEnd),
        job_(job),
        row_(row),
        quantum_(job.quantum ? &*job.quantum : nullptr),
        stream_(protocol::catalogue::StreamOf(job.calculationMethod, job.Type(), quantum_)),
        reporter_(reporter),
        send_(send),
        atoms_(job.atoms.size()) {}

  // Why the back end cannot run this job: a role the run needs is missing.
  std::string MissingRole() const;
  std::string Go();

 private:
  bool Quantum() const { return row_.calculationMethod != protocol::catalogue::kMechanics; }
  bool Send(int32_t type, const std::vector<uint8_t>& payload) {
    linkUp_ = linkUp_ && send_(type, payload);
    return linkUp_;
  }
  void SendPieces(const std::vector<uint8_t>& bytes);
  void SendVectors(const std::vector<Vec3>& values);
  std::string SendBlocks(std::span<const StreamBlock> blocks, const RunStep& step);
  std::string SendBlock(protocol::catalogue::Block block, const RunStep& step);
  // The energy at the job's geometry as the one finished step.
  std::string Reference(RunStep& step);
  std::string Modes(std::vector<NormalMode>& modes);
  // The loop runs: the role drives, each reported step goes out.
  std::string Drive();
  std::string Failure() const {
    std::string why = backEnd_.energy->LastFailure();
    return why.empty() ? "an energy could not be computed" : why;
  }

  BackEnd& backEnd_;
  const Job& job_;
  const protocol::catalogue::MethodRow& row_;
  const QuantumOptionRecord* quantum_;
  const protocol::catalogue::RunStream& stream_;
  RunReporter& reporter_;
  const BlockSender& send_;
  const size_t atoms_;
  bool linkUp_ = true;
  OrbitalSet kept_;
};

std::string Run::MissingRole() const {
  auto needs = [&](protocol::catalogue::Block block) {
    for (std::span<const StreamBlock> list : {stream_.step, stream_.tail})
      for (const StreamBlock& b : list)
        if (b.block == block && protocol::catalogue::Sends(b, row_, quantum_)) return true;
    return false;
  };
  auto missing = [&](const char* role) {
    return std::string("the ") + row_.name + " back end has no " + role + " for " +
           protocol::catalogue::RunName(job_.Type());
  };
  switch (job_.Type()) {
    case CalculationType::Optimization:
      if (!backEnd_.optimization) return missing("optimiser");
      break;
    case CalculationType::TransitionStateEigenvector:
    case CalculationType::TransitionStateSynchronous:
      if (stream_.loop && !backEnd_.transitionStates) return missing("transition-state search");
      break;
    case CalculationType::MolecularDynamics:
    case CalculationType::LangevinDynamics:
    case CalculationType::MonteCarlo:
      if (!backEnd_.dynamics) return missing("dynamics");
      break;
    default:
      break;
  }
  if (needs(protocol::catalogue::Block::Modes) && !backEnd_.vibrations) return missing("vibrational analysis");
  if (needs(protocol::catalogue::Block::Orbitals) && !backEnd_.orbitals) return missing("orbitals");
  if (needs(protocol::catalogue::Block::Transitions) && !backEnd_.transitions) return missing("electronic transitions");
  return "";
}

void Run::SendPieces(const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += kPieceSize) {
    size_t n = std::min<size_t>(kPieceSize, bytes.size() - at);
    if (!Send(kTypeData, std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n)))) return;
  }
}

void Run::SendVectors(const std::vector<Vec3>& values) {
  for (size_t at = 0; at < values.size(); at += kVectorsPerBlock) {
    size_t n = std::min<size_t>(kVectorsPerBlock, values.size() - at);
    if (!Send(kTypeData, EncodeVectors(std::span(values).subspan(at, n)))) return;
  }
}

std::string Run::Modes(std::vector<NormalMode>& modes) {
  // A chosen mode is climbed from the same analysis at the same geometry.
  return backEnd_.vibrations->Vibrations(*backEnd_.energy, job_, reporter_, modes);
}

std::string Run::SendBlock(protocol::catalogue::Block block, const RunStep& step) {
  const EnergyEvaluation& e = step.energy;
  switch (block) {
    case protocol::catalogue::Block::Results:
      // The workbench shows the results of quantum runs on the status line
      // as the server words them (dynamics it reports itself).
      if (Quantum() && !IsDynamics(job_.Type())) reporter_.Status(QuantumStatusText(row_, job_, step));
      Send(kTypeData, Encode(ResultsOf(job_, step)));
      return "";
    case protocol::catalogue::Block::Coordinates: SendVectors(step.positions); return "";
    case protocol::catalogue::Block::Velocities: SendVectors(step.velocities); return "";
    case protocol::catalogue::Block::Gradients: SendVectors(WireGradient(e.gradient, atoms_, row_)); return "";
    case protocol::catalogue::Block::Charges: Send(kTypeCharges, EncodeDoubles(PerAtom(e.charges, atoms_))); return "";
    case protocol::catalogue::Block::Spins:
      Send(kTypeCharges, EncodeDoubles(PerAtom(e.spinPopulations, atoms_)));
      Send(kTypeCharges, EncodeDoubles(PerAtom(e.spinCouplings, atoms_)));
      return "";
    case protocol::catalogue::Block::Orbitals: {
      // The orbitals are taken where the geometry of the results is the
      // model's last; their coefficients go at the end of the run.
      kept_ = OrbitalSet{};
      std::string why = backEnd_.orbitals->Orbitals(job_, kept_);
      if (!why.empty()) return why;
      Send(kTypeData, EncodeInt(static_cast<int32_t>(kept_.energies.size())));
      SendPieces(EncodeOrbitalBlock(kept_));
      return "";
    }
    case protocol::catalogue::Block::Transitions: {
      std::vector<std::array<uint8_t, 112>> rows;
      std::string why = backEnd_.transitions->Transitions(job_, rows);
      if (!why.empty()) return why;
      Send(kTypeData, EncodeInt(static_cast<int32_t>(rows.size())));
      std::vector<uint8_t> bytes;
      for (const auto& r : rows) bytes.insert(bytes.end(), r.begin(), r.end());
      SendPieces(bytes);
      return "";
    }
    case protocol::catalogue::Block::Modes: {
      std::vector<NormalMode> modes;
      std::string why = Modes(modes);
      if (!why.empty()) return why;
      std::vector<drivers::AnalysedMode> analysed;
      analysed.reserve(modes.size());
      for (const NormalMode& m : modes) {
        drivers::AnalysedMode a;
        static_cast<NormalMode&>(a) = m;
        a.displacements.resize(atoms_, Vec3{0, 0, 0});
        analysed.push_back(std::move(a));
      }
      // Every atom of the job analysed, the displacements in one piece.
      for (const std::vector<uint8_t>& message :
           drivers::EncodeModeMessages(analysed, std::vector<bool>(atoms_, true), 1))
        Send(kTypeData, message);
      return "";
    }
    case protocol::catalogue::Block::Coefficients: SendPieces(EncodeDoubles(kept_.coefficients)); return "";
  }
  return "";
}

std::string Run::SendBlocks(std::span<const StreamBlock> blocks, const RunStep& step) {
  for (const StreamBlock& b : blocks) {
    if (!protocol::catalogue::Sends(b, row_, quantum_)) continue;
    std::string why = SendBlock(b.block, step);
    if (!why.empty()) return why;
  }
  return "";
}

std::string Run::Reference(RunStep& s) {
  s.energy = backEnd_.energy->Evaluate(job_.Positions(), reporter_);
  // A quantum energy that is not a number ends the run with the model's
  // reason; molecular mechanics sends it, and the workbench refuses it by
  // its own rule of sound energies.
  if (Quantum() && !std::isfinite(s.energy.totalEnergy)) return Failure();
  s.positions = job_.Positions();
  s.finished = true;
  // A quantum energy comes from a converged SCF.
  s.converged = Quantum();
  s.evaluations = 1;
  return "";
}

std::string Run::Drive() {
  bool failedEnergy = false;
  std::string late;
  const StepSink sink = [&](const RunStep& s) {
    if (failedEnergy || !late.empty()) return;
    if (Quantum() && !std::isfinite(s.energy.totalEnergy)) {
      failedEnergy = true;
      return;
    }
    late = SendBlocks(stream_.step, s);
    if (late.empty() && s.finished) late = SendBlocks(stream_.tail, s);
  };
  EnergyModel& model = *backEnd_.energy;
  std::string why;
  switch (job_.Type()) {
    case CalculationType::Optimization: why = backEnd_.optimization->Optimize(model, job_, reporter_, sink); break;
    case CalculationType::TransitionStateEigenvector: {
      std::vector<Vec3> guide;
      if (quantum_ != nullptr && quantum_->tsMode > 0) {
        // The mode the user chose from the first look's list: the same
        // analysis at the same geometry gives the same list.
        if (!backEnd_.vibrations) return "the " + std::string(row_.name) + " back end has no vibrational analysis";
        std::vector<NormalMode> modes;
        if (!(why = Modes(modes)).empty()) return why;
        if (quantum_->tsMode > static_cast<int32_t>(modes.size()))
          return "the search was asked to climb mode " + std::to_string(quantum_->tsMode) + " of " +
                 std::to_string(modes.size());
        guide = modes[static_cast<size_t>(quantum_->tsMode - 1)].displacements;
      }
      why = backEnd_.transitionStates->Follow(model, job_, guide, reporter_, sink);
      break;
    }
    case CalculationType::TransitionStateSynchronous:
      why = backEnd_.transitionStates->Transit(model, job_, reporter_, sink);
      break;
    default: why = backEnd_.dynamics->Simulate(model, job_, reporter_, sink); break;
  }
  if (failedEnergy && why.empty()) why = Failure();
  if (why.empty()) why = late;
  return why;
}

std::string Run::Go() {
  std::string why;
  if (stream_.loop) {
    why = Drive();
  } else {
    // Single points, vibrations and the first look of eigenvector
    // following: the energy at the geometry (when the stream begins with
    // results), then the blocks once.
    RunStep s;
    const bool energy = !stream_.step.empty() && stream_.step.front().block == protocol::catalogue::Block::Results;
    if (energy) why = Reference(s);
    if (why.empty()) why = SendBlocks(stream_.step, s);
    if (why.empty()) why = SendBlocks(stream_.tail, s);
  }
  if (!linkUp_) return "the link to the workbench was lost";
  return why;
}

}  // namespace

std::string QuantumStatusText(const protocol::catalogue::MethodRow& row, const Job& job, const RunStep& step) {
  std::string text = row.name;
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  text += std::string(" ") + protocol::catalogue::RunName(job.Type()) + ": ";
  char number[120];
  const EnergyEvaluation& e = step.energy;
  if (row.offers.heatOfFormation)
    std::snprintf(number, sizeof number, "heat of formation %.4f kcal/mol", e.heatOfFormation);
  else
    std::snprintf(number, sizeof number, "energy %.4f kcal/mol", e.totalEnergy);
  text += number;
  // A single point that computed no gradient shows none.
  if (row.offers.gradient && (!e.gradient.empty() || e.gradientRms >= 0)) {
    const double rms = e.gradient.empty() ? e.gradientRms : drivers::RmsGradient(e.gradient);
    std::snprintf(number, sizeof number, ", gradient %.4f", rms);
    text += number;
  }
  if (step.cycle > 0) {
    std::snprintf(number, sizeof number, ", cycle %d", step.cycle);
    text += number;
    if (step.finished) text += step.converged ? ", converged" : ", not converged";
  }
  return text;
}

std::string RunJob(BackEnd& backEnd, const Job& job, RunReporter& reporter, const BlockSender& send) {
  if (!backEnd.energy) return "this back end computes no energies";
  const protocol::catalogue::MethodRow* row = RowOf(backEnd, job);
  if (row == nullptr) return "calculation method " + std::to_string(job.calculationMethod) + " is unknown";
  if (std::string why = protocol::catalogue::WhyNotOffered(*row, job.Type()); !why.empty()) return why;
  if (row->calculationMethod != protocol::catalogue::kMechanics && !job.quantum)
    return "the job carries no quantum options";
  Run run(backEnd, job, *row, reporter, send);
  if (std::string why = run.MissingRole(); !why.empty()) return why;
  // Molecular mechanics computes the job's restraints in its force field;
  // every other method gets them on top of its energy, for this run only.
  struct Restrained {
    BackEnd& backEnd;
    std::unique_ptr<EnergyModel> method;
    ~Restrained() {
      if (method) backEnd.energy = std::move(method);
    }
  } restrained{backEnd, nullptr};
  if (!job.restraints.empty() && row->calculationMethod != protocol::catalogue::kMechanics) {
    restrained.method = std::move(backEnd.energy);
    backEnd.energy = std::make_unique<drivers::RestrainedEnergyModel>(restrained.method.get());
  }
  if (std::string why = backEnd.energy->Prepare(job); !why.empty()) return why;
  return run.Go();
}

}  // namespace engine
