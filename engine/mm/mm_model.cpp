#include "engine/mm/mm_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <type_traits>
#include <unordered_map>

#include <OpenMM.h>

#include "protocol/close_contacts.h"
#include "engine/mm/small_system_kernel.h"
#include "engine/mm/force_field_forms.h"
#include "engine/mm/pair_kernel.h"
#include "engine/mm/bonded_forces.h"
#include "engine/mm/model_lookup.h"
#include "engine/mm/pair_forces.h"

// OpenMM 7.7 keeps copies of tabulated functions and its plugins' kernel
// factories for the life of the process; the leak checker of sanitizer builds
// is told that those are OpenMM's own. Weak, so that a program with a list of
// its own keeps that one.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libOpenMM\n"; }

namespace engine::mm {
namespace {

using forms::kKjPerKcal;
using forms::kNmPerAngstrom;
constexpr double kPi = 3.14159265358979323846;

// ---- OpenMM platform ----------------------------------------------------------------------------

OpenMM::Platform& PlatformFor(const MmOptions& o, int32_t atoms) {
  const bool reference = o.platform == MmOptions::Platform::Reference ||
                         (o.platform == MmOptions::Platform::Automatic && atoms <= kReferencePlatformAtoms);
  // The reference platform is OpenMM's own; the plugins (CPU and the
  // graphics cards' platforms) are loaded only when another one is wanted.
  if (reference) return OpenMM::Platform::getPlatformByName("Reference");
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/openmm/plugins", "/usr/lib/openmm/plugins"}) {
      try {
        OpenMM::Platform::loadPluginsFromDirectory(dir);
      } catch (const OpenMM::OpenMMException&) {
      }
    }
    try {
      OpenMM::Platform::loadPluginsFromDirectory(OpenMM::Platform::getDefaultPluginsDirectory());
    } catch (const OpenMM::OpenMMException&) {
    }
  });
  try {
    return OpenMM::Platform::getPlatformByName("CPU");
  } catch (const OpenMM::OpenMMException&) {
  }
  return OpenMM::Platform::getPlatformByName("Reference");
}

// The refusal of overlapping atoms: the first pairs by number, and how many
// more there are.
std::string OverlapText(const std::vector<protocol::mm::CloseContact>& overlaps) {
  constexpr size_t kShown = 5;
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(2);
  for (size_t k = 0; k < overlaps.size() && k < kShown; ++k) {
    const protocol::mm::CloseContact& c = overlaps[k];
    s << (k ? "; " : "") << "atoms " << c.first + 1 << " and " << c.second + 1 << " overlap (" << c.distance
      << " Å apart)";
  }
  if (overlaps.size() > kShown) s << "; " << overlaps.size() - kShown << " more pairs";
  return s.str();
}

// Why the atoms' positions cannot be computed: a coordinate that is not
// finite or absurdly far out, or two atoms on top of each other; empty when
// they can.
std::string RefusalOfMmPositions(const std::vector<MmAtom>& atoms, const MmOptions& o) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  std::vector<std::array<double, 3>> positions;
  std::vector<std::vector<int32_t>> neighbours;
  positions.reserve(n);
  neighbours.reserve(n);
  for (int32_t i = 0; i < n; ++i) {
    const auto& r = atoms[i].position;
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2]) || std::fabs(r[0]) > 1e6 ||
        std::fabs(r[1]) > 1e6 || std::fabs(r[2]) > 1e6) {
      return "atom " + std::to_string(i + 1) + " has no valid position";
    }
    positions.push_back(r);
    neighbours.push_back(atoms[i].neighbours);
  }
  const std::vector<protocol::mm::CloseContact> overlaps =
      protocol::mm::FindOverlappingAtoms(positions, neighbours, o.periodic ? &o.box : nullptr);
  return overlaps.empty() ? std::string() : OverlapText(overlaps);
}

}  // namespace

// ---- The model ----------------------------------------------------------------------------------

