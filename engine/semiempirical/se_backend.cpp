/*
 * Turns semi-empirical quantum methods into a back end of the computation server. A job passes
 * through `Prepare`, which finds the method's model in a table of names, decodes the parameter
 * block and checks the system; `Evaluate` then has that model compute energy and gradient at given
 * positions. A successful evaluation on the main energy model also leaves its full result in a
 * `SharedState`, from which the orbital and transition roles answer, so they need an energy
 * computed first. Geometry optimisation tries MOPAC's own optimiser and falls back to the shared
 * driver when that declines.
 */
#include "engine/semiempirical/se_backend.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/drivers/dynamics.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/transition_states.h"
#include "engine/drivers/vibrations.h"
#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/mindo3.h"
#include "engine/semiempirical/mopac_run.h"
#include "engine/semiempirical/zindo.h"

namespace engine::se {
namespace {

// The models of the semi-empirical methods, by the names the catalogue's
// rows give them.
class HuckelModel : public MethodModel {
 public:
  std::optional<MethodParameters> Read(int32_t method, std::span<const uint8_t> block, std::string* why) const override {
    return ReadHuckelBlock(method, block, why);
  }
  std::vector<uint8_t> Write(const MethodParameters& p) const override { return WriteHuckelBlock(p); }
  bool HasElement(const MethodParameters& p, int32_t z) const override {
    // The table is indexed by atomic number, so entry 0 stands for no element. The range tests
    // come before the lookup because a table may be shorter than the atomic number asked for; such
    // an element counts as missing.
    return z > 0 && size_t(z) < p.huckel.size() && p.huckel[size_t(z)].Present();
  }
  QuantumResult Compute(const MethodParameters& p, const QuantumSystem& system, const std::vector<Vec3>& positions,
                        const CiWindow&, const std::function<bool()>&) const override {
    return ComputeExtendedHuckel(p, system, positions);
  }
};

// CNDO/2 and INDO: one model each, INDO's with the INDO terms.
class ZdoModel : public MethodModel {
 public:
  explicit ZdoModel(bool indoTerms) : indoTerms_(indoTerms) {}
  std::optional<MethodParameters> Read(int32_t method, std::span<const uint8_t> block, std::string* why) const override {
    std::optional<MethodParameters> p = ReadZdoBlock(method, block, why);
    // The block reader does not know which of the models called it, so the flag is set here. For a
    // catalogue row with the INDO switch, `SemiEmpiricalEnergyModel::Prepare` later overwrites it
    // from the job.
    if (p) p->indoTerms = indoTerms_;
    return p;
  }
  std::vector<uint8_t> Write(const MethodParameters& p) const override { return WriteZdoBlock(p); }
  bool HasElement(const MethodParameters& p, int32_t z) const override {
    return z > 0 && size_t(z) < p.cndo.size() && p.cndo[size_t(z)].Present();
  }
  std::string CheckSystem(const MethodParameters& p, const QuantumSystem& system) const override {
    return CheckZdoSystem(p, system.atomicNumbers);
  }
  bool TakesField() const override { return true; }
  QuantumResult Compute(const MethodParameters& p, const QuantumSystem& system, const std::vector<Vec3>& positions,
                        const CiWindow& ci, const std::function<bool()>&) const override {
    return ComputeZdo(p, system, positions, true, ci);
  }

