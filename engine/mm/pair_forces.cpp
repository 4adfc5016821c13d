#include "engine/mm/pair_forces.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include <OpenMM.h>

#include "engine/mm/electrostatic_switch.h"
#include "engine/mm/force_field_forms.h"

namespace engine::mm::build {
namespace {

using forms::kKjPerKcal;
using forms::kNmPerAngstrom;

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

// Inverse powers of r for the pair expressions, as squares and cubes: the
// pair kernels compile those to multiplications, other powers to calls.
const std::string kInversePowers = "; ir6 = ir2^3; ir4 = ir2^2; ir2 = 1/r^2";

// The pair expressions of the force field and the OpenMM pair forces that
// take them: van der Waals with the pair functions A and B (or, for Orvel+,
// the buffered 14-7 form with R* in Å and ε in kJ/mol), electrostatics of the
// charges q1 and q2, each times the switch of the cut-off.
class PairForms {
 public:
  PairForms(const MmOptions& o, const PairTables& t, const PairSettings& s) : t_(t), s_(s), sw_(SwitchExpression(o)) {
    coulomb_ = s.orvel ? "ke*q1*q2/(r + dq)" : std::string("ke*q1*q2/") + (s.rdep ? "r^2" : "r");
    if (o.cutoff == CutoffKind::Switched && !s.rdep) {
      // The switched cut-off switches the Coulomb force (the
      // distance-dependent dielectric keeps the energy switch).
      const ElectrostaticSwitch es(o.innerCutoff, o.outerCutoff, s.orvel ? forms::kOrvCoulombBuffer : 0.0);
      switchedCoulomb_ = "keA*q1*q2*esE";
      switchedDefinitions_ = es.OpenMmExpression();
    }
    method_ = o.periodic                         ? OpenMM::CustomNonbondedForce::CutoffPeriodic
              : o.cutoff == CutoffKind::None ? OpenMM::CustomNonbondedForce::NoCutoff
                                             : OpenMM::CustomNonbondedForce::CutoffNonPeriodic;
    cutoffNm_ = (o.cutoff == CutoffKind::None && o.periodic ? 0.5 * std::min({o.box[0], o.box[1], o.box[2]}) * 0.999
                                                            : o.outerCutoff) *
                kNmPerAngstrom;
  }
  static inline const std::string kOrvVdw =
      "E(t1, t2)*(1.07*Rs/(rA + 0.07*Rs))^7*(1.12*Rs^7/(rA^7 + 0.12*Rs^7) - 2)";
  static inline const std::string kOrvVdwDefinitions = "; Rs = S(t1, t2); rA = 10*r";
  const std::string& coulomb() const { return coulomb_; }
  // The electrostatic term with its switch, and the definitions it needs
  // beyond the switch's.
  std::string SwitchedCoulomb() const { return switchedCoulomb_.empty() ? "sw*" + coulomb_ : switchedCoulomb_; }
  const std::string& switchedDefinitions() const { return switchedDefinitions_; }
  bool forceSwitched() const { return !switchedCoulomb_.empty(); }
  // The Coulomb constants of the electrostatic term.
  void AddCoulombParameters(OpenMM::CustomNonbondedForce* f) const {
    if (forceSwitched()) {
      f->addGlobalParameter("keA", s_.keA);
    } else {
      f->addGlobalParameter("ke", s_.ke);
      if (s_.orvel) f->addGlobalParameter("dq", forms::kOrvCoulombBuffer * kNmPerAngstrom);
    }
  }

  OpenMM::Discrete2DFunction* Table(const std::vector<PairValues>& v, bool first, double unit) const {
    const int32_t m = t_.m;
    std::vector<double> values(m * m);
    for (int32_t k = 0; k < m * m; ++k) values[k] = (first ? v[k].a : v[k].b) * kKjPerKcal * unit;
    return new OpenMM::Discrete2DFunction(m, m, values);
  }
  // Orvel+: the radius in Å, the depth in kJ/mol.
  void AddOrvTables(OpenMM::CustomNonbondedForce* f) const {
    const int32_t m = t_.m;
    std::vector<double> radius(m * m);
    for (int32_t k = 0; k < m * m; ++k) radius[k] = t_.vdw[k].a;
    f->addTabulatedFunction("S", new OpenMM::Discrete2DFunction(m, m, radius));
    f->addTabulatedFunction("E", Table(t_.vdw, false, 1.0));
  }
  OpenMM::CustomNonbondedForce* Nonbonded(const std::string& expression, int forceGroup) const {
    auto* f = new OpenMM::CustomNonbondedForce(expression + sw_);
    f->setNonbondedMethod(method_);
    if (method_ != OpenMM::CustomNonbondedForce::NoCutoff) f->setCutoffDistance(cutoffNm_);
    f->setForceGroup(forceGroup);
    return f;
  }
  void AddExclusions(OpenMM::CustomNonbondedForce* f) const {
    for (const auto& e : s_.exclusions) f->addExclusion(e.first, e.second);
  }