struct MmModel::Impl {
  std::shared_ptr<const ParameterFile> parameters;
  std::vector<MmAtom> atoms;
  MmOptions options;
  std::vector<MmRestraint> restraints;
  std::vector<double> masses;
  std::vector<bool> fixed;
  std::vector<double> charges;
  OpenMM::System system;
  std::unique_ptr<OpenMM::VerletIntegrator> integrator;
  std::unique_ptr<OpenMM::Context> context;
  std::array<bool, kTermCount> termUsed{};
  int groupMask = 0;                  // the force groups of the included terms
  std::unique_ptr<PairKernel> pairs;  // the non-bonded pairs, when not OpenMM's
  // The pair kernel as built, before any neighbour list: a kept model takes
  // it again for a new job, so that its pairs add up in the order of a new
  // model's.
  std::unique_ptr<PairKernel> pairsAsBuilt;
  // The non-bonded pairs of a small system without a cut-off, when not OpenMM's.
  std::unique_ptr<AllPairsKernel> allPairs;
  // Its bonded terms too, when OpenMM is left nothing else.
  std::unique_ptr<SmallBondedKernel> bonded;
  int openMmGroups = 0;  // the force groups that hold an OpenMM force
};

MmModel::MmModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MmModel::~MmModel() = default;

int32_t MmModel::atomCount() const { return static_cast<int32_t>(impl_->atoms.size()); }
const std::vector<double>& MmModel::masses() const { return impl_->masses; }
const std::vector<bool>& MmModel::fixed() const { return impl_->fixed; }
const std::vector<double>& MmModel::charges() const { return impl_->charges; }
const void* MmModel::system() const { return &impl_->system; }

std::unique_ptr<MmModel> MmModel::Clone(int32_t threads) const {
  MmOptions o = impl_->options;
  o.threads = threads;
  std::string error;
  return BuildShared(impl_->parameters, impl_->atoms, o, impl_->restraints, &error);
}

std::unique_ptr<MmModel> MmModel::Build(const ParameterFile& p, const std::vector<MmAtom>& atoms, const MmOptions& o,
                                        const std::vector<MmRestraint>& restraints, std::string* error) {
  return BuildShared(std::make_shared<const ParameterFile>(p), atoms, o, restraints, error);
}

namespace {

// Why the options cannot be computed; empty when they can.
std::string RefusalOfOptions(const MmOptions& o) {
  if (o.cutoff != CutoffKind::None || o.periodic) {
    if (!(o.outerCutoff > 0)) return "the outer cut-off must be above 0 Å";
    if (o.cutoff == CutoffKind::Switched && !(o.innerCutoff >= 0 && o.innerCutoff < o.outerCutoff)) {
      return "the inner cut-off must lie between 0 Å and the outer cut-off";
    }
  }
  if (o.periodic) {
    const double edge = std::min({o.box[0], o.box[1], o.box[2]});
    if (!(edge > 0)) return "periodic boundaries need a box";
    if (o.cutoff != CutoffKind::None && 2 * o.outerCutoff > edge) {
      return "the outer cut-off must be at most half the smallest box edge";
    }
  }
  return "";
}

// The atoms without a type of the parameter file; empty when every atom has one.
std::string RefusalOfTypes(const ParameterFile& p, const std::vector<MmAtom>& atoms) {
  std::string untyped;
  int32_t count = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i].type <= 0 || atoms[i].type >= p.typeCount()) {
      if (++count <= 20) untyped += (untyped.empty() ? "" : ", ") + std::to_string(i + 1);
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " atom" + (count == 1 ? " has" : "s have") + " no force-field type: " + untyped +
         (count > 20 ? ", ..." : "");
}

