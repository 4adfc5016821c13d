#include "engine/mm/mm_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "engine/drivers/dynamics.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/vibrations.h"
#include "engine/mm/mm_dynamics.h"

namespace engine::mm {
namespace {

// Debye per e Å.
constexpr double kDebyePerElectronAngstrom = 4.80320;

int32_t Int32At(const std::array<uint8_t, 56>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | b[at + i];
  return static_cast<int32_t>(u);
}

double DoubleAt(const std::array<uint8_t, 56>& b, size_t at) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | b[at + i];
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// The last parameter file the server read, kept while the jobs carry the same
// bytes: the runs of one search all name the same file, and reading it again
// for each of them costs more than the small systems' computations.
struct MmLastParameterFile {
  std::mutex mutex;
  // The bytes it was read from: the session's upload itself when a job's
  // (shared, not copied), else a copy.
  SharedBytes bytes;
  std::shared_ptr<const ParameterFile> parsed;
};

MmLastParameterFile& LastParameterFileOfServer() {
  static MmLastParameterFile last;
  return last;
}

}  // namespace

namespace {

// The parameter file of `bytes`, kept with `keep` (the same bytes) as the
// server's last one.
std::shared_ptr<const ParameterFile> ParameterFileKeptAs(std::span<const uint8_t> bytes,
                                                         const std::function<SharedBytes()>& keep,
                                                         std::string* error) {
  MmLastParameterFile& last = LastParameterFileOfServer();
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.parsed && std::equal(bytes.begin(), bytes.end(), last.bytes.begin(), last.bytes.end())) return last.parsed;
  }
  // The tables read their values where the kept bytes hold them.
  SharedBytes kept = keep();
  auto owner = std::make_shared<const SharedBytes>(kept);
  auto read = ReadParameterFile(owner, *owner, error);
  if (!read) return nullptr;
  auto parsed = std::make_shared<const ParameterFile>(std::move(*read));
  std::lock_guard<std::mutex> lock(last.mutex);
  last.bytes = std::move(kept);
  last.parsed = parsed;
  return parsed;
}

}  // namespace

std::shared_ptr<const ParameterFile> ParameterFileOfBytes(std::span<const uint8_t> bytes, std::string* error) {
  return ParameterFileKeptAs(
      bytes, [&] { return SharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())); }, error);
}

namespace {

// The jobs of one session share their upload: one that was read already is
// known without comparing its megabytes again.
std::shared_ptr<const ParameterFile> ParameterFileOfUpload(const SharedBytes& upload, std::string* error) {
  MmLastParameterFile& last = LastParameterFileOfServer();
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.parsed && upload.SameUploadAs(last.bytes)) return last.parsed;
  }
  std::shared_ptr<const ParameterFile> parsed = ParameterFileKeptAs(upload, [&] { return upload; }, error);
  if (!parsed) return nullptr;
  // Equal bytes of another session's upload: its later jobs are known by
  // their upload.
  std::lock_guard<std::mutex> lock(last.mutex);
  if (parsed == last.parsed) last.bytes = upload;
  return parsed;
}

}  // namespace

std::vector<MmAtom> AtomsOfJob(const Job& job) {
  std::vector<MmAtom> atoms;
  atoms.reserve(job.atoms.size());
  for (const JobAtom& a : job.atoms) {
    MmAtom m;
    m.atomicNumber = a.atomicNumber;
    m.type = a.typeIndex;
    m.charge = a.charge;
    m.position = a.position;
    m.mass = a.mass;
    m.neighbours = a.neighbours;
    m.bondOrders = a.bondOrders;
    m.fixed = a.fixed;
    atoms.push_back(std::move(m));
  }
  return atoms;
}