 private:
  bool indoTerms_;
};

// Zandor: CNDO/2, or INDO in its version 2 (the job's "Add INDO Terms"), on
// the values of its own sets.
class ZandorModel : public ZdoModel {
 public:
  // Starts without INDO terms. A job whose `zandorVersion` is 2 turns them on in the decoded
  // parameters, not in this shared object.
  ZandorModel() : ZdoModel(false) {}
  std::string MissingElement(const MethodParameters& p, int32_t z, size_t atom) const override {
    (void)p;
    // The workbench sends an element's Zandor values from the element's
    // atom type (its symbol in capitals); zeros when the current set has
    // no entry for that type or the type table no such type.
    const std::string symbol = ElementSymbol(z);
    std::string type = symbol.empty() ? std::to_string(z) : symbol;
    // The cast to unsigned char is required: `std::toupper` is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "Zandor has no parameters for " + (symbol.empty() ? "atomic number " + std::to_string(z) : symbol) +
           " (atom " + std::to_string(atom) + "): the current Zandor set holds no values for the atom type " + type +
           ", or the Zandor atom-type table has no such type";
  }
};

// ZINDO/S: single points with its singles CI.
class ZindoSModel : public MethodModel {
 public:
  std::optional<MethodParameters> Read(int32_t method, std::span<const uint8_t> block, std::string* why) const override {
    return ReadZindoBlock(method, block, why);
  }
  std::vector<uint8_t> Write(const MethodParameters& p) const override { return WriteZindoBlock(p); }
  bool HasElement(const MethodParameters& p, int32_t z) const override {
    return z > 0 && size_t(z) < p.zindo.size() && p.zindo[size_t(z)].Present();
  }
  QuantumResult Compute(const MethodParameters& p, const QuantumSystem& system, const std::vector<Vec3>& positions,
                        const CiWindow& ci, const std::function<bool()>&) const override {
    return ComputeZindoS(p, system, positions, ci);
  }
};

// MINDO/3 in our own code. Having every element is not enough here: `CheckSystem` also has the
// parameters checked against the full list of atoms, and it runs only after `HasElement` has
// accepted each one.
class Mindo3Model : public MethodModel {
 public:
  std::optional<MethodParameters> Read(int32_t method, std::span<const uint8_t> block, std::string* why) const override {
    return ReadMindo3Block(method, block, why);
  }
  std::vector<uint8_t> Write(const MethodParameters& p) const override { return WriteMindo3Block(p); }
  bool HasElement(const MethodParameters& p, int32_t z) const override {
    return z > 0 && size_t(z) < p.mindo3.size() && p.mindo3[size_t(z)].Present();
  }
  std::string CheckSystem(const MethodParameters& p, const QuantumSystem& system) const override {
    return CheckMindo3Parameters(p, system.atomicNumbers);
  }
  bool TakesField() const override { return true; }
  QuantumResult Compute(const MethodParameters& p, const QuantumSystem& system, const std::vector<Vec3>& positions,
                        const CiWindow& ci, const std::function<bool()>&) const override {
    return ComputeMindo3(p, system, positions, true, ci);
  }
};

// MNDO, AM1, PM3 and MNDO/d through MOPAC.
class MopacModel : public MethodModel {
 public:
  std::optional<MethodParameters> Read(int32_t method, std::span<const uint8_t> block, std::string* why) const override {
    return ReadNddoBlock(method, block, why);
  }
  std::vector<uint8_t> Write(const MethodParameters& p) const override { return WriteNddoBlock(p); }
  bool HasElement(const MethodParameters& p, int32_t z) const override {
    return z > 0 && size_t(z) < p.nddo.size() && p.nddo[size_t(z)].Present();
  }
  // MOPAC's FIELD keyword.
  bool TakesField() const override { return true; }
  QuantumResult Compute(const MethodParameters& p, const QuantumSystem& system, const std::vector<Vec3>& positions,
                        const CiWindow& ci, const std::function<bool()>& stop) const override {
    // This model passes `stop` on, so a stop request can reach the run while it is in progress;
    // the other models here ignore the argument. Note that `RunMopac` takes `stop` before `ci`,
    // the reverse of this method's own order.
    return RunMopac(p, system, positions, stop, ci);
  }
};

// One constant object per model, shared by all back ends; what belongs to a job stays in the
// energy model. The address also serves as identity: `IsNddo` and `OptimizeWithMopac` compare
// against `&kMopac`, so a second `MopacModel` would not be recognised by them.
const HuckelModel kHuckel;
const ZdoModel kCndo(false);
const ZdoModel kIndo(true);
const ZandorModel kZandor;
const Mindo3Model kMindo3;
const ZindoSModel kZindoS;
const MopacModel kMopac;

// The models by the names of the catalogue's rows.
struct NamedModel {
  const char* name;
  const MethodModel* model;
};
// The names must equal the `model` text of the catalogue rows exactly, since `ModelOf` compares
// with `strcmp`. The same table drives `RegisterSemiEmpiricalBackEnd`, so one new line here makes
// a model both found and registered.
const NamedModel kModels[] = {
    {"extended-huckel", &kHuckel},
    {"zdo", &kCndo},
    {"indo", &kIndo},
    {"zandor", &kZandor},
    {"mindo3", &kMindo3},
    {"zindo-s", &kZindoS},
    {"mopac", &kMopac},
};

// The energy model's evaluation of a method's result.
EnergyEvaluation EvaluationOfResult(const QuantumResult& r) {
  EnergyEvaluation out;
  out.totalEnergy = r.energy;
  out.gradient = r.gradient;
  out.charges = r.charges;
  out.spinPopulations = r.spinPopulations;
  out.dipole = r.dipole;
  out.bindingEnergy = r.bindingEnergy;
  out.heatOfFormation = r.heatOfFormation;
  out.electronicEnergy = r.electronicEnergy;
  out.nuclearEnergy = r.nuclearEnergy;
  // The same value as `totalEnergy`: the result carries one energy, and both fields are filled
  // from it.
  out.scfEnergy = r.energy;
  return out;
}

}  // namespace

// The default wording, used by models that do not override it. An element without a symbol is
// named by its number; carbon as the third atom ends in "for C (atom 3)".
std::string MethodModel::MissingElement(const MethodParameters& p, int32_t z, size_t atom) const {
  const std::string symbol = ElementSymbol(z);
  return MethodName(p.method) + " has no parameters for " +
         (symbol.empty() ? "atomic number " + std::to_string(z) : symbol) + " (atom " + std::to_string(atom) + ")";
}

const MethodModel* ModelOf(const protocol::catalogue::MethodRow& row) {
  for (const NamedModel& m : kModels)
    if (std::strcmp(m.name, row.model) == 0) return m.model;
  return nullptr;
}

const MethodModel* ModelOfMethod(int32_t method) {
  // Nullptr has two causes that callers cannot tell apart: the catalogue has no such method, or
  // its row names a model that is not in the table.
  const protocol::catalogue::MethodRow* row =
      protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, method);
  return row != nullptr ? ModelOf(*row) : nullptr;
}