// The restraints as forces of the restraint group; false, with the reason,
// when one names an atom outside the system.
bool AddRestraintForces(OpenMM::System& system, const std::vector<MmRestraint>& restraints, int32_t n,
                        std::string* error) {
  if (restraints.empty()) return true;
  auto* tether = new OpenMM::CustomExternalForce("kJ*k*100*((x-x0)^2 + (y-y0)^2 + (z-z0)^2)");
  for (const char* name : {"k", "x0", "y0", "z0"}) tether->addPerParticleParameter(name);
  auto* dist = new OpenMM::CustomBondForce("kJ*k*(10*r - r0)^2");
  dist->addPerBondParameter("k");
  dist->addPerBondParameter("r0");
  auto* angle = new OpenMM::CustomAngleForce("kJ*k*(theta - t0)^2");
  angle->addPerAngleParameter("k");
  angle->addPerAngleParameter("t0");
  auto* tors = new OpenMM::CustomTorsionForce("kJ*k*d^2; d = dt - 2*pi*floor((dt + pi)/(2*pi)); dt = theta - t0");
  tors->addGlobalParameter("pi", kPi);
  tors->addPerTorsionParameter("k");
  tors->addPerTorsionParameter("t0");
  for (OpenMM::Force* f : std::initializer_list<OpenMM::Force*>{tether, dist, angle, tors}) {
    f->setForceGroup(static_cast<int>(Term::Restraint));
  }
  tether->addGlobalParameter("kJ", kKjPerKcal);
  dist->addGlobalParameter("kJ", kKjPerKcal);
  angle->addGlobalParameter("kJ", kKjPerKcal);
  tors->addGlobalParameter("kJ", kKjPerKcal);
  for (const MmRestraint& r : restraints) {
    const int32_t count = static_cast<int32_t>(r.kind) + 1;
    for (int32_t k = 0; k < count; ++k) {
      if (r.atoms[k] < 0 || r.atoms[k] >= n) {
        *error = "a restraint names atom " + std::to_string(r.atoms[k] + 1) + ", which is not in the system";
        for (OpenMM::Force* f : std::initializer_list<OpenMM::Force*>{tether, dist, angle, tors}) delete f;
        return false;
      }
    }
    const auto& a = r.atoms;
    switch (r.kind) {
      case RestraintKind::Tether:
        tether->addParticle(a[0], {r.forceConstant, r.target[0] * kNmPerAngstrom, r.target[1] * kNmPerAngstrom,
                                   r.target[2] * kNmPerAngstrom});
        break;
      case RestraintKind::Distance:
        dist->addBond(a[0], a[1], {r.forceConstant, r.target[0]});
        break;
      case RestraintKind::Angle:
        angle->addAngle(a[0], a[1], a[2], {r.forceConstant, r.target[0]});
        break;
      case RestraintKind::Torsion:
        tors->addTorsion(a[0], a[1], a[2], a[3], {r.forceConstant, r.target[0]});
        break;
    }
  }
  system.addForce(tether);
  system.addForce(dist);
  system.addForce(angle);
  system.addForce(tors);
  return true;
}

// The terms the run's components include, by the forces the system holds
// (restraints have no component bit and always count).
std::array<bool, kTermCount> UsedTerms(const OpenMM::System& system, int32_t components) {
  std::array<bool, kTermCount> used{};
  const int32_t bitOf[kTermCount] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x10, 0};
  for (int k = 0; k < system.getNumForces(); ++k) {
    int g = system.getForce(k).getForceGroup();
    if (g == kCombinedPairGroup) continue;
    for (int t = 0; t < kTermCount; ++t) {
      if (build::kPairGroupOf[t] == g) g = t;
    }
    if (bitOf[g] == 0 || (components & bitOf[g]) != 0) used[g] = true;
  }
  return used;
}

// The force groups of the total energy: each included term's, and the
// combined pair force's when every pair term it holds counts, else the pair
// terms' own.
int TotalGroupMask(const std::array<bool, kTermCount>& used, const build::PairSettings& s) {
  bool combined = !s.ownPairs;
  for (int t = 0; t < kTermCount; ++t) {
    if (build::kPairGroupOf[t] >= 0 && s.hasPairForce[t] && !used[t]) combined = false;
  }
  int mask = 0;
  for (int t = 0; t < kTermCount; ++t) {
    if (!used[t]) continue;
    mask |= 1 << t;
    if (build::kPairGroupOf[t] >= 0 && !combined && !s.ownPairs) mask |= 1 << build::kPairGroupOf[t];
  }
  if (combined) mask |= 1 << kCombinedPairGroup;
  return mask;
}

