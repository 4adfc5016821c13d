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
std::string OverlapText(const std::vector<CloseContact>& overlaps) {
  constexpr size_t kShown = 5;
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(2);
  for (size_t k = 0; k < overlaps.size() && k < kShown; ++k) {
    const CloseContact& c = overlaps[k];
    s << (k ? "; " : "") << "atoms " << c.first + 1 << " and " << c.second + 1 << " overlap (" << c.distance
      << " Å apart)";
  }
  if (overlaps.size() > kShown) s << "; " << overlaps.size() - kShown << " more pairs";
  return s.str();
}

// ---- Topology -----------------------------------------------------------------------------------

struct Topology {
  std::vector<std::array<int32_t, 2>> bonds;
  std::vector<std::array<int32_t, 3>> angles;    // centre in the middle
  std::vector<std::array<int32_t, 4>> torsions;  // about the middle bond
  std::vector<std::array<int32_t, 2>> pairs14;   // i < j, neither 1-2 nor 1-3
  std::vector<std::set<int32_t>> excluded;       // 1-2, 1-3 and 1-4 partners
};

bool Bonded(const std::vector<MmAtom>& atoms, int32_t a, int32_t b) {
  const auto& n = atoms[a].neighbours;
  return std::find(n.begin(), n.end(), b) != n.end();
}

bool MakeTopology(const std::vector<MmAtom>& atoms, Topology* top, std::string* error) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  // Neighbour lists must be mutual and inside the system.
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : atoms[i].neighbours) {
      if (j < 0 || j >= n || j == i || !Bonded(atoms, j, i)) {
        *error = "atom " + std::to_string(i + 1) + " names a neighbour " + std::to_string(j + 1) +
                 " that is not bonded back to it";
        return false;
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : atoms[i].neighbours) {
      if (i < j) top->bonds.push_back({i, j});
    }
    const auto& nb = atoms[i].neighbours;
    for (size_t a = 0; a < nb.size(); ++a) {
      for (size_t b = a + 1; b < nb.size(); ++b) top->angles.push_back({nb[a], i, nb[b]});
    }
  }
  for (const auto& b : top->bonds) {
    for (int32_t i : atoms[b[0]].neighbours) {
      if (i == b[1]) continue;
      for (int32_t l : atoms[b[1]].neighbours) {
        if (l == b[0] || l == i) continue;
        top->torsions.push_back({i, b[0], b[1], l});
      }
    }
  }
  top->excluded.assign(n, {});
  for (int32_t i = 0; i < n; ++i) {
    std::set<int32_t> near;  // within two bonds
    for (int32_t j : atoms[i].neighbours) {
      near.insert(j);
      for (int32_t k : atoms[j].neighbours) {
        if (k != i) near.insert(k);
      }
    }
    std::set<int32_t> far;
    for (int32_t j : atoms[i].neighbours) {
      for (int32_t k : atoms[j].neighbours) {
        for (int32_t l : atoms[k].neighbours) {
          if (l != i && near.count(l) == 0) far.insert(l);
        }
      }
    }
    for (int32_t j : far) {
      if (i < j) top->pairs14.push_back({i, j});
    }
    top->excluded[i] = near;
    top->excluded[i].insert(far.begin(), far.end());
  }
  return true;
}

// Smallest ring size (3 or 4) that an angle or torsion closes, 0 otherwise.
int32_t AngleRing(const std::vector<MmAtom>& atoms, const std::array<int32_t, 3>& a) {
  if (Bonded(atoms, a[0], a[2])) return 3;
  for (int32_t k : atoms[a[0]].neighbours) {
    if (k != a[1] && Bonded(atoms, k, a[2])) return 4;
  }
  return 0;
}

// Whether the ends of a torsion path a-b-c-d close a five-membered ring
// through one more atom.
bool TorsionInFiveRing(const std::vector<MmAtom>& atoms, const std::array<int32_t, 4>& d) {
  for (int32_t x : atoms[d[0]].neighbours) {
    if (x != d[1] && x != d[2] && x != d[3] && Bonded(atoms, x, d[3])) return true;
  }
  return false;
}

// ---- Parameter look-up --------------------------------------------------------------------------

// How well an entry's types fit the atoms' types: -1 no fit, else a score,
// lower the better: wildcards count most, then types matched through their
// bonded equivalent (`bondedAs`, by type index; null when the set has none).
int32_t Fit(const std::array<int32_t, 4>& entry, const int32_t* types, int32_t count, bool reversed,
            const std::vector<int32_t>* bondedAs = nullptr) {
  int32_t wild = 0, equivalent = 0;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t e = entry[c];
    const int32_t t = reversed ? types[count - 1 - c] : types[c];
    if (e == 0) {
      ++wild;
    } else if (e == t) {
    } else if (bondedAs != nullptr && t > 0 && t < static_cast<int32_t>(bondedAs->size()) && (*bondedAs)[t] == e) {
      ++equivalent;
    } else {
      return -1;
    }
  }
  return 8 * wild + equivalent;
}

// The best entry for the types in either direction: the best fit, then the
// first in table order. -1 when none fits.
int32_t FindEntry(const EntryTable* table, const int32_t* types, int32_t count, bool bothWays, bool* reversed,
                  const std::vector<int32_t>* bondedAs = nullptr) {
  if (table == nullptr) return -1;
  int32_t best = -1, bestWild = 1 << 20;
  for (size_t e = 0; e < table->size(); ++e) {
    for (int pass = 0; pass < (bothWays ? 2 : 1); ++pass) {
      const int32_t w = Fit(table->types[e], types, count, pass == 1, bondedAs);
      if (w >= 0 && w < bestWild) {
        best = static_cast<int32_t>(e);
        bestWild = w;
        if (reversed) *reversed = pass == 1;
      }
    }
  }
  return best;
}

// The entry for the types whose class column `column` holds `code` as
// written, or `reversedCode` read backwards; -1 when none fits.
int32_t FindWithClass(const EntryTable* table, const int32_t* types, int32_t count, size_t column, int32_t code,
                      int32_t reversedCode, bool* reversed) {
  if (table == nullptr) return -1;
  int32_t best = -1, bestWild = 1 << 20;
  for (size_t e = 0; e < table->size(); ++e) {
    for (int pass = 0; pass < 2; ++pass) {
      if (table->values[e][column] != (pass == 0 ? code : reversedCode)) continue;
      const int32_t w = Fit(table->types[e], types, count, pass == 1);
      if (w >= 0 && w < bestWild) {
        best = static_cast<int32_t>(e);
        bestWild = w;
        *reversed = pass == 1;
      }
    }
  }
  return best;
}

// The bond order of a-b as the atom records give it, 0 when not known.
int32_t BondOrder(const std::vector<MmAtom>& atoms, int32_t a, int32_t b) {
  const auto& n = atoms[a].neighbours;
  const size_t k = static_cast<size_t>(std::find(n.begin(), n.end(), b) - n.begin());
  return k < atoms[a].bondOrders.size() ? atoms[a].bondOrders[k] : 0;
}

// The Orvel+ types of atoms of aromatic rings: MMFF94's aromatic types by
// their symbols (benzene and pyridine rings, five-membered rings and their
// ions).
bool IsOrvelAromaticType(const std::string& name) {
  static const std::set<std::string> kAromatic = {"CB",   "NPYD", "NPYL", "NPD+", "NPOX", "STHI", "OFUR",
                                                  "C5A",  "C5B",  "C5",   "N5A",  "N5B",  "N5",   "N5M",
                                                  "CIM+", "NIM+", "N5A+", "N5B+", "N5+",  "N5OX"};
  return kAromatic.count(name) != 0;
}