std::optional<MethodParameters> DecodeParameters(int32_t method, std::span<const uint8_t> block, std::string* why) {
  const MethodModel* model = ModelOfMethod(method);
  // `why` must point to a string, as it is written without a test.
  if (model == nullptr) {
    *why = MethodName(method) + " is not computed by this server yet";
    return std::nullopt;
  }
  return model->Read(method, block, why);
}

std::vector<uint8_t> EncodeParameters(const MethodParameters& parameters) {
  const MethodModel* model = ModelOfMethod(parameters.method);
  return model != nullptr ? model->Write(parameters) : std::vector<uint8_t>();
}

// `ZandorModel` derives from `ZdoModel`, so the cast accepts it along with the CNDO/2 and INDO
// models. A method without a model gives a null pointer, which the cast keeps null, and the answer
// is false.
bool IsZdo(int32_t method) { return dynamic_cast<const ZdoModel*>(ModelOfMethod(method)) != nullptr; }
bool IsNddo(int32_t method) { return ModelOfMethod(method) == &kMopac; }

int32_t MethodOfJob(const Job& job, int32_t serverMethod) {
  // 0 is a valid method number, so only a negative value means that the job names none.
  return job.semiEmpiricalMethod >= 0 ? job.semiEmpiricalMethod : serverMethod;
}

SemiEmpiricalEnergyModel::SemiEmpiricalEnergyModel(int32_t method, std::shared_ptr<SharedState> state)
    : serverMethod_(method), state_(std::move(state)) {}