// The force groups that hold an OpenMM force OpenMM computes: with the
// pairs ours (the 1-4 pairs among them), OpenMM computes the other terms
// alone.
int OpenMmGroups(const OpenMM::System& system, bool allPairs) {
  int groups = 0;
  for (int k = 0; k < system.getNumForces(); ++k) groups |= 1 << system.getForce(k).getForceGroup();
  if (allPairs) {
    int pairGroups = 1 << kCombinedPairGroup;
    for (Term t : {Term::VanDerWaals, Term::HydrogenBond, Term::Electrostatic}) {
      const int g = static_cast<int>(t);
      pairGroups |= 1 << g | 1 << build::kPairGroupOf[g];
    }
    groups &= ~pairGroups;
  }
  return groups;
}

}  // namespace

std::unique_ptr<MmModel> MmModel::BuildShared(const std::shared_ptr<const ParameterFile>& shared,
                                              const std::vector<MmAtom>& atoms, const MmOptions& o,
                                              const std::vector<MmRestraint>& restraints, std::string* error) {
  const ParameterFile& p = *shared;
  std::string scratch;
  if (error == nullptr) error = &scratch;
  const int32_t n = static_cast<int32_t>(atoms.size());
  if (p.kind == 6) {
    *error = "the Zandor parameter sets hold no molecular-mechanics terms";
    return nullptr;
  }
  if (n == 0) {
    *error = "the system holds no atom";
    return nullptr;
  }
  if (*error = RefusalOfOptions(o); !error->empty()) return nullptr;
  if (*error = RefusalOfTypes(p, atoms); !error->empty()) return nullptr;
  // Positions: finite, and no two atoms on top of each other.
  if (*error = RefusalOfMmPositions(atoms, o); !error->empty()) return nullptr;
  build::Topology top;
  if (!build::MakeTopology(atoms, &top, error)) return nullptr;

  auto impl = std::make_unique<Impl>();
  impl->parameters = shared;
  impl->atoms = atoms;
  impl->options = o;
  impl->restraints = restraints;
  OpenMM::System& system = impl->system;
  build::TermLookup lookup(p, atoms);
  if (!lookup.ClassifyBonds(top, error)) return nullptr;
  std::vector<double> charge = build::AtomCharges(lookup, top, o);
  for (int32_t i = 0; i < n; ++i) {
    const double m = atoms[i].mass > 0 ? atoms[i].mass : p.masses[atoms[i].type];
    impl->masses.push_back(m);
    impl->fixed.push_back(atoms[i].fixed);
    impl->charges.push_back(charge[i]);
    system.addParticle(m);
  }
  if (o.periodic) {
    system.setDefaultPeriodicBoxVectors(OpenMM::Vec3(o.box[0] * kNmPerAngstrom, 0, 0),
                                        OpenMM::Vec3(0, o.box[1] * kNmPerAngstrom, 0),
                                        OpenMM::Vec3(0, 0, o.box[2] * kNmPerAngstrom));
  }
  // The bonded terms, for OpenMM and for our own kernel of small systems.
  SmallBondedTerms bonded;
  bonded.stretchBendScale = forms::kOrvStretchBendScale;
  build::MissingReport missing(p, atoms);
  build::BondedTarget target{system, bonded, missing};
  build::AddStretches(lookup, top, target);
  const std::vector<bool> straight = build::AddBends(lookup, top, target);
  build::AddTorsionsAndImpropers(lookup, top, straight, target);
  if (!missing.empty()) {
    *error = missing.Text();
    return nullptr;
  }
  // The non-bonded terms: van der Waals (and hydrogen bonds) by pairs of the
  // types present, electrostatics by charges.
  const build::PairTables tables = build::MakePairTables(p, atoms);
  build::PairSettings pairs = build::MakePairSettings(lookup.orvel(), o, top, tables, std::move(charge));
  build::AddPairForces(system, atoms, o, top, tables, pairs);
  if (!AddRestraintForces(system, restraints, n, error)) return nullptr;
  impl->termUsed = UsedTerms(system, o.components);
  if (pairs.ownPairs) {
    impl->pairs = std::make_unique<PairKernel>(build::MakePairKernelSetup(atoms, o, top, tables, pairs, &impl->termUsed));
    impl->pairsAsBuilt = std::make_unique<PairKernel>(*impl->pairs);
  }
  if (pairs.allPairs) {
    impl->allPairs = std::make_unique<AllPairsKernel>(build::MakeAllPairsSetup(atoms, top, tables, pairs, impl->termUsed));
  }
  // With every pair ours, and without restraints, nothing is left for
  // OpenMM to compute when our list holds every bonded term OpenMM's forces
  // hold.
  if ((pairs.allPairs || pairs.ownPairs) && restraints.empty() && build::BondedTermCount(system) == bonded.Count()) {
    impl->bonded = std::make_unique<SmallBondedKernel>(std::move(bonded));
  }
  impl->groupMask = TotalGroupMask(impl->termUsed, pairs);
  impl->openMmGroups = OpenMmGroups(system, pairs.allPairs || pairs.ownPairs);

  impl->integrator = std::make_unique<OpenMM::VerletIntegrator>(0.001);
  std::unique_ptr<MmModel> model(new MmModel(std::move(impl)));
  // A model whose every term is ours evaluates without a context.
  if (model->impl_->bonded) return model;
  model->impl_->context = model->NewContext(*model->impl_->integrator, error);
  if (!model->impl_->context) return nullptr;
  return model;
}