MmOptions OptionsOfJob(const Job& job, int32_t kind) {
  MmOptions o;
  if (job.forceField) {
    const protocol::wire::ForceFieldOptionRecord& f = *job.forceField;
    o.distanceDependentDielectric = f.distanceDependentDielectric != 0;
    o.inverseDielectricScale = f.inverseDielectricScale;
    o.vdw14Scale = f.vdw14Scale;
    o.electrostatic14Scale = f.electrostatic14Scale;
    o.cutoff = f.cutoffType == 1 ? CutoffKind::Switched : f.cutoffType == 2 ? CutoffKind::Shifted : CutoffKind::None;
    o.innerCutoff = f.innerCutoff;
    o.outerCutoff = f.outerCutoff;
    o.orvelElectrostatics = f.orvelElectrostatics;
  }
  (void)kind;
  o.components = ComponentsOfRunFlags(job.run.mechanicsComponentFlags);
  o.periodic = job.run.periodicBoundaries != 0;
  o.box = job.run.boxSize;
  return o;
}

std::vector<MmRestraint> RestraintsOfJob(const Job& job, std::string* error) {
  std::vector<MmRestraint> out;
  const int32_t n = static_cast<int32_t>(job.atoms.size());
  for (const JobRestraint& r : job.restraints) {
    MmRestraint m;
    const int32_t kind = Int32At(r.bytes, 0);
    if (kind < 0 || kind > 3) {
      *error = "a restraint of unknown kind " + std::to_string(kind);
      return {};
    }
    m.kind = static_cast<RestraintKind>(kind);
    for (int k = 0; k < 4; ++k) m.atoms[k] = Int32At(r.bytes, 4 + 4 * k);
    for (int k = 0; k <= kind; ++k) {
      if (m.atoms[k] < 0 || m.atoms[k] >= n) {
        *error = "a restraint names atom " + std::to_string(m.atoms[k] + 1) + ", which is not in the system";
        return {};
      }
    }
    m.forceConstant = DoubleAt(r.bytes, 24);
    m.target = {DoubleAt(r.bytes, 32), DoubleAt(r.bytes, 40), DoubleAt(r.bytes, 48)};
    out.push_back(m);
  }
  return out;
}

std::string MmEnergyModel::Prepare(const Job& job) {
  model_.reset();
  if (protocol::catalogue::IsQuantum(job.calculationMethod))
    return "the molecular-mechanics server computes no quantum methods";
  if (job.methodParameters.empty()) return "the job carries no parameter file";
  std::string error;
  std::shared_ptr<const ParameterFile> parameters = ParameterFileOfUpload(job.methodParameters, &error);
  if (!parameters) return "the parameter file cannot be read: " + error;
  std::vector<MmRestraint> restraints = RestraintsOfJob(job, &error);
  if (!error.empty()) return error;
  model_ = MmModel::BuildOrReuse(parameters, AtomsOfJob(job), OptionsOfJob(job, parameters->kind), restraints, &error);
  if (!model_) return error;
  return "";
}

EnergyEvaluation MmEnergyModel::Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) {
  (void)reporter;
  EnergyEvaluation out;
  if (!model_) {
    out.totalEnergy = std::numeric_limits<double>::infinity();
    lastError_ = "the model is not prepared";
    return out;
  }
  std::vector<double> xyz;
  xyz.reserve(3 * positions.size());
  for (const Vec3& p : positions) xyz.insert(xyz.end(), p.begin(), p.end());
  double e = 0;
  std::vector<double> g;
  TermEnergies terms{};
  if (!model_->Evaluate(xyz, &e, &g, termsWanted_ ? &terms : nullptr, &lastError_)) {
    out.totalEnergy = std::numeric_limits<double>::infinity();
    out.gradient.assign(positions.size(), Vec3{0, 0, 0});
    return out;
  }
  lastError_.clear();
  out.totalEnergy = e;
  for (int t = 0; t < 6; ++t) out.terms[t] = terms[t];
  out.gradient.resize(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) out.gradient[i] = {g[3 * i], g[3 * i + 1], g[3 * i + 2]};
  const std::vector<double>& q = model_->charges();
  for (size_t i = 0; i < positions.size(); ++i) {
    for (int k = 0; k < 3; ++k) out.dipole[k] += q[i] * positions[i][k] * kDebyePerElectronAngstrom;
  }
  return out;
}