std::string SemiEmpiricalEnergyModel::Prepare(const Job& job) {
  // Dropped first, so that a job refused before the inner `Prepare` cannot be evaluated with the
  // parameters of the job before it.
  parameters_.reset();
  if (!protocol::catalogue::TakesSemiEmpiricalFiles(job.calculationMethod))
    return "the semi-empirical server computes semi-empirical methods only";
  const int32_t method = MethodOfJob(job, serverMethod_);
  if (method < 0) return "the job does not say which semi-empirical method to compute";
  std::string why;
  auto parameters = DecodeParameters(method, job.methodParameters, &why);
  if (!parameters) return why;
  // The dereference relies on `DecodeParameters` having succeeded, which it does only for a method
  // whose row `FindMethod` returned.
  const protocol::catalogue::MethodRow& row =
      *protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, method);
  // The version 2 of a method with the "Add INDO Terms" switch (Zandor's).
  if (row.options.indoTerms) parameters->indoTerms = job.quantum && job.quantum->zandorVersion == 2;
  // Without a quantum record in the job, everything but the atoms keeps the defaults of
  // `QuantumSystem`.
  QuantumSystem system;
  for (const JobAtom& a : job.atoms) system.atomicNumbers.push_back(a.atomicNumber);
  if (job.quantum) {
    const protocol::wire::QuantumOptionRecord& q = *job.quantum;
    system.charge = q.totalCharge;
    system.multiplicity = q.multiplicity;
    system.uhf = q.uhf != 0;
    system.scfConvergence = q.scfConvergence;
    system.scfIterations = q.scfIterations;
    system.accelerate = q.accelerateConvergence != 0;
    system.levelShift = std::max(0, q.levelShift);
    // The two fields add up, and their axes are numbered differently: `polarizabilityAxis` runs
    // from 0 to 2, `fieldDirection` from 1 to 3. Axis 2 with 0.001 and direction 3 with 0.002 both
    // land in `field[2]`, which becomes 0.003. A number outside its range leaves the field as it
    // is.
    if (q.polarizabilityField != 0 && q.polarizabilityAxis >= 0 && q.polarizabilityAxis <= 2)
      system.field[size_t(q.polarizabilityAxis)] += q.polarizabilityField;
    if (q.useElectricField != 0 && q.fieldDirection >= 1 && q.fieldDirection <= 3)
      system.field[size_t(q.fieldDirection - 1)] += q.fieldStrength;
    system.huckelConstant = q.huckelConstant;
    system.huckelWeighted = q.huckelWeighted != 0;
    system.overlapSigma = q.sigmaSigmaWeight;
    system.overlapPi = q.piPiWeight;
  }
  // The inner `Prepare` checks and stores the system but does not touch `ci_`. Resetting it
  // afterwards keeps the window of an earlier job from being applied to this one.
  why = Prepare(*parameters, system);
  ci_ = CiWindow{};
  if (why.empty() && job.quantum && job.quantum->ciKind == 2) {
    // Every microstate of a window of orbitals: the energy (and all that
    // goes with it) is that of a state of the configuration interaction.
    const protocol::wire::QuantumOptionRecord& q = *job.quantum;
    if (!protocol::catalogue::OffersConfigurationInteraction(row, 2))
      return "configuration interaction by microstates is not computed for " + MethodName(method) + " yet";
    if (system.uhf) return "configuration interaction needs a closed-shell (RHF) ground state";
    if (q.ciCriterion != 1)
      return "configuration interaction by microstates takes its orbitals by number: choose the orbital criterion";
    // No unoccupied orbitals is allowed here, unlike in the singles branch below, which needs both
    // kinds because each excitation goes from an occupied to an unoccupied orbital.
    if (q.ciOccupied <= 0 || q.ciUnoccupied < 0)
      return "configuration interaction by microstates needs at least one occupied orbital";
    // "CI State" of the state to optimise: its number counts from the
    // lowest state, 0.
    constexpr int32_t kCiStateToOptimize = 2;
    // The job counts states from 0 and the window counts roots from 1: state 3 becomes root 4. A
    // negative state is taken as 0, and any other choice of state to optimise gives root 1, the
    // lowest.
    const int32_t root = q.stateToOptimize == kCiStateToOptimize ? std::max(q.ciStateToOptimize, 0) + 1 : 1;
    ci_ = CiWindow{q.ciOccupied, q.ciUnoccupied, 0, true, root};
  } else if (why.empty() && job.quantum && job.quantum->ciKind == 1) {
    const protocol::wire::QuantumOptionRecord& q = *job.quantum;
    if (!protocol::catalogue::OffersConfigurationInteraction(row, 1))
      return "configuration interaction is not computed for " + MethodName(method) + " yet";
    if (system.uhf) return "configuration interaction needs a closed-shell (RHF) ground state";
    // MOPAC's CI takes a process of its own: only for a single point, the
    // one run whose results carry the transitions.
    if (IsNddo(method) && job.Type() != protocol::wire::CalculationType::SinglePoint) return why;
    // Criterion 1 chooses the configurations by orbitals, 0 by energy (a
    // maximum of 0 takes them all; through MOPAC the window that holds them,
    // chosen from the ground state's orbital energies).
    if (q.ciCriterion == 1) {
      // Both counts must be positive, for a single excitation needs an orbital to leave and one to
      // enter.
      if (q.ciOccupied <= 0 || q.ciUnoccupied <= 0)
        return "configuration interaction needs at least one occupied and one unoccupied orbital";
      ci_ = CiWindow{q.ciOccupied, q.ciUnoccupied, 0};
    } else {
      // Written as a negated comparison so that NaN is refused as well; `q.ciExcitationEnergy < 0`
      // would let it through.
      if (!(q.ciExcitationEnergy >= 0)) return "the maximum excitation energy of the configuration interaction is negative";
      // Selection by energy has no orbital counts of its own, so both are filled with a large
      // number and the third value carries the limit. The orbital branch does the reverse and
      // passes 0, no limit, there.
      ci_ = CiWindow{32767, 32767, q.ciExcitationEnergy};
    }
  }
  // Empty on success. Both branches above run only when the inner `Prepare` found nothing wrong,
  // so its message arrives here unchanged.
  return why;
}