// ---- The kept model ------------------------------------------------------------------------------

namespace {

void AppendKeyBytes(std::string* key, const void* data, size_t size) {
  key->append(static_cast<const char*>(data), size);
}
// Scalars and arrays of them (no padding bytes).
template <class... T>
void AppendKeyValues(std::string* key, const T&... values) {
  static_assert((std::is_trivially_copyable_v<T> && ...));
  (AppendKeyBytes(key, &values, sizeof values), ...);
}
template <class T>
void AppendKeyList(std::string* key, const std::vector<T>& list) {
  AppendKeyValues(key, list.size());
  if (!list.empty()) AppendKeyBytes(key, list.data(), list.size() * sizeof(T));
}

// Everything a model is built from but the coordinates: two jobs of equal
// keys over the same parameter file build the same model.
std::string KeyOfMmModel(const std::vector<MmAtom>& atoms, const MmOptions& o,
                         const std::vector<MmRestraint>& restraints) {
  std::string key;
  AppendKeyValues(&key, atoms.size());
  for (const MmAtom& a : atoms) {
    AppendKeyValues(&key, a.atomicNumber, a.type, a.charge, a.mass, a.fixed);
    AppendKeyList(&key, a.neighbours);
    AppendKeyList(&key, a.bondOrders);
  }
  AppendKeyValues(&key, o.distanceDependentDielectric, o.inverseDielectricScale, o.vdw14Scale,
                  o.electrostatic14Scale, o.cutoff, o.innerCutoff, o.outerCutoff, o.periodic, o.box,
                  o.orvelElectrostatics, o.components, o.threads, o.platform, o.openMmPairs);
  AppendKeyValues(&key, restraints.size());
  for (const MmRestraint& r : restraints) AppendKeyValues(&key, r.kind, r.atoms, r.forceConstant, r.target);
  return key;
}

// The server's last model, kept for the next job of the same system: the
// optimisations of a search differ only in their coordinates, and building
// the OpenMM system and context (compiling every custom force's expressions)
// costs more than the small systems' computations.
struct MmKeptModel {
  std::mutex mutex;
  std::shared_ptr<const ParameterFile> parameters;
  std::string key;
  std::shared_ptr<MmModel> model;
};

// Never destroyed: its OpenMM context must not outlive OpenMM's own platforms
// at exit.
MmKeptModel& KeptModelOfServer() {
  static MmKeptModel* kept = new MmKeptModel;
  return *kept;
}

}  // namespace