// Orvel+ reads bonds written aromatic as MMFF94 counts them: a bond between
// two atoms of aromatic types stays aromatic; any other (a ring MMFF94 does
// not count aromatic, such as a pyridone's or the six-membered ring of an
// indolizine) is single or double as a Kekule structure of those atoms has
// it. A carbon with three neighbours and a nitrogen with two need a double
// bond there unless they have one already; the others take single bonds.
// Fills `orders` with the orders of those bonds by their atoms (lower first).
// Answers false, with the atoms left without a double bond, when no Kekule
// structure exists.
bool KekuleOrders(const ParameterFile& p, const std::vector<MmAtom>& atoms,
                  std::map<std::pair<int32_t, int32_t>, int32_t>* orders, std::vector<int32_t>* unmatched) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  std::vector<char> aromatic(n, 0), needy(n, 0);
  for (int32_t i = 0; i < n; ++i) aromatic[i] = IsOrvelAromaticType(p.TypeName(atoms[i].type));
  std::vector<std::vector<int32_t>> partners(n);
  for (int32_t i = 0; i < n; ++i) {
    bool written = false, multiple = false;
    for (size_t k = 0; k < atoms[i].neighbours.size(); ++k) {
      const int32_t j = atoms[i].neighbours[k];
      const int32_t order = k < atoms[i].bondOrders.size() ? atoms[i].bondOrders[k] : 0;
      multiple = multiple || order == 2 || order == 3;
      if (order != 4 || (aromatic[i] && aromatic[j])) continue;
      written = true;
      if (i < j) (*orders)[{i, j}] = 1;
    }
    const size_t degree = atoms[i].neighbours.size();
    needy[i] = written && !aromatic[i] && !multiple &&
               ((atoms[i].atomicNumber == 6 && degree == 3) || (atoms[i].atomicNumber == 7 && degree == 2));
  }
  for (const auto& [bond, order] : *orders) {
    if (needy[bond.first] && needy[bond.second]) {
      partners[bond.first].push_back(bond.second);
      partners[bond.second].push_back(bond.first);
    }
  }
  // Pairs the atoms that need a double bond by backtracking; the rings this
  // meets are small, and a bound on the steps keeps a pathological input
  // from running long.
  std::vector<int32_t> mate(n, -1);
  int64_t steps = 0;
  std::function<bool(int32_t)> pair = [&](int32_t from) -> bool {
    int32_t i = from;
    while (i < n && (!needy[i] || mate[i] >= 0)) ++i;
    if (i == n) return true;
    if (++steps > 200000) return false;
    for (int32_t j : partners[i]) {
      if (mate[j] >= 0) continue;
      mate[i] = j, mate[j] = i;
      if (pair(i + 1)) return true;
      mate[i] = -1, mate[j] = -1;
    }
    return false;
  };
  if (!pair(0)) {
    for (int32_t i = 0; i < n; ++i) {
      if (needy[i]) unmatched->push_back(i);
    }
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (mate[i] > i) (*orders)[{i, mate[i]}] = 2;
  }
  return true;
}

// Type-keyed caches of the searches above, so that a protein's thousands of
// equal terms look their entry up once.
struct LookupCache {
  const std::vector<int32_t>* bondedAs = nullptr;  // the set's bonded equivalents, null when none
  std::map<std::array<int32_t, 5>, int32_t> found;
  int32_t Get(int32_t tag, const EntryTable* table, const int32_t* types, int32_t count, bool bothWays) {
    std::array<int32_t, 5> key{tag, -1, -1, -1, -1};
    for (int32_t c = 0; c < count; ++c) key[c + 1] = types[c];
    auto it = found.find(key);
    if (it != found.end()) return it->second;
    const int32_t e = FindEntry(table, types, count, bothWays, nullptr, bondedAs);
    found.emplace(key, e);
    return e;
  }
};

// ---- Missing parameters -------------------------------------------------------------------------

class MissingReport {
 public:
  explicit MissingReport(const ParameterFile& p, const std::vector<MmAtom>& atoms) : p_(p), atoms_(atoms) {}
  void Add(const char* term, std::initializer_list<int32_t> ids) {
    ++count_;
    if (count_ > 20) return;
    std::ostringstream s;
    s << term << " ";
    bool first = true;
    for (int32_t a : ids) s << (first ? "" : "-") << (a + 1), first = false;
    s << " (";
    first = true;
    for (int32_t a : ids) s << (first ? "" : "-") << p_.TypeName(atoms_[a].type), first = false;
    s << ")";
    lines_.push_back(s.str());
  }
  bool empty() const { return count_ == 0; }
  std::string Text() const {
    std::string t = "no parameters for " + std::to_string(count_) + " term" + (count_ == 1 ? "" : "s") + ": ";
    for (size_t i = 0; i < lines_.size(); ++i) t += (i ? ", " : "") + lines_[i];
    if (count_ > lines_.size()) t += ", ...";
    return t;
  }

 private:
  const ParameterFile& p_;
  const std::vector<MmAtom>& atoms_;
  size_t count_ = 0;
  std::vector<std::string> lines_;
};

// ---- Van der Waals pair values ------------------------------------------------------------------

struct PairValues {
  double a = 0, b = 0;  // A/r^12 - B/r^6, kcal/mol with r in Å
};

double Col(const TypeTable* t, size_t column, int32_t type) {
  if (t == nullptr || column >= t->columns.size()) return 0;
  return t->columns[column][type];
}

PairValues Combine(int32_t format, const TypeTable* table, int32_t i, int32_t j) {
  PairValues v;
  if (format == kVdwSigmaEpsilon) {
    const double s = std::sqrt(std::max(0.0, Col(table, 0, i) * Col(table, 0, j)));
    const double e = std::sqrt(std::max(0.0, Col(table, 1, i) * Col(table, 1, j)));
    v.a = 4 * e * std::pow(s, 12);
    v.b = 4 * e * std::pow(s, 6);
  } else if (format == kVdwSlaterKirkwood) {
    const double ai = Col(table, 0, i), aj = Col(table, 0, j);
    const double ni = Col(table, 1, i), nj = Col(table, 1, j);
    const double den = (ni > 0 ? std::sqrt(ai / ni) : 0) + (nj > 0 ? std::sqrt(aj / nj) : 0);
    v.b = den > 0 ? forms::kSlaterKirkwood * ai * aj / den : 0;
    v.a = 0.5 * v.b * std::pow(Col(table, 2, i) + Col(table, 2, j), 6);
  } else {  // R* epsilon
    const double r = Col(table, 0, i) + Col(table, 0, j);
    const double e = std::sqrt(std::max(0.0, Col(table, 1, i) * Col(table, 1, j)));
    v.a = e * std::pow(r, 12);
    v.b = 2 * e * std::pow(r, 6);
  }
  return v;
}

PairValues FromPairLine(int32_t format, const std::vector<double>& values) {
  PairValues v;
  if (format == kVdwAijBij) {
    v.a = values[0];
    v.b = values[1];
  } else if (format == kVdwSigmaEpsilon) {
    v.a = 4 * values[1] * std::pow(values[0], 12);
    v.b = 4 * values[1] * std::pow(values[0], 6);
  } else {
    v.a = values[1] * std::pow(values[0], 12);
    v.b = 2 * values[1] * std::pow(values[0], 6);
  }
  return v;
}

std::string SwitchExpression(const MmOptions& o) {
  switch (o.cutoff) {
    case CutoffKind::Switched: {
      std::ostringstream s;
      s.precision(17);
      const double ro2 = std::pow(o.outerCutoff * kNmPerAngstrom, 2), ri2 = std::pow(o.innerCutoff * kNmPerAngstrom, 2);
      // The polynomial is 1 at the inner distance, so clamping r² there
      // gives the whole switch without a branch.
      s << "; sw = (" << ro2 << " - sr2)^2 * (" << ro2 << " + 2*sr2 - 3*" << ri2 << ") / " << std::pow(ro2 - ri2, 3)
        << "; sr2 = max(r^2, " << ri2 << ")";
      return s.str();
    }
    case CutoffKind::Shifted: {
      std::ostringstream s;
      s.precision(17);
      s << "; sw = (1 - r^2 / " << std::pow(o.outerCutoff * kNmPerAngstrom, 2) << ")^2";
      return s.str();
    }
    case CutoffKind::None:
      break;
  }
  return "; sw = 1";
}

bool IsOrvel(int32_t kind) { return kind == 0; }

// The terms of the bonded forces (stretch, bend and torsion groups) of an
// OpenMM system; -1 when one of them is of a kind the small-system kernel
// does not compute.
int64_t BondedTermCount(const OpenMM::System& system) {
  int64_t count = 0;
  for (int k = 0; k < system.getNumForces(); ++k) {
    const OpenMM::Force& f = system.getForce(k);
    if (f.getForceGroup() > static_cast<int>(Term::Torsion)) continue;
    if (const auto* b = dynamic_cast<const OpenMM::HarmonicBondForce*>(&f)) {
      count += b->getNumBonds();
    } else if (const auto* a = dynamic_cast<const OpenMM::HarmonicAngleForce*>(&f)) {
      count += a->getNumAngles();
    } else if (const auto* t = dynamic_cast<const OpenMM::PeriodicTorsionForce*>(&f)) {
      count += t->getNumTorsions();
    } else if (const auto* cb = dynamic_cast<const OpenMM::CustomBondForce*>(&f)) {
      count += cb->getNumBonds();
    } else if (const auto* ca = dynamic_cast<const OpenMM::CustomAngleForce*>(&f)) {
      count += ca->getNumAngles();
    } else if (const auto* ct = dynamic_cast<const OpenMM::CustomTorsionForce*>(&f)) {
      count += ct->getNumTorsions();
    } else if (const auto* cc = dynamic_cast<const OpenMM::CustomCompoundBondForce*>(&f)) {
      count += cc->getNumBonds();
    } else {
      return -1;
    }
  }
  return count;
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
  const std::vector<CloseContact> overlaps = FindOverlappingAtoms(positions, neighbours, o.periodic ? &o.box : nullptr);
  return overlaps.empty() ? std::string() : OverlapText(overlaps);
}