void MmEnergyModel::FillTerms(const std::vector<Vec3>& positions, EnergyEvaluation* out) {
  if (!model_ || !std::isfinite(out->totalEnergy)) return;
  std::vector<double> xyz;
  xyz.reserve(3 * positions.size());
  for (const Vec3& p : positions) xyz.insert(xyz.end(), p.begin(), p.end());
  TermEnergies terms{};
  double e = 0;
  std::string error;
  if (!model_->Evaluate(xyz, &e, nullptr, &terms, &error)) return;
  for (int t = 0; t < 6; ++t) out->terms[t] = terms[t];
}

std::unique_ptr<EnergyModel> MmEnergyModel::Replicate(int threads) {
  if (!model_) return nullptr;
  auto copy = std::make_unique<MmEnergyModel>();
  copy->model_ = model_->Clone(threads);
  if (!copy->model_) return nullptr;
  copy->termsWanted_ = termsWanted_;
  return copy;
}

namespace {

// The runs of molecular mechanics over the shared drivers: the loops evaluate
// without the terms, and each step a run reports gets its terms at its own
// positions (the status and log lines and the result items show them).
class TermsAtReportedSteps {
 public:
  explicit TermsAtReportedSteps(EnergyModel& model) : mm_(dynamic_cast<MmEnergyModel*>(&model)) {
    if (mm_ != nullptr) {
      before_ = mm_->termsWanted();
      mm_->SetTermsWanted(false);
    }
  }
  ~TermsAtReportedSteps() {
    if (mm_ != nullptr) mm_->SetTermsWanted(before_);
  }
  StepSink Wrap(const StepSink& sink) const {
    return [this, sink](const RunStep& step) {
      if (mm_ == nullptr) return sink(step);
      RunStep withTerms = step;
      mm_->FillTerms(step.positions, &withTerms.energy);
      sink(withTerms);
    };
  }

 private:
  MmEnergyModel* mm_;
  bool before_ = true;
};

class MmDynamics : public DynamicsRole {
 public:
  std::string Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override {
    TermsAtReportedSteps terms(model);
    // Molecular and Langevin dynamics step on OpenMM's integrator where
    // OpenMM computes the pairs; Monte Carlo's single-atom trial moves, and
    // models whose pairs are ours, step in the driver. The evaluation of a
    // reported step computes its terms beside the forces; Monte Carlo's
    // reported steps get theirs at their own positions.
    auto* mm = dynamic_cast<MmEnergyModel*>(&model);
    std::unique_ptr<OpenMmDynamicsStepper> stepper;
    if (mm != nullptr && mm->model() != nullptr && mm->model()->pairsOnOpenMm()) {
      stepper = std::make_unique<OpenMmDynamicsStepper>(*mm->model());
    }
    const bool monteCarlo = job.Type() == protocol::wire::CalculationType::MonteCarlo;
    return dynamics_.Simulate(model, job, reporter, monteCarlo || mm == nullptr ? terms.Wrap(sink) : sink,
                              stepper.get(), mm);
  }

 private:
  drivers::Dynamics dynamics_;
};

// The optimiser's line searches need the total and the gradient; the
// cycles it reports get their terms.
class MmOptimization : public OptimizationRole {
 public:
  std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override {
    TermsAtReportedSteps terms(model);
    return optimizer_.Optimize(model, job, reporter, terms.Wrap(sink));
  }

 private:
  drivers::Optimizer optimizer_;
};

// The Hessian's columns need gradients only.
class MmVibrations : public VibrationRole {
 public:
  std::string Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                         std::vector<NormalMode>& modes) override {
    TermsAtReportedSteps terms(model);
    return vibrations_.Vibrations(model, job, reporter, modes);
  }

 private:
  drivers::FiniteDifferenceVibrations vibrations_;
};

}  // namespace

BackEnd MakeMolecularMechanicsBackEnd(const protocol::catalogue::MethodRow& row) {
  (void)row;
  BackEnd b;
  b.energy = std::make_unique<MmEnergyModel>();
  b.optimization = std::make_unique<MmOptimization>();
  b.vibrations = std::make_unique<MmVibrations>();
  b.dynamics = std::make_unique<MmDynamics>();
  return b;
}

void RegisterMolecularMechanicsBackEnd() { RegisterEnergyModel("openmm", MakeMolecularMechanicsBackEnd); }

}  // namespace engine::mm