 private:
  const PairTables& t_;
  const PairSettings& s_;
  std::string sw_, coulomb_, switchedCoulomb_, switchedDefinitions_;
  OpenMM::CustomNonbondedForce::NonbondedMethod method_;
  double cutoffNm_ = 0;
};

// Each pair term on its own, for the energies by term; the van der Waals
// values by pair of types.
void AddTermPairForces(OpenMM::System& system, const std::vector<MmAtom>& atoms, const PairTables& t,
                       const PairSettings& s, const PairForms& forms) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  {
    OpenMM::CustomNonbondedForce* f = nullptr;
    if (s.orvel) {
      f = forms.Nonbonded("sw*" + PairForms::kOrvVdw + PairForms::kOrvVdwDefinitions,
                          kPairGroupOf[GroupOf(Term::VanDerWaals)]);
      forms.AddOrvTables(f);
    } else {
      f = forms.Nonbonded("sw*(A(t1, t2)*ir6^2 - B(t1, t2)*ir6)" + kInversePowers,
                          kPairGroupOf[GroupOf(Term::VanDerWaals)]);
      f->addTabulatedFunction("A", forms.Table(t.vdw, true, 1e-12));
      f->addTabulatedFunction("B", forms.Table(t.vdw, false, 1e-6));
    }
    f->addPerParticleParameter("t");
    for (int32_t i = 0; i < n; ++i) f->addParticle({static_cast<double>(t.compactOf[atoms[i].type])});
    forms.AddExclusions(f);
    system.addForce(f);
  }
  if (t.anyHbond) {
    auto* f = forms.Nonbonded("sw*(C(t1, t2)*ir6^2 - D(t1, t2)*ir4^2*ir2)" + kInversePowers,
                              kPairGroupOf[GroupOf(Term::HydrogenBond)]);
    f->addTabulatedFunction("C", forms.Table(t.hbond, true, 1e-12));
    f->addTabulatedFunction("D", forms.Table(t.hbond, false, 1e-10));
    f->addPerParticleParameter("t");
    for (int32_t i = 0; i < n; ++i) f->addParticle({static_cast<double>(t.compactOf[atoms[i].type])});
    forms.AddExclusions(f);
    system.addForce(f);
  }
  if (s.electrostatics) {
    auto* f = forms.Nonbonded(forms.SwitchedCoulomb() + forms.switchedDefinitions(),
                              kPairGroupOf[GroupOf(Term::Electrostatic)]);
    forms.AddCoulombParameters(f);
    f->addPerParticleParameter("q");
    for (int32_t i = 0; i < n; ++i) f->addParticle({s.charge[i]});
    forms.AddExclusions(f);
    system.addForce(f);
  }
}

// Whether the van der Waals values of every pair of types present follow
// from the atom table by the combining rule of `format` (no pair-table line
// or hydrogen bond replaces a combination), with no negative column.
bool CombinesByRule(int32_t format, const PairTables& t) {
  for (int32_t x = 0; x < t.m; ++x) {
    if (!(Col(t.atomTable, 0, t.present[x]) >= 0) || !(Col(t.atomTable, 1, t.present[x]) >= 0)) return false;
    for (int32_t y = 0; y < t.m; ++y) {
      const PairValues c = Combine(format, t.atomTable, t.present[x], t.present[y]);
      if (c.a != t.vdw[x + t.m * y].a || c.b != t.vdw[x + t.m * y].b) return false;
    }
  }
  return true;
}

// The total's pairs by OpenMM's standard non-bonded force: the 1-4 pairs are
// its exceptions, with their own scaled values, and the 1-2 and 1-3 pairs
// exceptions without energy.
void AddStandardNonbonded(OpenMM::System& system, const std::vector<MmAtom>& atoms, const Topology& top,
                          const PairTables& t, const PairSettings& s) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  auto* nb = new OpenMM::NonbondedForce();
  nb->setNonbondedMethod(OpenMM::NonbondedForce::NoCutoff);
  nb->setForceGroup(kCombinedPairGroup);
  // OpenMM's Coulomb constant (its CODATA 2018 value) differs from ours by
  // 1.4e-8 relative: the charges carry the ratio, and the inverse
  // dielectric scale.
  const double epsilon0 = 1e-6 * 8.8541878128e-12 / (1.602176634e-19 * 1.602176634e-19 * 6.02214076e23);
  const double openmmCoulomb = 1 / (4 * kPi * epsilon0);  // 138.935457644 kJ nm/(mol e²)
  const double toOurs = forms::kCoulombKcalAngstrom * kKjPerKcal * kNmPerAngstrom / openmmCoulomb;
  const double qScale = s.electrostatics ? std::sqrt(s.invD * toOurs) : 0.0;
  const double sigmaOfRStar = 2.0 / std::pow(2.0, 1.0 / 6.0) * kNmPerAngstrom;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t type = atoms[i].type;
    nb->addParticle(s.charge[i] * qScale, Col(t.atomTable, 0, type) * sigmaOfRStar,
                    Col(t.atomTable, 1, type) * kKjPerKcal);
  }
  std::set<std::pair<int32_t, int32_t>> is14;
  for (const auto& pr : top.pairs14) is14.insert({pr[0], pr[1]});
  for (const auto& e : s.exclusions) {
    if (is14.count(e) == 0) {
      nb->addException(e.first, e.second, 0.0, 1.0, 0.0);
      continue;
    }
    const double qq = s.electrostatics ? s.charge[e.first] * s.charge[e.second] * s.elec14Scale * s.invD * toOurs : 0.0;
    const int32_t x = t.compactOf[atoms[e.first].type], y = t.compactOf[atoms[e.second].type];
    const PairValues& v = t.vdw14[x + t.m * y];
    const double a = v.a * s.vdw14Scale, b = v.b * s.vdw14Scale;
    if (a > 0 && b > 0) {
      nb->addException(e.first, e.second, qq, std::pow(a / b, 1.0 / 6.0) * kNmPerAngstrom,
                       b * b / (4 * a) * kKjPerKcal);
    } else {
      nb->addException(e.first, e.second, qq, 1.0, 0.0);
    }
  }
  system.addForce(nb);
}