// The checks go from cheap and specific to general, and the first failure is returned.
// `parameters_` is set only after the last of them, so a non-null pointer means that `model_` and
// `system_` belong to it; the other methods test that pointer to know whether the model is
// prepared.
std::string SemiEmpiricalEnergyModel::Prepare(const MethodParameters& parameters, const QuantumSystem& system) {
  parameters_.reset();
  model_ = ModelOfMethod(parameters.method);
  if (model_ == nullptr) return MethodName(parameters.method) + " is not computed by this server yet";
  if (system.atomicNumbers.empty()) return "the system has no atoms";
  for (size_t i = 0; i < system.atomicNumbers.size(); ++i) {
    const int32_t z = system.atomicNumbers[i];
    // Atoms are numbered from 1 in messages, hence `i + 1`.
    if (!model_->HasElement(parameters, z)) return model_->MissingElement(parameters, z, i + 1);
  }
  if (std::string failed = model_->CheckSystem(parameters, system); !failed.empty()) return failed;
  int32_t electrons = 0;
  // Only the verdict matters here; the electron count is not kept.
  std::string why = CheckElectrons(system, &electrons);
  if (!why.empty()) return why;
  // A model that takes no field would return the energy of the field-free system, so a non-zero
  // component is refused instead of being dropped silently.
  if (!model_->TakesField() && (system.field[0] != 0 || system.field[1] != 0 || system.field[2] != 0))
    return MethodName(parameters.method) + " does not take an electric field in this server";
  // Held as a shared constant so that replicas can use the same tables without copying them.
  parameters_ = std::make_shared<const MethodParameters>(parameters);
  system_ = system;
  return "";
}

// Failure is reported through the energy: infinity, with the reason in `lastError_`. A failed
// computation also sends a warning, and its zero gradient has one entry per atom so that callers
// can still index it. `state_->last` is then left as it was.
EnergyEvaluation SemiEmpiricalEnergyModel::Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) {
  EnergyEvaluation out;
  if (!parameters_) {
    lastError_ = "the model is not prepared";
    out.totalEnergy = std::numeric_limits<double>::infinity();
    return out;
  }
  QuantumResult r = model_->Compute(*parameters_, system_, positions, ci_, [&] { return reporter.StopRequested(); });
  if (!r.error.empty()) {
    lastError_ = MethodName(parameters_->method) + ": " + r.error;
    reporter.Warning(0, lastError_);
    out.totalEnergy = std::numeric_limits<double>::infinity();
    out.gradient.assign(positions.size(), Vec3{0, 0, 0});
    return out;
  }
  lastError_.clear();
  out = EvaluationOfResult(r);
  // Must follow `EvaluationOfResult`, which reads `r`; the move empties it. Replicas have no
  // shared state and skip this.
  if (state_) state_->last = std::move(r);
  return out;
}