bool MmModel::TakeNewPositions(const std::vector<MmAtom>& atoms, std::string* error) {
  if (std::string why = RefusalOfMmPositions(atoms, impl_->options); !why.empty()) {
    *error = why;
    return false;
  }
  for (size_t i = 0; i < atoms.size(); ++i) impl_->atoms[i].position = atoms[i].position;
  if (impl_->pairs) *impl_->pairs = *impl_->pairsAsBuilt;
  return true;
}

std::shared_ptr<MmModel> MmModel::BuildOrReuse(const std::shared_ptr<const ParameterFile>& parameters,
                                               const std::vector<MmAtom>& atoms, const MmOptions& options,
                                               const std::vector<MmRestraint>& restraints, std::string* error,
                                               bool* reused) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  if (reused) *reused = false;
  std::string key = KeyOfMmModel(atoms, options, restraints);
  MmKeptModel& kept = KeptModelOfServer();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    // Taken only when no earlier job still holds it: a model evaluates for
    // one job at a time.
    if (kept.model && kept.model.use_count() == 1 && kept.parameters == parameters && kept.key == key) {
      if (!kept.model->TakeNewPositions(atoms, error)) return nullptr;
      if (reused) *reused = true;
      return kept.model;
    }
  }
  std::shared_ptr<MmModel> built = BuildShared(parameters, atoms, options, restraints, error);
  if (!built) return nullptr;
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.parameters = parameters;
  kept.key = std::move(key);
  kept.model = built;
  return built;
}

std::unique_ptr<OpenMM::Context> MmModel::NewContext(OpenMM::Integrator& integrator, std::string* error) const {
  try {
    OpenMM::Platform& platform = PlatformFor(impl_->options, atomCount());
    std::map<std::string, std::string> properties;
    if (platform.getName() == "CPU" && impl_->options.threads > 0) {
      properties["Threads"] = std::to_string(impl_->options.threads);
    }
    integrator.setIntegrationForceGroups(impl_->groupMask);
    return std::make_unique<OpenMM::Context>(impl_->system, integrator, platform, properties);
  } catch (const OpenMM::OpenMMException& e) {
    if (error) *error = std::string("the force field cannot be set up: ") + e.what();
    return nullptr;
  }
}

int MmModel::totalGroups() const { return impl_->groupMask; }

bool MmModel::pairsOnOpenMm() const { return impl_->pairs == nullptr && impl_->allPairs == nullptr; }

bool MmModel::smallSystemKernels() const { return impl_->allPairs != nullptr; }

bool MmModel::evaluatesWithoutOpenMm() const { return impl_->bonded != nullptr; }