// The same pair terms as one custom force, for the total energy: one
// neighbour list and one pass over the pairs. Where the van der Waals values
// follow from per-atom columns by the combining rule, each atom carries its
// own columns and the pair needs no table look-up.
void AddCombinedPairForce(OpenMM::System& system, const std::vector<MmAtom>& atoms, const PairTables& t,
                          const PairSettings& s, const PairForms& forms) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  const int32_t atomFormat = t.atomFormat;
  const bool mixable = (atomFormat == kVdwRStarEpsilon || atomFormat == kVdwSigmaEpsilon) && !t.anyHbond &&
                       !s.orvel && CombinesByRule(atomFormat, t);
  std::string terms = s.orvel    ? PairForms::kOrvVdw
                      : mixable ? (atomFormat == kVdwRStarEpsilon ? "eps*(s6^2 - 2*s6)" : "4*eps*(s6^2 - s6)")
                                : "A(t1, t2)*ir6^2 - B(t1, t2)*ir6";
  if (t.anyHbond) terms += " + C(t1, t2)*ir6^2 - D(t1, t2)*ir4^2*ir2";
  if (s.electrostatics && !forms.forceSwitched()) terms += " + " + forms.coulomb();
  std::string definitions = s.orvel ? PairForms::kOrvVdwDefinitions : mixable && !t.anyHbond ? "" : kInversePowers;
  if (mixable) {
    definitions += atomFormat == kVdwRStarEpsilon ? "; s6 = s2^3; s2 = ((R1 + R2)/r)^2; eps = e1*e2"
                                                  : "; s6 = s2^3; s2 = (g1*g2/r)^2; eps = e1*e2";
  }
  if (s.electrostatics && forms.forceSwitched()) {
    terms += ") + " + forms.SwitchedCoulomb();
    definitions += forms.switchedDefinitions();
  } else {
    terms += ")";
  }
  auto* f = forms.Nonbonded("sw*(" + terms + definitions, kCombinedPairGroup);
  if (s.orvel) {
    forms.AddOrvTables(f);
    f->addPerParticleParameter("t");
  } else if (mixable) {
    f->addPerParticleParameter(atomFormat == kVdwRStarEpsilon ? "R" : "g");
    f->addPerParticleParameter("e");
  } else {
    f->addTabulatedFunction("A", forms.Table(t.vdw, true, 1e-12));
    f->addTabulatedFunction("B", forms.Table(t.vdw, false, 1e-6));
    f->addPerParticleParameter("t");
  }
  if (t.anyHbond) {
    f->addTabulatedFunction("C", forms.Table(t.hbond, true, 1e-12));
    f->addTabulatedFunction("D", forms.Table(t.hbond, false, 1e-10));
  }
  if (s.electrostatics) {
    forms.AddCoulombParameters(f);
    f->addPerParticleParameter("q");
  }
  for (int32_t i = 0; i < n; ++i) {
    std::vector<double> v;
    const int32_t type = atoms[i].type;
    if (!mixable) {
      v.push_back(static_cast<double>(t.compactOf[type]));
    } else if (atomFormat == kVdwRStarEpsilon) {
      // R* in nm; √ε in √(kJ/mol).
      v.push_back(Col(t.atomTable, 0, type) * kNmPerAngstrom);
      v.push_back(std::sqrt(Col(t.atomTable, 1, type) * kKjPerKcal));
    } else {
      // √σ in √nm; √ε in √(kJ/mol).
      v.push_back(std::sqrt(Col(t.atomTable, 0, type) * kNmPerAngstrom));
      v.push_back(std::sqrt(Col(t.atomTable, 1, type) * kKjPerKcal));
    }
    if (s.electrostatics) v.push_back(s.charge[i]);
    f->addParticle(v);
  }
  forms.AddExclusions(f);
  system.addForce(f);
}