// Runs MOPAC's optimiser in up to three rounds, each starting from the geometry the last one
// reached, and sends steps to `sink`. Nullopt means that nothing was run and the caller should use
// the shared driver, an empty string that the run ended normally, and any other text why it failed
// or stopped.
std::optional<std::string> SemiEmpiricalEnergyModel::OptimizeWithMopac(const Job& job, RunReporter& reporter,
                                                                       const StepSink& sink) {
  // A configuration interaction over microstates changes the energy MOPAC's
  // optimiser would follow: the shared driver follows it instead.
  if (!parameters_ || model_ != &kMopac || ci_.microstates) return std::nullopt;
  MopacOptimisation o;
  switch (job.run.optimizer) {
    case 1:  // Fletcher-Reeves
    case 2:  // Polak-Ribiere
    case 5:  // conjugate directions
      break;
    case 4: o.optimiser = "EF"; break;
    default: return std::nullopt;  // steepest descent is ours; the rest are refused by the shared driver
  }
  // Frozen atoms are marked false. With none moving there is nothing to optimise, and
  // `coordinates` below would be 0 and later a divisor.
  o.moving = drivers::MovingAtoms(job);
  const size_t moving = size_t(std::count(o.moving.begin(), o.moving.end(), true));
  if (moving == 0) return std::nullopt;
  o.results = moving == o.moving.size();
  // MOPAC stops on the norm of the gradient over the coordinates it moves;
  // the run's limit is their RMS.
  const double rmsLimit = job.run.rmsGradient > 0 ? job.run.rmsGradient : 0.1;
  // The norm over n coordinates is their RMS times the square root of n, with n three per moving
  // atom. Three moving atoms give the root of 9, so an RMS limit of 0.1 becomes a norm limit of
  // 0.3; the callback divides by the same factor to report the RMS.
  const double coordinates = std::sqrt(3.0 * double(moving));
  const int32_t maxCycles = std::max(1, job.run.maxCycles);
  // At least 1, because it is the divisor of the `%` in the callback.
  const int32_t every = std::max(1, job.run.dataFrequency);
  // The sum of the atoms' `eheat` values, subtracted from the heat of formation to give the
  // binding energy of the intermediate steps.
  double atomHeats = 0;
  for (int32_t z : system_.atomicNumbers)
    if (z > 0 && size_t(z) < parameters_->nddo.size()) atomHeats += parameters_->nddo[size_t(z)].eheat;
  auto stop = [&] { return reporter.StopRequested(); };

  std::vector<Vec3> positions = job.Positions();
  int32_t cycle = 0;
  EnergyEvaluation final;
  bool converged = false;
  // MOPAC may end before the limit on its own tests of the heat; it then
  // goes on from where it stopped while cycles are left.
  for (int round = 0; round < 3; ++round) {
    // `cycle` runs on across the rounds, so the limit holds for the whole run: with 100 allowed
    // and 60 used, the next round may take 40.
    o.cycles = maxCycles - cycle;
    o.gradientNorm = rmsLimit * coordinates;
    // Reset in each round, because each restart reports its starting point again, and that point
    // has already been counted.
    bool first = true;
    std::string why;
    QuantumResult r;
    std::vector<Vec3> reached = RunMopacOptimisation(
        *parameters_, system_, positions, o, stop,
        [&](const MopacCycle& c) {
          // MOPAC's first point is where it starts.
          if (std::exchange(first, false)) return;
          ++cycle;
          // With `every` at 5, cycles 5, 10 and so on are sent. The last point is always sent
          // after the loop, whatever its number.
          if (cycle % every != 0) return;
          RunStep step;
          step.positions = c.positions;
          step.energy.totalEnergy = c.heatOfFormation;
          step.energy.scfEnergy = c.heatOfFormation;
          step.energy.heatOfFormation = c.heatOfFormation;
          step.energy.bindingEnergy = c.heatOfFormation - atomHeats;
          step.energy.gradientRms = c.gradientNorm / coordinates;
          step.cycle = cycle;
          step.evaluations = cycle;
          sink(step);
        },
        &why, &r);
    // An empty geometry is how a failed run shows itself; the reason is in `why`.
    if (reached.empty()) {
      lastError_ = MethodName(parameters_->method) + ": " + why;
      return lastError_;
    }
    positions = std::move(reached);
    // The atoms' gradients, charges and orbitals at the last point: from
    // MOPAC's run when every atom moved and it evaluated there, else one
    // evaluation of ours there.
    if (!o.results || r.gradient.empty()) r = model_->Compute(*parameters_, system_, positions, ci_, stop);
    if (!r.error.empty()) {
      lastError_ = MethodName(parameters_->method) + ": " + r.error;
      return lastError_;
    }
    lastError_.clear();
    final = EvaluationOfResult(r);
    if (state_) state_->last = std::move(r);
    // Convergence is judged from the gradient at the point reached, over the moving atoms only,
    // not from MOPAC's having ended. Otherwise an early end on its heat tests would pass as
    // converged.
    converged = drivers::MovingRmsGradient(final.gradient, o.moving) <= rmsLimit;
    if (converged || cycle >= maxCycles || reporter.StopRequested()) break;
  }
  // Checked before the closing step, so a stopped run does not send one marked finished.
  if (reporter.StopRequested()) return std::string("the run was stopped");
  RunStep step;
  step.positions = positions;
  step.energy = std::move(final);
  // At least 1 even when MOPAC reported nothing beyond its starting point. `evaluations` adds one
  // for that starting point.
  step.cycle = std::max(cycle, 1);
  step.evaluations = cycle + 1;
  step.converged = converged;
  step.finished = true;
  sink(step);
  // Also returned when the cycles ran out; `step.converged` tells the two endings apart.
  return std::string();
}