bool MmModel::Evaluate(const std::vector<double>& xyz, double* energy, std::vector<double>* gradient,
                       TermEnergies* terms, std::string* error) {
  const int32_t n = atomCount();
  if (static_cast<int32_t>(xyz.size()) != 3 * n) {
    if (error) *error = "the coordinates do not match the system";
    return false;
  }
  // A small system whose every term is ours asks OpenMM nothing.
  const bool onOpenMm = impl_->bonded == nullptr;
  try {
    if (onOpenMm) {
      std::vector<OpenMM::Vec3> positions(n);
      for (int32_t i = 0; i < n; ++i) {
        positions[i] = OpenMM::Vec3(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) * kNmPerAngstrom;
      }
      impl_->context->setPositions(positions);
    }
    const int types = OpenMM::State::Energy | (gradient ? OpenMM::State::Forces : 0);
    // With the terms asked for, each term's group is computed once on its
    // own and the forces summed, so the terms cost no second evaluation.
    double total = 0;
    std::vector<OpenMM::Vec3> forces;
    const bool own = impl_->pairs != nullptr || impl_->allPairs != nullptr;
    if (terms) {
      terms->fill(0.0);
      if (gradient) forces.assign(n, OpenMM::Vec3());
      for (int t = 0; t < kTermCount; ++t) {
        if (!impl_->termUsed[t]) continue;
        const int groups = ((1 << t) | (build::kPairGroupOf[t] >= 0 && !own ? 1 << build::kPairGroupOf[t] : 0)) & impl_->openMmGroups;
        // A term whose forces are all ours (the pairs) asks OpenMM nothing.
        if (groups == 0 || !onOpenMm) continue;
        const OpenMM::State state = impl_->context->getState(types, false, groups);
        (*terms)[t] = state.getPotentialEnergy() / kKjPerKcal;
        total += (*terms)[t];
        if (gradient) {
          const auto& f = state.getForces();
          for (int32_t i = 0; i < n; ++i) forces[i] += f[i];
        }
      }
    } else if (onOpenMm && (impl_->groupMask & impl_->openMmGroups) != 0) {
      const OpenMM::State state = impl_->context->getState(types, false, impl_->groupMask & impl_->openMmGroups);
      total = state.getPotentialEnergy() / kKjPerKcal;
      if (gradient) forces = state.getForces();
    } else if (gradient) {
      forces.assign(n, OpenMM::Vec3());
    }
    std::vector<double> pairGradient;
    if (own) {
      if (gradient) pairGradient.assign(3 * n, 0.0);
      PairSums sums;
      if (impl_->pairs) {
        sums = impl_->pairs->Compute(xyz, gradient ? &pairGradient : nullptr);
      } else {
        const AllPairsSums all = impl_->allPairs->Compute(xyz, gradient ? &pairGradient : nullptr);
        sums.vanDerWaals = all.vanDerWaals, sums.hydrogenBond = all.hydrogenBond, sums.electrostatic = all.electrostatic;
      }
      if (impl_->bonded) {
        const auto& used = impl_->termUsed;
        const std::array<double, 3> b =
            impl_->bonded->Compute(xyz, gradient ? &pairGradient : nullptr, {used[0], used[1], used[2]});
        for (int t = 0; t < 3; ++t) {
          if (!used[t]) continue;
          total += b[t];
          if (terms) (*terms)[t] += b[t];
        }
      }
      total += sums.vanDerWaals + sums.hydrogenBond + sums.electrostatic;
      if (terms) {
        (*terms)[static_cast<int>(Term::VanDerWaals)] += sums.vanDerWaals;
        (*terms)[static_cast<int>(Term::HydrogenBond)] += sums.hydrogenBond;
        (*terms)[static_cast<int>(Term::Electrostatic)] += sums.electrostatic;
      }
    }
    if (!std::isfinite(total)) {
      if (error) *error = "the energy is not finite: atoms overlap or the structure has broken apart";
      return false;
    }
    if (std::fabs(total) > protocol::mm::kLargestSoundEnergy) {
      if (error) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the energy is %.3g kcal/mol, beyond %.0e: atoms overlap or the structure has broken apart",
                      total, protocol::mm::kLargestSoundEnergy);
        *error = text;
      }
      return false;
    }
    if (energy) *energy = total;
    if (gradient) {
      gradient->resize(3 * n);
      for (int32_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
          const double g = -forces[i][k] / kKjPerKcal * kNmPerAngstrom + (own ? pairGradient[3 * i + k] : 0.0);
          if (!std::isfinite(g)) {
            if (error) *error = "the gradient of atom " + std::to_string(i + 1) + " is not finite";
            return false;
          }
          (*gradient)[3 * i + k] = g;
        }
      }
    }
  } catch (const OpenMM::OpenMMException& e) {
    if (error) *error = std::string("the energy cannot be computed: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace engine::mm