// The 1-4 pairs, never cut off: in the groups of their terms, or, where the
// standard force's exceptions hold them for the total, in the pair terms'
// groups.
void Add14Pairs(OpenMM::System& system, const std::vector<MmAtom>& atoms, const MmOptions& o, const Topology& top,
                const PairTables& t, const PairSettings& s) {
  auto* v14 = new OpenMM::CustomBondForce(
      s.orvel ? "b*(1.07*a/(rA + 0.07*a))^7*(1.12*a^7/(rA^7 + 0.12*a^7) - 2); rA = 10*r" : "a/r^12 - b/r^6");
  v14->addPerBondParameter("a");
  v14->addPerBondParameter("b");
  v14->setForceGroup(GroupOf(Term::VanDerWaals));
  auto* e14 =
      new OpenMM::CustomBondForce(s.orvel ? "ke*qq/(r + dq)" : std::string("ke*qq/") + (s.rdep ? "r^2" : "r"));
  e14->addGlobalParameter("ke", s.ke);
  if (s.orvel) e14->addGlobalParameter("dq", forms::kOrvCoulombBuffer * kNmPerAngstrom);
  e14->addPerBondParameter("qq");
  e14->setForceGroup(GroupOf(Term::Electrostatic));
  for (const auto& pr : top.pairs14) {
    const int32_t x = t.compactOf[atoms[pr[0]].type], y = t.compactOf[atoms[pr[1]].type];
    const PairValues& v = t.vdw14[x + t.m * y];
    if (s.orvel) {
      if (v.b != 0) v14->addBond(pr[0], pr[1], {v.a, v.b * kKjPerKcal});
    } else if ((v.a != 0 || v.b != 0) && s.vdw14Scale != 0) {
      v14->addBond(pr[0], pr[1], {v.a * s.vdw14Scale * kKjPerKcal * 1e-12, v.b * s.vdw14Scale * kKjPerKcal * 1e-6});
    }
    const double qq = s.charge[pr[0]] * s.charge[pr[1]] * s.elec14Scale;
    if (s.charges && qq != 0) e14->addBond(pr[0], pr[1], {qq});
  }
  if (o.periodic) {
    v14->setUsesPeriodicBoundaryConditions(true);
    e14->setUsesPeriodicBoundaryConditions(true);
  }
  if (s.standard) {
    v14->setForceGroup(kPairGroupOf[GroupOf(Term::VanDerWaals)]);
    e14->setForceGroup(kPairGroupOf[GroupOf(Term::Electrostatic)]);
  }
  system.addForce(v14);
  system.addForce(e14);
}

}  // namespace