std::unique_ptr<EnergyModel> SemiEmpiricalEnergyModel::Replicate(int threads) {
  (void)threads;
  if (!parameters_) return nullptr;
  // The copy gets no shared state, so its evaluations cannot replace the result that the orbital
  // and transition roles read. An unprepared model has nothing to copy and gives nullptr.
  auto copy = std::make_unique<SemiEmpiricalEnergyModel>(serverMethod_, nullptr);
  copy->parameters_ = parameters_;
  copy->model_ = model_;
  copy->system_ = system_;
  copy->ci_ = ci_;
  return copy;
}

// Reads the last stored result and computes nothing, so an energy must have been evaluated before
// it.
std::string SemiEmpiricalOrbitals::Orbitals(const Job& job, OrbitalSet& orbitals) {
  (void)job;
  const se::Orbitals& o = state_->last.orbitals;
  if (o.spins == 0 || o.basisFunctions == 0) return "no orbitals have been computed";
  const size_t b = static_cast<size_t>(o.basisFunctions);
  orbitals = OrbitalSet{};
  orbitals.basisFunctions = o.basisFunctions;
  orbitals.energies = o.energies;
  orbitals.occupancies = o.occupancies;
  // Entries from `b` on belong to the second spin and are marked by a negative occupancy. With 4
  // basis functions and two spins, entries 4 to 7 change sign, so 1 becomes -1; with one spin
  // there are only 4 entries and the loop does nothing.
  for (size_t i = b; i < orbitals.occupancies.size(); ++i) orbitals.occupancies[i] = -orbitals.occupancies[i];
  orbitals.coefficients = o.coefficients;
  const size_t total = o.energies.size();
  orbitals.integers.assign(total, 0);
  orbitals.reals.assign(total, 0);
  orbitals.symmetryNumbers.assign(total, 0);
  // Each label is three blanks and a terminating zero; no symmetry is worked out here.
  orbitals.symmetryLabels.assign(total, std::array<char, 4>{' ', ' ', ' ', 0});
  return "";
}