// Inverse powers of r for the pair expressions, as squares and cubes: the
// pair kernels compile those to multiplications, other powers to calls.
const std::string kInversePowers = "; ir6 = ir2^3; ir4 = ir2^2; ir2 = 1/r^2";

// The force group of each pair term's non-bonded force, -1 for the other
// terms (their forces, and the 1-4 pairs, sit in the group of the term).
constexpr int kPairGroupOf[kTermCount] = {
    -1, -1, -1, kCombinedPairGroup + 1, kCombinedPairGroup + 2, kCombinedPairGroup + 3, -1};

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
  // Options.
  if (o.cutoff != CutoffKind::None || o.periodic) {
    if (!(o.outerCutoff > 0)) {
      *error = "the outer cut-off must be above 0 Å";
      return nullptr;
    }
    if (o.cutoff == CutoffKind::Switched && !(o.innerCutoff >= 0 && o.innerCutoff < o.outerCutoff)) {
      *error = "the inner cut-off must lie between 0 Å and the outer cut-off";
      return nullptr;
    }
  }
  if (o.periodic) {
    const double edge = std::min({o.box[0], o.box[1], o.box[2]});
    if (!(edge > 0)) {
      *error = "periodic boundaries need a box";
      return nullptr;
    }
    if (o.cutoff != CutoffKind::None && 2 * o.outerCutoff > edge) {
      *error = "the outer cut-off must be at most half the smallest box edge";
      return nullptr;
    }
  }
  // Types.
  {
    std::string untyped;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (atoms[i].type <= 0 || atoms[i].type >= p.typeCount()) {
        if (++count <= 20) untyped += (untyped.empty() ? "" : ", ") + std::to_string(i + 1);
      }
    }
    if (count > 0) {
      *error = std::to_string(count) + " atom" + (count == 1 ? " has" : "s have") + " no force-field type: " + untyped +
               (count > 20 ? ", ..." : "");
      return nullptr;
    }
  }
  // Positions: finite, and no two atoms on top of each other.
  if (*error = RefusalOfMmPositions(atoms, o); !error->empty()) return nullptr;
  Topology top;
  if (!MakeTopology(atoms, &top, error)) return nullptr;

  auto impl = std::make_unique<Impl>();
  impl->parameters = shared;
  impl->atoms = atoms;
  impl->options = o;
  impl->restraints = restraints;
  OpenMM::System& system = impl->system;
  MissingReport missing(p, atoms);
  const bool orvel = IsOrvel(p.kind);
  LookupCache cache;
  const std::vector<int32_t>* bondedAs = !orvel && !p.bondedAs.empty() ? &p.bondedAs : nullptr;
  cache.bondedAs = bondedAs;
  // Orvel+ bond classes: a single bond between two types that the
  // conjugated-stretch record names (two atoms of conjugated systems) is of
  // class 1, and its stretch, its charge increment and the bends and torsions
  // across it take the records of that class; every other bond is of class 0.
  std::map<std::pair<int32_t, int32_t>, int32_t> classOfBond;
  const EntryTable* conjugatedStretch = orvel ? p.Entries(kTagOrvConjugatedStretch) : nullptr;
  std::map<std::pair<int32_t, int32_t>, int32_t> kekule;
  if (orvel) {
    std::vector<int32_t> unmatched;
    if (!KekuleOrders(p, atoms, &kekule, &unmatched)) {
      std::string list;
      for (size_t k = 0; k < unmatched.size() && k < 20; ++k)
        list += (k == 0 ? "" : ", ") + std::to_string(unmatched[k] + 1);
      *error = "the aromatic bonds of atoms " + list + (unmatched.size() > 20 ? ", ..." : "") +
               " do not make single and double bonds for their types";
      return nullptr;
    }
  }
  for (const auto& b : top.bonds) {
    const auto written = kekule.find({b[0], b[1]});
    const int32_t order = written != kekule.end() ? written->second : BondOrder(atoms, b[0], b[1]);
    if (conjugatedStretch == nullptr || order != 1) continue;
    const int32_t t[2] = {atoms[b[0]].type, atoms[b[1]].type};
    if (cache.Get(kTagOrvConjugatedStretch, conjugatedStretch, t, 2, true) >= 0) classOfBond[{b[0], b[1]}] = 1;
  }
  auto bondClass = [&](int32_t a, int32_t b) {
    auto it = classOfBond.find({std::min(a, b), std::max(a, b)});
    return it == classOfBond.end() ? 0 : it->second;
  };
  // The stretch line of a bond (-1 none) and the table that holds it.
  auto stretchLine = [&](int32_t a, int32_t b, const EntryTable** table) {
    const int32_t t[2] = {atoms[a].type, atoms[b].type};
    const int32_t tag = bondClass(a, b) == 1 ? kTagOrvConjugatedStretch : orvel ? kTagOrvStretch : kTagStretch;
    *table = p.Entries(tag);
    return cache.Get(tag, *table, t, 2, true);
  };
  // Orvel+ with bond dipoles takes its charges from the bond charge
  // increments of the stretch table's last column: along a bond written
  // I J, the atom of type J gains the increment and the atom of type I loses it.
  std::vector<double> charge(n);
  for (int32_t i = 0; i < n; ++i) charge[i] = atoms[i].charge;
  if (orvel && o.orvelElectrostatics <= 1) {
    std::fill(charge.begin(), charge.end(), 0.0);
    for (const auto& b : top.bonds) {
      const int32_t t[2] = {atoms[b[0]].type, atoms[b[1]].type};
      const EntryTable* table = nullptr;
      const int32_t e = stretchLine(b[0], b[1], &table);
      if (e < 0) continue;  // reported with the stretches
      const double d = table->values[e][3];
      const bool asWritten = table->types[e][0] == t[0] || table->types[e][0] == 0;
      charge[b[asWritten ? 1 : 0]] += d;
      charge[b[asWritten ? 0 : 1]] -= d;
    }
    // Formal charges: an atom keeps (1 - M u) of its own, M its neighbours
    // and u its type's sharing factor, and gains u q0 of each neighbour's.
    if (const TypeTable* formal = p.ByType(kTagOrvFormalCharges)) {
      const auto& q0 = formal->columns[0];
      const auto& u = formal->columns[1];
      for (int32_t i = 0; i < n; ++i) {
        const int32_t t = atoms[i].type;
        charge[i] += (1 - static_cast<double>(atoms[i].neighbours.size()) * u[t]) * q0[t];
        for (int32_t k : atoms[i].neighbours) charge[i] += u[atoms[k].type] * q0[atoms[k].type];
      }
    }
  }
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
  auto group = [](Term t) { return static_cast<int>(t); };
  // The same bonded terms for our own kernel of small systems.
  SmallBondedTerms bonded;
  bonded.stretchBendScale = forms::kOrvStretchBendScale;
  auto types = [&](std::initializer_list<int32_t> ids, int32_t* out) {
    int32_t k = 0;
    for (int32_t a : ids) out[k++] = atoms[a].type;
  };

  // Stretches.
  {
    auto* harmonic = new OpenMM::HarmonicBondForce();
    system.addForce(harmonic);
    auto* cubic = new OpenMM::CustomBondForce("kJ*k*d^2*(1 + cs*d + q*cs^2*d^2); d = 10*r - r0");
    cubic->addGlobalParameter("kJ", kKjPerKcal);
    cubic->addGlobalParameter("cs", p.cubicStretch.value_or(0.0));
    cubic->addGlobalParameter("q", forms::kOrvQuarticFactor);
    cubic->addPerBondParameter("k");
    cubic->addPerBondParameter("r0");
    for (const auto& b : top.bonds) {
      const EntryTable* table = nullptr;
      const int32_t e = stretchLine(b[0], b[1], &table);
      if (e < 0) {
        missing.Add("stretch", {b[0], b[1]});
        continue;
      }
      const auto& v = table->values[e];
      if (orvel) {
        cubic->addBond(b[0], b[1], {forms::kOrvStretchScale * v[0], v[1]});
        bonded.stretches.push_back({b[0], b[1], forms::kOrvStretchScale * v[0], v[1], p.cubicStretch.value_or(0.0), 0});
      } else {
        harmonic->addBond(b[0], b[1], v[1] * kNmPerAngstrom, forms::HarmonicPerNm2(v[0]));
        bonded.stretches.push_back({b[0], b[1], v[0], v[1], 0.0, 0});
      }
    }
    harmonic->setForceGroup(group(Term::Stretch));
    cubic->setForceGroup(group(Term::Stretch));
    if (cubic->getNumBonds() > 0) {
      system.addForce(cubic);
    } else {
      delete cubic;
    }
  }
  // Bends and Urey-Bradley terms. Orvel+ marks the centres of straight bends:
  // a torsion about a bond of such a linear atom has no term.
  std::vector<bool> straight(n, false);
  {
    auto* bend = new OpenMM::HarmonicAngleForce();
    auto* ub = new OpenMM::HarmonicBondForce();
    auto* cubicBend = new OpenMM::CustomAngleForce("kJ*k*d^2*(1 + cb*d); d = theta - t0");
    cubicBend->addGlobalParameter("kJ", kKjPerKcal);
    cubicBend->addGlobalParameter("cb", forms::kOrvBendCubic);
    cubicBend->addPerAngleParameter("k");
    cubicBend->addPerAngleParameter("t0");
    auto* stretchBend = new OpenMM::CustomCompoundBondForce(
        3, "kJ*f*(k1*(10*distance(p1, p2) - r1) + k2*(10*distance(p3, p2) - r2))*(angle(p1, p2, p3) - t0)");
    stretchBend->addGlobalParameter("kJ", kKjPerKcal);
    stretchBend->addGlobalParameter("f", forms::kOrvStretchBendScale);
    for (const char* name : {"k1", "k2", "r1", "r2", "t0"}) stretchBend->addPerBondParameter(name);
    // The straight bend of a linear centre (an angle of 180°).
    auto* straightBend = new OpenMM::CustomAngleForce("kJ*k*(1 + cos(theta))");
    straightBend->addGlobalParameter("kJ", kKjPerKcal);
    straightBend->addPerAngleParameter("k");
    const EntryTable* ubTable = p.Entries(kTagUreyBradley);
    for (const auto& a : top.angles) {
      int32_t t[3];
      types({a[0], a[1], a[2]}, t);
      if (orvel) {
        const int32_t ring = AngleRing(atoms, a);
        const int32_t first = bondClass(a[0], a[1]), last = bondClass(a[2], a[1]);
        int32_t tag = ring == 3 ? kTagOrvBendRing3 : ring == 4 ? kTagOrvBendRing4 : kTagOrvBend;
        int32_t e = -1;
        bool reversed = false;
        if (first != 0 || last != 0) {
          // A bend across a bond of class 1 takes the line of its classes
          // (none in three- and four-membered rings).
          tag = kTagOrvConjugatedBend;
          if (ring == 0) e = FindWithClass(p.Entries(tag), t, 3, 4, first + 2 * last, last + 2 * first, &reversed);
        } else {
          e = cache.Get(tag, p.Entries(tag), t, 3, true);
          if (e < 0 && tag != kTagOrvBend) e = cache.Get(tag = kTagOrvBend, p.Entries(kTagOrvBend), t, 3, true);
          if (e >= 0) reversed = !(p.Entries(tag)->types[e][0] == t[0] || p.Entries(tag)->types[e][0] == 0);
        }
        if (e < 0) {
          missing.Add("bend", {a[0], a[1], a[2]});
          continue;
        }
        const EntryTable* table = p.Entries(tag);
        const auto& v = table->values[e];
        if (v[1] == 180.0) {
          straightBend->addAngle(a[0], a[1], a[2], {forms::kOrvMdynePerAngstrom * v[0]});
          bonded.straightBends.push_back({a[0], a[1], a[2], forms::kOrvMdynePerAngstrom * v[0]});
          straight[a[1]] = true;
          continue;
        }
        const double t0 = v[1] * kPi / 180.0;
        cubicBend->addAngle(a[0], a[1], a[2], {forms::kOrvBendScale * v[0], t0});
        bonded.bends.push_back({a[0], a[1], a[2], forms::kOrvBendScale * v[0], t0, forms::kOrvBendCubic});
        if (v[2] != 0 || v[3] != 0) {
          // The stretch-bend constants go with the bonds of the first and
          // the last type of the line as written.
          const double kFirst = reversed ? v[3] : v[2], kLast = reversed ? v[2] : v[3];
          const EntryTable *table1 = nullptr, *table2 = nullptr;
          const int32_t s1 = stretchLine(a[0], a[1], &table1);
          const int32_t s2 = stretchLine(a[2], a[1], &table2);
          if (s1 >= 0 && s2 >= 0) {
            stretchBend->addBond({a[0], a[1], a[2]}, {kFirst, kLast, table1->values[s1][1], table2->values[s2][1], t0});
            bonded.stretchBends.push_back(
                {a[0], a[1], a[2], kFirst, kLast, table1->values[s1][1], table2->values[s2][1], t0});
          }
        }
        continue;
      }
      const EntryTable* table = p.Entries(kTagBend);
      const int32_t e = cache.Get(kTagBend, table, t, 3, true);
      if (e < 0) {
        missing.Add("bend", {a[0], a[1], a[2]});
        continue;
      }
      bend->addAngle(a[0], a[1], a[2], table->values[e][1], forms::HarmonicPerRad2(table->values[e][0]));
      bonded.bends.push_back({a[0], a[1], a[2], table->values[e][0], table->values[e][1], 0.0});
      const int32_t u = cache.Get(kTagUreyBradley, ubTable, t, 3, true);
      if (u >= 0 && ubTable->values[u][0] != 0) {
        ub->addBond(a[0], a[2], ubTable->values[u][1] * kNmPerAngstrom, forms::HarmonicPerNm2(ubTable->values[u][0]));
        bonded.stretches.push_back({a[0], a[2], ubTable->values[u][0], ubTable->values[u][1], 0.0, 1});
      }
    }
    bend->setForceGroup(group(Term::Bend));
    ub->setForceGroup(group(Term::Bend));
    cubicBend->setForceGroup(group(Term::Bend));
    stretchBend->setForceGroup(group(Term::Bend));
    straightBend->setForceGroup(group(Term::Bend));
    for (OpenMM::Force* f : std::initializer_list<OpenMM::Force*>{cubicBend, stretchBend, straightBend}) {
      const bool used = f == cubicBend      ? cubicBend->getNumAngles() > 0
                        : f == straightBend ? straightBend->getNumAngles() > 0
                                            : stretchBend->getNumBonds() > 0;
      if (used) {
        system.addForce(f);
      } else {
        delete f;
      }
    }
    system.addForce(bend);
    if (ub->getNumBonds() > 0) {
      system.addForce(ub);
    } else {
      delete ub;
    }
  }
  // Torsions and impropers.
  {
    auto* periodic = new OpenMM::PeriodicTorsionForce();
    periodic->setForceGroup(group(Term::Torsion));
    system.addForce(periodic);
    for (const auto& d : top.torsions) {
      int32_t t[4];
      types({d[0], d[1], d[2], d[3]}, t);
      if (orvel) {
        if (straight[d[1]] || straight[d[2]]) continue;
        // Four-membered rings, then five-membered ones, have their own
        // constants where the tables give them; then a torsion across a
        // bond of class 1 takes the line of its class (1 the middle bond, 2
        // only an outer one), and the others the general ones.
        const bool ring4 = Bonded(atoms, d[0], d[3]);
        const int32_t torsionClass = bondClass(d[1], d[2]) == 1                                 ? 1
                                     : bondClass(d[0], d[1]) == 1 || bondClass(d[2], d[3]) == 1 ? 2
                                                                                                : 0;
        int32_t tag = ring4 ? kTagOrvTorsionRing4 : TorsionInFiveRing(atoms, d) ? kTagOrvTorsionRing5 : kTagOrvTorsion;
        int32_t e = tag == kTagOrvTorsion ? -1 : cache.Get(tag, p.Entries(tag), t, 4, true);
        if (e < 0 && torsionClass != 0) {
          bool reversed = false;
          tag = kTagOrvConjugatedTorsion;
          e = FindWithClass(p.Entries(tag), t, 4, 3, torsionClass, torsionClass, &reversed);
        } else if (e < 0) {
          e = cache.Get(tag = kTagOrvTorsion, p.Entries(kTagOrvTorsion), t, 4, true);
        }
        if (e < 0) {
          missing.Add("torsion", {d[0], d[1], d[2], d[3]});
          continue;
        }
        const auto& v = p.Entries(tag)->values[e];
        const double phase[3] = {0, kPi, 0};
        for (int k = 0; k < 3; ++k) {
          if (v[k] != 0) {
            periodic->addTorsion(d[0], d[1], d[2], d[3], k + 1, phase[k], v[k] / 2 * kKjPerKcal);
            bonded.torsions.push_back({d[0], d[1], d[2], d[3], k + 1, phase[k], v[k] / 2});
          }
        }
        continue;
      }
      const EntryTable* table = p.Entries(kTagTorsion);
      const int32_t e = cache.Get(kTagTorsion, table, t, 4, true);
      if (e < 0) {
        missing.Add("torsion", {d[0], d[1], d[2], d[3]});
        continue;
      }
      const int32_t run = std::max(1, table->termCounts[e]);
      for (int32_t k = e; k < e + run && k < static_cast<int32_t>(table->size()); ++k) {
        periodic->addTorsion(d[0], d[1], d[2], d[3], table->periodicity[k], table->values[k][1],
                             table->values[k][0] * kKjPerKcal);
        bonded.torsions.push_back(
            {d[0], d[1], d[2], d[3], table->periodicity[k], table->values[k][1], table->values[k][0]});
      }
    }
    // Impropers: every atom with three neighbours is a candidate centre; the
    // entry that fits best over the orders of the outer atoms gives the term.
    const EntryTable* fourier = p.Entries(kTagFourierImproper);
    const EntryTable* quadratic = p.Entries(kTagQuadraticImproper);
    auto* quad = new OpenMM::CustomTorsionForce("kJ*k*d^2; d = dt - 2*pi*floor((dt + pi)/(2*pi)); dt = theta - psi0");
    quad->addGlobalParameter("kJ", kKjPerKcal);
    quad->addGlobalParameter("pi", kPi);
    quad->addPerTorsionParameter("k");
    quad->addPerTorsionParameter("psi0");
    quad->setForceGroup(group(Term::Torsion));
    for (int32_t c = 0; c < n && (fourier != nullptr || quadratic != nullptr) && !orvel; ++c) {
      if (atoms[c].neighbours.size() != 3) continue;
      std::array<int32_t, 3> outer{atoms[c].neighbours[0], atoms[c].neighbours[1], atoms[c].neighbours[2]};
      std::sort(outer.begin(), outer.end());
      const EntryTable* table = fourier != nullptr ? fourier : quadratic;
      int32_t bestEntry = -1, bestWild = 1 << 20;
      std::array<int32_t, 4> bestAtoms{};
      do {
        // Fourier impropers keep the centre third, quadratic ones first.
        const std::array<int32_t, 4> q = fourier != nullptr ? std::array<int32_t, 4>{outer[0], outer[1], c, outer[2]}
                                                            : std::array<int32_t, 4>{c, outer[0], outer[1], outer[2]};
        int32_t t[4];
        types({q[0], q[1], q[2], q[3]}, t);
        for (size_t e = 0; e < table->size(); ++e) {
          for (int pass = 0; pass < 2; ++pass) {
            const int32_t w = Fit(table->types[e], t, 4, pass == 1, bondedAs);
            if (w >= 0 && (w < bestWild || (w == bestWild && static_cast<int32_t>(e) < bestEntry))) {
              bestEntry = static_cast<int32_t>(e);
              bestWild = w;
              bestAtoms = q;
            }
          }
        }
      } while (std::next_permutation(outer.begin(), outer.end()));
      if (bestEntry < 0) continue;
      const auto& v = table->values[bestEntry];
      const auto& q = bestAtoms;
      if (fourier != nullptr) {
        periodic->addTorsion(q[0], q[1], q[2], q[3], table->periodicity[bestEntry], v[1], v[0] * kKjPerKcal);
        bonded.torsions.push_back({q[0], q[1], q[2], q[3], table->periodicity[bestEntry], v[1], v[0]});
      } else {
        quad->addTorsion(q[0], q[1], q[2], q[3], {v[0], v[1]});
        bonded.impropers.push_back({q[0], q[1], q[2], q[3], v[0], v[1]});
      }
    }
    if (quad->getNumTorsions() > 0) {
      system.addForce(quad);
    } else {
      delete quad;
    }
    // Orvel+ out-of-plane bends at every atom with three neighbours whose
    // type has lines: Wilson's angle of each neighbour out of the plane of the
    // centre and the other two, all three with the constant of the line of
    // the centre's type and the odd one out among the neighbours' types (the
    // one that differs from the other two, or the common one).
    const EntryTable* oop = orvel ? p.Entries(kTagOrvOutOfPlane) : nullptr;
    // The lines by all three neighbours: the centre's type, then its
    // neighbours' types in ascending order.
    const EntryTable* oopBy = orvel ? p.Entries(kTagOrvOutOfPlaneByNeighbours) : nullptr;
    std::map<std::array<int32_t, 4>, int32_t> byNeighbours;
    std::set<int32_t> centresByNeighbours;
    for (size_t e = 0; oopBy != nullptr && e < oopBy->size(); ++e) {
      std::array<int32_t, 4> key = oopBy->types[e];
      std::sort(key.begin() + 1, key.end());
      byNeighbours.emplace(key, static_cast<int32_t>(e));
      centresByNeighbours.insert(key[0]);
    }
    auto* wilson = new OpenMM::CustomCompoundBondForce(
        4,
        "kJ*k*asin(s)^2; s = (nx*lx + ny*ly + nz*lz)/sqrt((nx^2 + ny^2 + nz^2)*(lx^2 + ly^2 + lz^2));"
        "nx = ay*bz - az*by; ny = az*bx - ax*bz; nz = ax*by - ay*bx;"
        "ax = x1 - x2; ay = y1 - y2; az = z1 - z2; bx = x3 - x2; by = y3 - y2; bz = z3 - z2;"
        "lx = x4 - x2; ly = y4 - y2; lz = z4 - z2");
    wilson->addGlobalParameter("kJ", kKjPerKcal);
    wilson->addPerBondParameter("k");
    wilson->setForceGroup(group(Term::Torsion));
    // Each neighbour of centre c out of the plane of c and the other two.
    auto addWilson = [&](int32_t c, double k) {
      if (k == 0) return;
      const auto& nb = atoms[c].neighbours;
      wilson->addBond({nb[0], c, nb[1], nb[2]}, {k});
      wilson->addBond({nb[0], c, nb[2], nb[1]}, {k});
      wilson->addBond({nb[1], c, nb[2], nb[0]}, {k});
      bonded.wilsons.push_back({nb[0], c, nb[1], nb[2], k});
      bonded.wilsons.push_back({nb[0], c, nb[2], nb[1], k});
      bonded.wilsons.push_back({nb[1], c, nb[2], nb[0], k});
    };
    for (int32_t c = 0; c < n && (oop != nullptr || oopBy != nullptr); ++c) {
      const auto& nb = atoms[c].neighbours;
      if (nb.size() != 3) continue;
      if (centresByNeighbours.count(atoms[c].type) != 0) {
        std::array<int32_t, 4> key{atoms[c].type, atoms[nb[0]].type, atoms[nb[1]].type, atoms[nb[2]].type};
        std::sort(key.begin() + 1, key.end());
        const auto found = byNeighbours.find(key);
        if (found == byNeighbours.end()) {
          missing.Add("out-of-plane bend", {nb[0], c, nb[1], nb[2]});
          continue;
        }
        addWilson(c, forms::kOrvOutOfPlaneScale * oopBy->values[found->second][0]);
        continue;
      }
      if (oop == nullptr) continue;
      bool centreListed = false;
      for (size_t e = 0; e < oop->size() && !centreListed; ++e) centreListed = oop->types[e][0] == atoms[c].type;
      if (!centreListed) continue;
      const int32_t ta = atoms[nb[0]].type, tb = atoms[nb[1]].type, tc = atoms[nb[2]].type;
      const int32_t odd = ta == tb ? tc : ta == tc ? tb : tb == tc ? ta : -1;
      int32_t e = -1;
      for (int32_t other : {odd, ta, tb, tc}) {
        if (other < 0 || e >= 0) continue;
        const int32_t key[2] = {atoms[c].type, other};
        e = cache.Get(kTagOrvOutOfPlane, oop, key, 2, false);
      }
      if (e < 0) {
        missing.Add("out-of-plane bend", {nb[0], c, nb[1], nb[2]});
        continue;
      }
      addWilson(c, forms::kOrvOutOfPlaneScale * oop->values[e][0]);
    }
    if (wilson->getNumBonds() > 0) {
      system.addForce(wilson);
    } else {
      delete wilson;
    }
  }
  if (!missing.empty()) {
    *error = missing.Text();
    return nullptr;
  }

  // Non-bonded terms: van der Waals (and hydrogen bonds) by pairs of the types
  // present, electrostatics by charges.
  std::vector<int32_t> present;  // type index -> compact index
  std::vector<int32_t> compactOf(p.typeCount(), -1);
  for (const MmAtom& a : atoms) {
    if (compactOf[a.type] < 0) {
      compactOf[a.type] = static_cast<int32_t>(present.size());
      present.push_back(a.type);
    }
  }
  const int32_t m = static_cast<int32_t>(present.size());
  const int32_t atomFormat = orvel ? kVdwRStarEpsilon : (p.atomVdwFormat != 0 ? p.atomVdwFormat : kVdwRStarEpsilon);
  const int32_t pairFormat = p.pairVdwFormat != 0 ? p.pairVdwFormat : kVdwRStarEpsilon;
  const TypeTable* atomTable = p.ByType(orvel ? kTagOrvAtomVdw : kTagAtomVdw);
  const TypeTable* table14 = p.ByType(kTagAtomVdw14);
  std::vector<PairValues> vdw(m * m), vdw14(m * m), hbond(m * m);
  bool anyHbond = false;
  for (int32_t x = 0; x < m; ++x) {
    for (int32_t y = 0; y < m; ++y) {
      const int32_t i = present[x], j = present[y];
      if (orvel) {
        // Orvel+ pairs hold the radius R* (a, Å) and the depth ε (b, kcal/mol).
        vdw[x + m * y] = vdw14[x + m * y] =
            PairValues{Col(atomTable, 0, i) + Col(atomTable, 0, j),
                       std::sqrt(std::max(0.0, Col(atomTable, 1, i) * Col(atomTable, 1, j)))};
        continue;
      }
      vdw[x + m * y] = Combine(atomFormat, atomTable, i, j);
      if (table14 != nullptr &&
          (Col(table14, 0, i) != 0 || Col(table14, 1, i) != 0 || Col(table14, 0, j) != 0 || Col(table14, 1, j) != 0)) {
        // A type without a 1-4 line takes its ordinary values.
        TypeTable mixed;
        mixed.columns.assign(2, std::vector<double>(p.typeCount(), 0.0));
        for (int32_t t : {i, j}) {
          const bool own = Col(table14, 0, t) != 0 || Col(table14, 1, t) != 0;
          mixed.columns[0][t] = own ? Col(table14, 0, t) : Col(atomTable, 0, t);
          mixed.columns[1][t] = own ? Col(table14, 1, t) : Col(atomTable, 1, t);
        }
        vdw14[x + m * y] = Combine(kVdwRStarEpsilon, &mixed, i, j);
      } else {
        vdw14[x + m * y] = vdw[x + m * y];
      }
    }
  }
  if (const EntryTable* pairs = p.Entries(orvel ? kTagOrvPairVdw : kTagPairVdw)) {
    for (size_t e = 0; e < pairs->size(); ++e) {
      const int32_t x = compactOf[pairs->types[e][0]], y = compactOf[pairs->types[e][1]];
      if (x < 0 || y < 0) continue;
      if (orvel) {
        vdw[x + m * y] = vdw[y + m * x] = vdw14[x + m * y] = vdw14[y + m * x] =
            PairValues{pairs->values[e][0], pairs->values[e][1]};
      } else {
        vdw[x + m * y] = vdw[y + m * x] = FromPairLine(pairFormat, pairs->values[e]);
      }
    }
  }
  if (const EntryTable* hb = p.Entries(kTagHydrogenBond); hb != nullptr && !orvel) {
    for (size_t e = 0; e < hb->size(); ++e) {
      const int32_t x = compactOf[hb->types[e][0]], y = compactOf[hb->types[e][1]];
      if (x < 0 || y < 0) continue;
      hbond[x + m * y] = hbond[y + m * x] = PairValues{hb->values[e][0], hb->values[e][1]};
      vdw[x + m * y] = vdw[y + m * x] = PairValues{};
      anyHbond = true;
    }
  }
  const double vdw14Scale = orvel ? 1.0 : o.vdw14Scale;
  const bool charges = orvel ? o.orvelElectrostatics != 3 : o.inverseDielectricScale != 0;
  const double invD = orvel ? 1.0 : o.inverseDielectricScale;
  const bool rdep = !orvel && o.distanceDependentDielectric;
  const double elec14Scale = orvel ? forms::kOrvElectrostatic14Scale : o.electrostatic14Scale;
  // Coulomb constant in kJ/mol nm (constant dielectric) or kJ/mol nm² (distance-dependent).
  const double ke =
      (orvel ? forms::kOrvCoulomb : forms::kCoulombKcalAngstrom) * kKjPerKcal * invD * (rdep ? 0.01 : 0.1);
  // The pair expressions of the force field: van der Waals with the pair
  // functions A and B (or, for Orvel+, the buffered 14-7 form with R* in Å
  // and ε in kJ/mol), electrostatics of the charges q1 and q2.
  const std::string orvVdw = "E(t1, t2)*(1.07*Rs/(rA + 0.07*Rs))^7*(1.12*Rs^7/(rA^7 + 0.12*Rs^7) - 2)";
  const std::string orvVdwDefinitions = "; Rs = S(t1, t2); rA = 10*r";
  const std::string coulomb = orvel ? "ke*q1*q2/(r + dq)" : std::string("ke*q1*q2/") + (rdep ? "r^2" : "r");

  auto method = [&]() {
    if (o.periodic) return OpenMM::CustomNonbondedForce::CutoffPeriodic;
    return o.cutoff == CutoffKind::None ? OpenMM::CustomNonbondedForce::NoCutoff
                                        : OpenMM::CustomNonbondedForce::CutoffNonPeriodic;
  }();
  const double cutoffNm =
      (o.cutoff == CutoffKind::None && o.periodic ? 0.5 * std::min({o.box[0], o.box[1], o.box[2]}) * 0.999
                                                  : o.outerCutoff) *
      kNmPerAngstrom;
  const std::string sw = SwitchExpression(o);
  auto table = [&](const std::vector<PairValues>& v, bool first, double unit) {
    std::vector<double> values(m * m);
    for (int32_t k = 0; k < m * m; ++k) values[k] = (first ? v[k].a : v[k].b) * kKjPerKcal * unit;
    return new OpenMM::Discrete2DFunction(m, m, values);
  };
  // Orvel+: the radius in Å, the depth in kJ/mol.
  auto addOrvTables = [&](OpenMM::CustomNonbondedForce* f) {
    std::vector<double> radius(m * m);
    for (int32_t k = 0; k < m * m; ++k) radius[k] = vdw[k].a;
    f->addTabulatedFunction("S", new OpenMM::Discrete2DFunction(m, m, radius));
    f->addTabulatedFunction("E", table(vdw, false, 1.0));
  };
  auto nonbonded = [&](const std::string& expression, int forceGroup) {
    auto* f = new OpenMM::CustomNonbondedForce(expression + sw);
    f->setNonbondedMethod(method);
    if (method != OpenMM::CustomNonbondedForce::NoCutoff) f->setCutoffDistance(cutoffNm);
    f->setForceGroup(forceGroup);
    return f;
  };
  std::vector<std::pair<int, int>> exclusions;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : top.excluded[i]) {
      if (i < j) exclusions.emplace_back(i, j);
    }
  }
  const bool anyCharge = std::any_of(charge.begin(), charge.end(), [](double q) { return q != 0; });
  const bool electrostatics = charges && anyCharge;
  std::array<bool, kTermCount> hasPairForce{};
  hasPairForce[group(Term::VanDerWaals)] = true;
  hasPairForce[group(Term::HydrogenBond)] = anyHbond;
  hasPairForce[group(Term::Electrostatic)] = electrostatics;
  // Under a cut-off (and in a periodic box) the pairs of the force fields
  // other than Orvel+ are computed by our own pair kernel, not by OpenMM's
  // generic custom pair kernel.
  const bool ownPairs = !orvel && (o.cutoff != CutoffKind::None || o.periodic) && !o.openMmPairs;
  // A small system without a cut-off has every pair, the 1-4 pairs among
  // them, computed by our all-pairs kernel; OpenMM's system holds them as
  // well, for the contexts of dynamics.
  const bool allPairs = !ownPairs && o.cutoff == CutoffKind::None && !o.periodic && !o.openMmPairs && n <= kAllPairsAtoms;
  bool standard = false;  // the total's pairs from OpenMM's standard non-bonded force
  if (!ownPairs) {
    // Each pair term on its own, for the energies by term; the van der Waals
    // values by pair of types.
    {
      OpenMM::CustomNonbondedForce* f = nullptr;
      if (orvel) {
        f = nonbonded("sw*" + orvVdw + orvVdwDefinitions, kPairGroupOf[group(Term::VanDerWaals)]);
        addOrvTables(f);
      } else {
        f = nonbonded("sw*(A(t1, t2)*ir6^2 - B(t1, t2)*ir6)" + kInversePowers, kPairGroupOf[group(Term::VanDerWaals)]);
        f->addTabulatedFunction("A", table(vdw, true, 1e-12));
        f->addTabulatedFunction("B", table(vdw, false, 1e-6));
      }
      f->addPerParticleParameter("t");
      for (int32_t i = 0; i < n; ++i) f->addParticle({static_cast<double>(compactOf[atoms[i].type])});
      for (const auto& e : exclusions) f->addExclusion(e.first, e.second);
      system.addForce(f);
    }
    if (anyHbond) {
      auto* f = nonbonded("sw*(C(t1, t2)*ir6^2 - D(t1, t2)*ir4^2*ir2)" + kInversePowers,
                          kPairGroupOf[group(Term::HydrogenBond)]);
      f->addTabulatedFunction("C", table(hbond, true, 1e-12));
      f->addTabulatedFunction("D", table(hbond, false, 1e-10));
      f->addPerParticleParameter("t");
      for (int32_t i = 0; i < n; ++i) f->addParticle({static_cast<double>(compactOf[atoms[i].type])});
      for (const auto& e : exclusions) f->addExclusion(e.first, e.second);
      system.addForce(f);
    }
    if (electrostatics) {
      auto* f = nonbonded("sw*" + coulomb, kPairGroupOf[group(Term::Electrostatic)]);
      f->addGlobalParameter("ke", ke);
      if (orvel) f->addGlobalParameter("dq", forms::kOrvCoulombBuffer * kNmPerAngstrom);
      f->addPerParticleParameter("q");
      for (int32_t i = 0; i < n; ++i) f->addParticle({charge[i]});
      for (const auto& e : exclusions) f->addExclusion(e.first, e.second);
      system.addForce(f);
    }
    // Where the pair terms have OpenMM's own forms (no cut-off, a constant
    // dielectric, Lennard-Jones by the R*ε combining rule, which is
    // Lorentz-Berthelot, no pair-table line or hydrogen bond among the types
    // present), the total comes from OpenMM's standard non-bonded force: the
    // 1-4 pairs are its exceptions, with their own scaled values, and the 1-2
    // and 1-3 pairs exceptions without energy. The same energies as the custom
    // forms, at the speed of OpenMM's own kernels.
    standard =
        !orvel && !rdep && o.cutoff == CutoffKind::None && !o.periodic && !anyHbond && atomFormat == kVdwRStarEpsilon;
    for (int32_t x = 0; x < m && standard; ++x) {
      if (!(Col(atomTable, 0, present[x]) >= 0) || !(Col(atomTable, 1, present[x]) >= 0)) standard = false;
      for (int32_t y = 0; y < m && standard; ++y) {
        const PairValues c = Combine(atomFormat, atomTable, present[x], present[y]);
        if (c.a != vdw[x + m * y].a || c.b != vdw[x + m * y].b) standard = false;
      }
    }
    if (standard) {
      auto* nb = new OpenMM::NonbondedForce();
      nb->setNonbondedMethod(OpenMM::NonbondedForce::NoCutoff);
      nb->setForceGroup(kCombinedPairGroup);
      // OpenMM's Coulomb constant (its CODATA 2018 value) differs from ours
      // by 1.4e-8 relative: the charges carry the ratio, and the inverse
      // dielectric scale.
      const double epsilon0 = 1e-6 * 8.8541878128e-12 / (1.602176634e-19 * 1.602176634e-19 * 6.02214076e23);
      const double openmmCoulomb = 1 / (4 * kPi * epsilon0);  // 138.935457644 kJ nm/(mol e²)
      const double toOurs = forms::kCoulombKcalAngstrom * kKjPerKcal * kNmPerAngstrom / openmmCoulomb;
      const double qScale = electrostatics ? std::sqrt(invD * toOurs) : 0.0;
      const double sigmaOfRStar = 2.0 / std::pow(2.0, 1.0 / 6.0) * kNmPerAngstrom;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t t = atoms[i].type;
        nb->addParticle(charge[i] * qScale, Col(atomTable, 0, t) * sigmaOfRStar, Col(atomTable, 1, t) * kKjPerKcal);
      }
      std::set<std::pair<int32_t, int32_t>> is14;
      for (const auto& pr : top.pairs14) is14.insert({pr[0], pr[1]});
      for (const auto& e : exclusions) {
        if (is14.count(e) == 0) {
          nb->addException(e.first, e.second, 0.0, 1.0, 0.0);
          continue;
        }
        const double qq = electrostatics ? charge[e.first] * charge[e.second] * elec14Scale * invD * toOurs : 0.0;
        const int32_t x = compactOf[atoms[e.first].type], y = compactOf[atoms[e.second].type];
        const PairValues& v = vdw14[x + m * y];
        const double a = v.a * vdw14Scale, b = v.b * vdw14Scale;
        if (a > 0 && b > 0) {
          nb->addException(e.first, e.second, qq, std::pow(a / b, 1.0 / 6.0) * kNmPerAngstrom,
                           b * b / (4 * a) * kKjPerKcal);
        } else {
          nb->addException(e.first, e.second, qq, 1.0, 0.0);
        }
      }
      system.addForce(nb);
    } else {
      // The same pair terms as one force, for the total energy: one neighbour
      // list and one pass over the pairs. Where the van der Waals values follow
      // from per-atom columns by the combining rule (no pair-table line or
      // hydrogen bond replaces a combination), each atom carries its own columns
      // and the pair needs no table look-up.
      {
        bool mixable = (atomFormat == kVdwRStarEpsilon || atomFormat == kVdwSigmaEpsilon) && !anyHbond && !orvel;
        for (int32_t x = 0; x < m && mixable; ++x) {
          if (Col(atomTable, 0, present[x]) < 0 || Col(atomTable, 1, present[x]) < 0) mixable = false;
          for (int32_t y = 0; y < m && mixable; ++y) {
            const PairValues c = Combine(atomFormat, atomTable, present[x], present[y]);
            if (c.a != vdw[x + m * y].a || c.b != vdw[x + m * y].b) mixable = false;
          }
        }
        std::string terms = orvel     ? orvVdw
                            : mixable ? (atomFormat == kVdwRStarEpsilon ? "eps*(s6^2 - 2*s6)" : "4*eps*(s6^2 - s6)")
                                      : "A(t1, t2)*ir6^2 - B(t1, t2)*ir6";
        if (anyHbond) terms += " + C(t1, t2)*ir6^2 - D(t1, t2)*ir4^2*ir2";
        if (electrostatics) terms += " + " + coulomb;
        std::string definitions = orvel ? orvVdwDefinitions : mixable && !anyHbond ? "" : kInversePowers;
        if (mixable) {
          definitions += atomFormat == kVdwRStarEpsilon ? "; s6 = s2^3; s2 = ((R1 + R2)/r)^2; eps = e1*e2"
                                                        : "; s6 = s2^3; s2 = (g1*g2/r)^2; eps = e1*e2";
        }
        auto* f = nonbonded("sw*(" + terms + ")" + definitions, kCombinedPairGroup);
        if (orvel) {
          addOrvTables(f);
          f->addPerParticleParameter("t");
        } else if (mixable) {
          f->addPerParticleParameter(atomFormat == kVdwRStarEpsilon ? "R" : "g");
          f->addPerParticleParameter("e");
        } else {
          f->addTabulatedFunction("A", table(vdw, true, 1e-12));
          f->addTabulatedFunction("B", table(vdw, false, 1e-6));
          f->addPerParticleParameter("t");
        }
        if (anyHbond) {
          f->addTabulatedFunction("C", table(hbond, true, 1e-12));
          f->addTabulatedFunction("D", table(hbond, false, 1e-10));
        }
        if (electrostatics) {
          f->addGlobalParameter("ke", ke);
          if (orvel) f->addGlobalParameter("dq", forms::kOrvCoulombBuffer * kNmPerAngstrom);
          f->addPerParticleParameter("q");
        }
        for (int32_t i = 0; i < n; ++i) {
          std::vector<double> v;
          const int32_t t = atoms[i].type;
          if (!mixable) {
            v.push_back(static_cast<double>(compactOf[t]));
          } else if (atomFormat == kVdwRStarEpsilon) {
            // R* in nm; √ε in √(kJ/mol).
            v.push_back(Col(atomTable, 0, t) * kNmPerAngstrom);
            v.push_back(std::sqrt(Col(atomTable, 1, t) * kKjPerKcal));
          } else {
            // √σ in √nm; √ε in √(kJ/mol).
            v.push_back(std::sqrt(Col(atomTable, 0, t) * kNmPerAngstrom));
            v.push_back(std::sqrt(Col(atomTable, 1, t) * kKjPerKcal));
          }
          if (electrostatics) v.push_back(charge[i]);
          f->addParticle(v);
        }
        for (const auto& e : exclusions) f->addExclusion(e.first, e.second);
        system.addForce(f);
      }
    }
  }
  // 1-4 pairs, never cut off.
  {
    auto* v14 = new OpenMM::CustomBondForce(
        orvel ? "b*(1.07*a/(rA + 0.07*a))^7*(1.12*a^7/(rA^7 + 0.12*a^7) - 2); rA = 10*r" : "a/r^12 - b/r^6");
    v14->addPerBondParameter("a");
    v14->addPerBondParameter("b");
    v14->setForceGroup(group(Term::VanDerWaals));
    auto* e14 = new OpenMM::CustomBondForce(orvel ? "ke*qq/(r + dq)" : std::string("ke*qq/") + (rdep ? "r^2" : "r"));
    e14->addGlobalParameter("ke", ke);
    if (orvel) e14->addGlobalParameter("dq", forms::kOrvCoulombBuffer * kNmPerAngstrom);
    e14->addPerBondParameter("qq");
    e14->setForceGroup(group(Term::Electrostatic));
    for (const auto& pr : top.pairs14) {
      const int32_t x = compactOf[atoms[pr[0]].type], y = compactOf[atoms[pr[1]].type];
      const PairValues& v = vdw14[x + m * y];
      if (orvel) {
        if (v.b != 0) v14->addBond(pr[0], pr[1], {v.a, v.b * kKjPerKcal});
      } else if ((v.a != 0 || v.b != 0) && vdw14Scale != 0) {
        v14->addBond(pr[0], pr[1], {v.a * vdw14Scale * kKjPerKcal * 1e-12, v.b * vdw14Scale * kKjPerKcal * 1e-6});
      }
      const double qq = charge[pr[0]] * charge[pr[1]] * elec14Scale;
      if (charges && qq != 0) e14->addBond(pr[0], pr[1], {qq});
    }
    if (o.periodic) {
      v14->setUsesPeriodicBoundaryConditions(true);
      e14->setUsesPeriodicBoundaryConditions(true);
    }
    if (standard) {
      // The standard force's exceptions hold them for the total; these give
      // the terms.
      v14->setForceGroup(kPairGroupOf[group(Term::VanDerWaals)]);
      e14->setForceGroup(kPairGroupOf[group(Term::Electrostatic)]);
    }
    system.addForce(v14);
    system.addForce(e14);
  }
  // Restraints.
  if (!restraints.empty()) {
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
      f->setForceGroup(group(Term::Restraint));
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
          return nullptr;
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
  }
  // The component bit of each term; restraints have none and always count.
  const int32_t bitOf[kTermCount] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x10, 0};
  for (int k = 0; k < system.getNumForces(); ++k) {
    int g = system.getForce(k).getForceGroup();
    if (g == kCombinedPairGroup) continue;
    for (int t = 0; t < kTermCount; ++t) {
      if (kPairGroupOf[t] == g) g = t;
    }
    if (bitOf[g] == 0 || (o.components & bitOf[g]) != 0) impl->termUsed[g] = true;
  }
  if (ownPairs) {
    PairKernelSetup k;
    k.typeCount = m;
    for (const MmAtom& a : atoms) k.typeOf.push_back(compactOf[a.type]);
    k.a.assign(m * m, 0.0);
    k.b.assign(m * m, 0.0);
    if ((o.components & 0x8) != 0) {
      impl->termUsed[group(Term::VanDerWaals)] = true;
      for (int32_t x = 0; x < m * m; ++x) k.a[x] = vdw[x].a, k.b[x] = vdw[x].b;
    }
    if (anyHbond && (o.components & 0x20) != 0) {
      impl->termUsed[group(Term::HydrogenBond)] = true;
      for (const PairValues& v : hbond) k.c.push_back(v.a), k.d.push_back(v.b);
    }
    if (electrostatics && (o.components & 0x10) != 0) {
      impl->termUsed[group(Term::Electrostatic)] = true;
      k.charge = charge;
      k.coulomb = forms::kCoulombKcalAngstrom * invD;
      k.distanceDependent = rdep;
    }
    k.cutoff = static_cast<int32_t>(o.cutoff);
    k.inner = o.innerCutoff;
    k.outer = o.outerCutoff;
    k.periodic = o.periodic;
    k.box = o.box;
    k.excluded.assign(n, {});
    for (int32_t i = 0; i < n; ++i) k.excluded[i].assign(top.excluded[i].begin(), top.excluded[i].end());
    impl->pairs = std::make_unique<PairKernel>(std::move(k));
    impl->pairsAsBuilt = std::make_unique<PairKernel>(*impl->pairs);
  }
  if (allPairs) {
    AllPairsSetup k;
    k.typeCount = m;
    for (const MmAtom& a : atoms) k.typeOf.push_back(compactOf[a.type]);
    k.buffered147 = orvel;
    k.a.resize(m * m), k.b.resize(m * m), k.a14.resize(m * m), k.b14.resize(m * m);
    for (int32_t x = 0; x < m * m; ++x) {
      k.a[x] = vdw[x].a, k.b[x] = vdw[x].b;
      // Orvel+ takes its 1-4 pairs in full (R* and ε as they are).
      k.a14[x] = orvel ? vdw14[x].a : vdw14[x].a * vdw14Scale;
      k.b14[x] = orvel ? vdw14[x].b : vdw14[x].b * vdw14Scale;
    }
    if (anyHbond) {
      for (const PairValues& v : hbond) k.c.push_back(v.a), k.d.push_back(v.b);
    }
    if (electrostatics) k.charge = charge;
    k.coulomb = (orvel ? forms::kOrvCoulomb : forms::kCoulombKcalAngstrom) * invD;
    k.distanceDependent = rdep;
    k.coulombBuffer = orvel ? forms::kOrvCoulombBuffer : 0.0;
    k.electrostatic14Scale = elec14Scale;
    k.pairs14 = top.pairs14;
    k.excluded.assign(n, {});
    for (int32_t i = 0; i < n; ++i) k.excluded[i].assign(top.excluded[i].begin(), top.excluded[i].end());
    k.vanDerWaals = impl->termUsed[group(Term::VanDerWaals)];
    k.hydrogenBonds = impl->termUsed[group(Term::HydrogenBond)];
    k.electrostatics = impl->termUsed[group(Term::Electrostatic)];
    impl->allPairs = std::make_unique<AllPairsKernel>(k);
    // Without restraints nothing is left for OpenMM to compute, when our
    // list holds every bonded term OpenMM's forces hold.
    if (restraints.empty() && BondedTermCount(system) == bonded.Count()) {
      impl->bonded = std::make_unique<SmallBondedKernel>(std::move(bonded));
    }
  }
  // The total takes the combined pair force when every pair term it holds
  // counts, else the pair terms one by one.
  bool combined = !ownPairs;
  for (int t = 0; t < kTermCount; ++t) {
    if (kPairGroupOf[t] >= 0 && hasPairForce[t] && !impl->termUsed[t]) combined = false;
  }
  for (int t = 0; t < kTermCount; ++t) {
    if (!impl->termUsed[t]) continue;
    impl->groupMask |= 1 << t;
    if (kPairGroupOf[t] >= 0 && !combined && !ownPairs) impl->groupMask |= 1 << kPairGroupOf[t];
  }
  if (combined) impl->groupMask |= 1 << kCombinedPairGroup;
  for (int k = 0; k < system.getNumForces(); ++k) impl->openMmGroups |= 1 << system.getForce(k).getForceGroup();
  // With the pairs ours, OpenMM computes the other terms alone.
  if (allPairs) {
    int pairGroups = 1 << kCombinedPairGroup;
    for (Term t : {Term::VanDerWaals, Term::HydrogenBond, Term::Electrostatic}) {
      pairGroups |= 1 << group(t) | 1 << kPairGroupOf[group(t)];
    }
    impl->openMmGroups &= ~pairGroups;
  }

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

bool MmModel::pairsOnOpenMm() const { return impl_->pairs == nullptr; }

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
        const int groups = ((1 << t) | (kPairGroupOf[t] >= 0 && !own ? 1 << kPairGroupOf[t] : 0)) & impl_->openMmGroups;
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
    if (std::fabs(total) > kLargestSoundEnergy) {
      if (error) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the energy is %.3g kcal/mol, beyond %.0e: atoms overlap or the structure has broken apart",
                      total, kLargestSoundEnergy);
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