PairSettings MakePairSettings(bool orvel, const MmOptions& o, const Topology& top, const PairTables& t,
                              std::vector<double> charge) {
  PairSettings s;
  const int32_t n = static_cast<int32_t>(top.excluded.size());
  s.orvel = orvel;
  s.vdw14Scale = orvel ? 1.0 : o.vdw14Scale;
  s.charges = orvel ? o.orvelElectrostatics != 3 : o.inverseDielectricScale != 0;
  s.invD = orvel ? 1.0 : o.inverseDielectricScale;
  s.rdep = !orvel && o.distanceDependentDielectric;
  s.elec14Scale = orvel ? forms::kOrvElectrostatic14Scale : o.electrostatic14Scale;
  s.keA = (orvel ? forms::kOrvCoulomb : forms::kCoulombKcalAngstrom) * kKjPerKcal * s.invD;
  s.ke = s.keA * (s.rdep ? 0.01 : 0.1);
  s.charge = std::move(charge);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : top.excluded[i]) {
      if (i < j) s.exclusions.emplace_back(i, j);
    }
  }
  const bool anyCharge = std::any_of(s.charge.begin(), s.charge.end(), [](double q) { return q != 0; });
  s.electrostatics = s.charges && anyCharge;
  s.hasPairForce[GroupOf(Term::VanDerWaals)] = true;
  s.hasPairForce[GroupOf(Term::HydrogenBond)] = t.anyHbond;
  s.hasPairForce[GroupOf(Term::Electrostatic)] = s.electrostatics;
  s.ownPairs = !orvel && !o.openMmPairs && (o.cutoff != CutoffKind::None || o.periodic || n > kAllPairsAtoms);
  s.allPairs =
      !s.ownPairs && o.cutoff == CutoffKind::None && !o.periodic && !o.openMmPairs && n <= kAllPairsAtoms;
  return s;
}

void AddPairForces(OpenMM::System& system, const std::vector<MmAtom>& atoms, const MmOptions& o,
                   const Topology& top, const PairTables& t, PairSettings& s) {
  // Without a cut-off OpenMM's system holds the pair terms whoever computes
  // them, so that it stays the whole system (the comparisons with other
  // programs read it); under a cut-off only where OpenMM computes them.
  if (!s.ownPairs || (o.cutoff == CutoffKind::None && !o.periodic)) {
    const PairForms forms(o, t, s);
    AddTermPairForces(system, atoms, t, s, forms);
    // Where the pair terms have OpenMM's own forms (no cut-off, a constant
    // dielectric, Lennard-Jones by the R*ε combining rule, which is
    // Lorentz-Berthelot, no pair-table line or hydrogen bond among the types
    // present), the total comes from OpenMM's standard non-bonded force: the
    // same energies as the custom forms, at the speed of OpenMM's own kernels.
    s.standard = !s.orvel && !s.rdep && o.cutoff == CutoffKind::None && !o.periodic && !t.anyHbond &&
                 t.atomFormat == kVdwRStarEpsilon && CombinesByRule(t.atomFormat, t);
    if (s.standard) {
      AddStandardNonbonded(system, atoms, top, t, s);
    } else {
      AddCombinedPairForce(system, atoms, t, s, forms);
    }
  }
  Add14Pairs(system, atoms, o, top, t, s);
}