std::array<uint8_t, 112> TransitionRecord(const ExcitedState& state) {
  constexpr double kNmEv = 1239.841984;
  constexpr double kWavenumberPerEv = 8065.543937;
  // Fourteen doubles of 8 bytes make the 112 bytes of the record. Slots 0 to 8 are filled, 9 to 13
  // stay 0.
  std::array<double, 14> row{};
  row[0] = state.energy;
  // Wavelength is inversely proportional to energy: 4 eV gives about 309.96 nm, and the next slot
  // about 32262.2 cm^-1. A zero or negative energy has no wavelength and gets 0, which also avoids
  // dividing by zero.
  row[1] = state.energy > 0 ? kNmEv / state.energy : 0;
  row[2] = state.energy * kWavenumberPerEv;
  row[3] = state.spin;
  row[4] = std::sqrt(state.dipole[0] * state.dipole[0] + state.dipole[1] * state.dipole[1] +
                     state.dipole[2] * state.dipole[2]);
  row[5] = state.oscillator;
  for (int k = 0; k < 3; ++k) row[6 + size_t(k)] = state.dipole[size_t(k)];
  std::array<uint8_t, 112> bytes{};
  for (size_t i = 0; i < row.size(); ++i) {
    uint64_t u;
    std::memcpy(&u, &row[i], 8);
    // Shifting writes the lowest byte first whatever the byte order of the host, so the record is
    // little-endian everywhere.
    for (size_t b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<uint8_t>(u >> (8 * b));
  }
  return bytes;
}

std::string SemiEmpiricalTransitions::Transitions(const Job& job, std::vector<std::array<uint8_t, 112>>& transitions) {
  (void)job;
  // Cleared first, so a result without excited states gives an empty list and not the caller's old
  // one.
  transitions.clear();
  for (const ExcitedState& s : state_->last.excitedStates) transitions.push_back(TransitionRecord(s));
  return "";
}

namespace {

// Optimisation: MOPAC's own optimiser for the methods it computes, where
// the run's optimiser has a counterpart there; else the shared driver.
class SemiEmpiricalOptimizer : public OptimizationRole {
 public:
  std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override {
    if (auto* own = dynamic_cast<SemiEmpiricalEnergyModel*>(&model)) {
      // The test is whether there is an outcome, not whether it has text: the empty string means
      // success and must be returned, or the shared driver would optimise a second time.
      if (std::optional<std::string> outcome = own->OptimizeWithMopac(job, reporter, sink)) return *outcome;
    }
    return drivers::Optimizer().Optimize(model, job, reporter, sink);
  }
};

}  // namespace

BackEnd MakeSemiEmpiricalBackEnd(int32_t serverMethod) {
  // The same object goes to the energy model and to both reading roles below; with separate ones,
  // the orbitals and transitions would never see a computed result.
  auto state = std::make_shared<SharedState>();
  BackEnd b;
  b.method = protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, serverMethod);
  b.energy = std::make_unique<SemiEmpiricalEnergyModel>(serverMethod, state);
  b.optimization = std::make_unique<SemiEmpiricalOptimizer>();
  b.transitionStates = std::make_unique<drivers::TransitionStates>();
  b.vibrations = std::make_unique<drivers::FiniteDifferenceVibrations>();
  b.dynamics = std::make_unique<drivers::Dynamics>();
  b.orbitals = std::make_unique<SemiEmpiricalOrbitals>(state);
  b.transitions = std::make_unique<SemiEmpiricalTransitions>(state);
  return b;
}

void RegisterSemiEmpiricalBackEnd() {
  // One function serves every name: it captures nothing and takes the method from the row's
  // `variant` when the back end is made.
  for (const NamedModel& m : kModels)
    RegisterEnergyModel(
        m.name, [](const protocol::catalogue::MethodRow& row) { return MakeSemiEmpiricalBackEnd(row.variant); });
}

}  // namespace engine::se