PairKernelSetup MakePairKernelSetup(const std::vector<MmAtom>& atoms, const MmOptions& o, const Topology& top,
                                    const PairTables& t, const PairSettings& s,
                                    std::array<bool, kTermCount>* termUsed) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  const int32_t m = t.m;
  PairKernelSetup k;
  k.typeCount = m;
  for (const MmAtom& a : atoms) k.typeOf.push_back(t.compactOf[a.type]);
  k.a.assign(m * m, 0.0);
  k.b.assign(m * m, 0.0);
  if ((o.components & 0x8) != 0) {
    (*termUsed)[GroupOf(Term::VanDerWaals)] = true;
    for (int32_t x = 0; x < m * m; ++x) k.a[x] = t.vdw[x].a, k.b[x] = t.vdw[x].b;
  }
  if (t.anyHbond && (o.components & 0x20) != 0) {
    (*termUsed)[GroupOf(Term::HydrogenBond)] = true;
    for (const PairValues& v : t.hbond) k.c.push_back(v.a), k.d.push_back(v.b);
  }
  if (s.electrostatics && (o.components & 0x10) != 0) {
    (*termUsed)[GroupOf(Term::Electrostatic)] = true;
    k.charge = s.charge;
    k.coulomb = forms::kCoulombKcalAngstrom * s.invD;
    k.distanceDependent = s.rdep;
  }
  // The 1-4 pairs with their scaled values, in the terms the options count.
  const bool vdw = (o.components & 0x8) != 0, el = s.charges && (o.components & 0x10) != 0;
  for (const auto& pr : top.pairs14) {
    const int32_t x = t.compactOf[atoms[pr[0]].type], y = t.compactOf[atoms[pr[1]].type];
    const PairValues& v = t.vdw14[x + m * y];
    PairKernelSetup::Pair14 q{pr[0], pr[1], 0.0, 0.0, 0.0};
    if (vdw) q.a = v.a * s.vdw14Scale, q.b = v.b * s.vdw14Scale;
    if (el) q.kqq = forms::kCoulombKcalAngstrom * s.invD * s.charge[pr[0]] * s.charge[pr[1]] * s.elec14Scale;
    if (q.a != 0 || q.b != 0 || q.kqq != 0) k.pairs14.push_back(q);
  }
  k.cutoff = static_cast<int32_t>(o.cutoff);
  k.inner = o.innerCutoff;
  k.outer = o.outerCutoff;
  k.periodic = o.periodic;
  k.box = o.box;
  k.excluded.assign(n, {});
  for (int32_t i = 0; i < n; ++i) k.excluded[i].assign(top.excluded[i].begin(), top.excluded[i].end());
  return k;
}

AllPairsSetup MakeAllPairsSetup(const std::vector<MmAtom>& atoms, const Topology& top, const PairTables& t,
                                const PairSettings& s, const std::array<bool, kTermCount>& termUsed) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  const int32_t m = t.m;
  AllPairsSetup k;
  k.typeCount = m;
  for (const MmAtom& a : atoms) k.typeOf.push_back(t.compactOf[a.type]);
  k.buffered147 = s.orvel;
  k.a.resize(m * m), k.b.resize(m * m), k.a14.resize(m * m), k.b14.resize(m * m);
  for (int32_t x = 0; x < m * m; ++x) {
    k.a[x] = t.vdw[x].a, k.b[x] = t.vdw[x].b;
    // Orvel+ takes its 1-4 pairs in full (R* and ε as they are).
    k.a14[x] = s.orvel ? t.vdw14[x].a : t.vdw14[x].a * s.vdw14Scale;
    k.b14[x] = s.orvel ? t.vdw14[x].b : t.vdw14[x].b * s.vdw14Scale;
  }
  if (t.anyHbond) {
    for (const PairValues& v : t.hbond) k.c.push_back(v.a), k.d.push_back(v.b);
  }
  if (s.electrostatics) k.charge = s.charge;
  k.coulomb = (s.orvel ? forms::kOrvCoulomb : forms::kCoulombKcalAngstrom) * s.invD;
  k.distanceDependent = s.rdep;
  k.coulombBuffer = s.orvel ? forms::kOrvCoulombBuffer : 0.0;
  k.electrostatic14Scale = s.elec14Scale;
  k.pairs14 = top.pairs14;
  k.excluded.assign(n, {});
  for (int32_t i = 0; i < n; ++i) k.excluded[i].assign(top.excluded[i].begin(), top.excluded[i].end());
  k.vanDerWaals = termUsed[GroupOf(Term::VanDerWaals)];
  k.hydrogenBonds = termUsed[GroupOf(Term::HydrogenBond)];
  k.electrostatics = termUsed[GroupOf(Term::Electrostatic)];
  return k;
}

int64_t BondedTermCount(const OpenMM::System& system) {
  int64_t count = 0;
  for (int k = 0; k < system.getNumForces(); ++k) {
    const OpenMM::Force& f = system.getForce(k);
    if (f.getForceGroup() > static_cast<int>(Term::Torsion)) continue;
    if (const auto* b = dynamic_cast<const OpenMM::HarmonicBondForce*>(&f)) {
      count += b->getNumBonds();
    } else if (const auto* a = dynamic_cast<const OpenMM::HarmonicAngleForce*>(&f)) {
      count += a->getNumAngles();
    } else if (const auto* tf = dynamic_cast<const OpenMM::PeriodicTorsionForce*>(&f)) {
      count += tf->getNumTorsions();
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

}  // namespace engine::mm::build
