#include "engine/mm/bonded_forces.h"

#include <algorithm>
#include <map>
#include <set>

#include <OpenMM.h>

#include "engine/mm/force_field_forms.h"

namespace engine::mm::build {
namespace {

using forms::kKjPerKcal;
using forms::kNmPerAngstrom;

// Adds `f` to the system when it holds a term, else drops it.
template <class F>
void AddIfUsed(OpenMM::System& system, F* f, bool used) {
  if (used) {
    system.addForce(f);
  } else {
    delete f;
  }
}

// The forces of the bend family, added to the system in this order: the
// Orvel+ cubic bends, stretch-bends and straight bends where used, the
// harmonic bends, the Urey-Bradley terms where used.
struct BendForces {
  OpenMM::HarmonicAngleForce* bend = new OpenMM::HarmonicAngleForce();
  OpenMM::HarmonicBondForce* ub = new OpenMM::HarmonicBondForce();
  OpenMM::CustomAngleForce* cubicBend = new OpenMM::CustomAngleForce("kJ*k*d^2*(1 + cb*d); d = theta - t0");
  OpenMM::CustomCompoundBondForce* stretchBend = new OpenMM::CustomCompoundBondForce(
      3, "kJ*f*(k1*(10*distance(p1, p2) - r1) + k2*(10*distance(p3, p2) - r2))*(angle(p1, p2, p3) - t0)");
  // The straight bend of a linear centre (an angle of 180°).
  OpenMM::CustomAngleForce* straightBend = new OpenMM::CustomAngleForce("kJ*k*(1 + cos(theta))");

  BendForces() {
    cubicBend->addGlobalParameter("kJ", kKjPerKcal);
    cubicBend->addGlobalParameter("cb", forms::kOrvBendCubic);
    cubicBend->addPerAngleParameter("k");
    cubicBend->addPerAngleParameter("t0");
    stretchBend->addGlobalParameter("kJ", kKjPerKcal);
    stretchBend->addGlobalParameter("f", forms::kOrvStretchBendScale);
    for (const char* name : {"k1", "k2", "r1", "r2", "t0"}) stretchBend->addPerBondParameter(name);
    straightBend->addGlobalParameter("kJ", kKjPerKcal);
    straightBend->addPerAngleParameter("k");
  }
  void AddTo(OpenMM::System& system) {
    bend->setForceGroup(GroupOf(Term::Bend));
    ub->setForceGroup(GroupOf(Term::Bend));
    cubicBend->setForceGroup(GroupOf(Term::Bend));
    stretchBend->setForceGroup(GroupOf(Term::Bend));
    straightBend->setForceGroup(GroupOf(Term::Bend));
    AddIfUsed(system, cubicBend, cubicBend->getNumAngles() > 0);
    AddIfUsed(system, stretchBend, stretchBend->getNumBonds() > 0);
    AddIfUsed(system, straightBend, straightBend->getNumAngles() > 0);
    system.addForce(bend);
    AddIfUsed(system, ub, ub->getNumBonds() > 0);
  }
};

// An Orvel+ bend: the line of its ring size, or across a bond of class 1 the
// line of its classes; a line at 180° gives the straight form and marks the
// centre linear; else the cubic bend and its stretch-bend.
void AddOrvelBend(TermLookup& lookup, const std::array<int32_t, 3>& a, BendForces& f, BondedTarget& out,
                  std::vector<bool>* straight) {
  const ParameterFile& p = lookup.parameters();
  int32_t t[3];
  lookup.Types({a[0], a[1], a[2]}, t);
  const int32_t ring = AngleRing(lookup.atoms(), a);
  const int32_t first = lookup.BondClass(a[0], a[1]), last = lookup.BondClass(a[2], a[1]);
  int32_t tag = ring == 3 ? kTagOrvBendRing3 : ring == 4 ? kTagOrvBendRing4 : kTagOrvBend;
  int32_t e = -1;
  bool reversed = false;
  if (first != 0 || last != 0) {
    // A bend across a bond of class 1 takes the line of its classes
    // (none in three- and four-membered rings).
    tag = kTagOrvConjugatedBend;
    if (ring == 0) e = FindWithClass(p.Entries(tag), t, 3, 4, first + 2 * last, last + 2 * first, &reversed);
  } else {
    e = lookup.Cached(tag, p.Entries(tag), t, 3, true);
    if (e < 0 && tag != kTagOrvBend) e = lookup.Cached(tag = kTagOrvBend, p.Entries(kTagOrvBend), t, 3, true);
    if (e >= 0) reversed = !(p.Entries(tag)->types[e][0] == t[0] || p.Entries(tag)->types[e][0] == 0);
  }
  if (e < 0) {
    out.missing.Add("bend", {a[0], a[1], a[2]});
    return;
  }
  const EntryTable* table = p.Entries(tag);
  const auto& v = table->values[e];
  if (v[1] == 180.0) {
    f.straightBend->addAngle(a[0], a[1], a[2], {forms::kOrvMdynePerAngstrom * v[0]});
    out.terms.straightBends.push_back({a[0], a[1], a[2], forms::kOrvMdynePerAngstrom * v[0]});
    (*straight)[a[1]] = true;
    return;
  }
  const double t0 = v[1] * kPi / 180.0;
  f.cubicBend->addAngle(a[0], a[1], a[2], {forms::kOrvBendScale * v[0], t0});
  out.terms.bends.push_back({a[0], a[1], a[2], forms::kOrvBendScale * v[0], t0, forms::kOrvBendCubic});
  if (v[2] == 0 && v[3] == 0) return;
  // The stretch-bend constants go with the bonds of the first and the last
  // type of the line as written.
  const double kFirst = reversed ? v[3] : v[2], kLast = reversed ? v[2] : v[3];
  const EntryTable *table1 = nullptr, *table2 = nullptr;
  const int32_t s1 = lookup.StretchLine(a[0], a[1], &table1);
  const int32_t s2 = lookup.StretchLine(a[2], a[1], &table2);
  if (s1 >= 0 && s2 >= 0) {
    f.stretchBend->addBond({a[0], a[1], a[2]}, {kFirst, kLast, table1->values[s1][1], table2->values[s2][1], t0});
    out.terms.stretchBends.push_back(
        {a[0], a[1], a[2], kFirst, kLast, table1->values[s1][1], table2->values[s2][1], t0});
  }
}

// A harmonic bend of the other force fields, and its Urey-Bradley term.
void AddBend(TermLookup& lookup, const std::array<int32_t, 3>& a, BendForces& f, BondedTarget& out) {
  const ParameterFile& p = lookup.parameters();
  int32_t t[3];
  lookup.Types({a[0], a[1], a[2]}, t);
  const EntryTable* table = p.Entries(kTagBend);
  const int32_t e = lookup.Cached(kTagBend, table, t, 3, true);
  if (e < 0) {
    out.missing.Add("bend", {a[0], a[1], a[2]});
    return;
  }
  f.bend->addAngle(a[0], a[1], a[2], table->values[e][1], forms::HarmonicPerRad2(table->values[e][0]));
  out.terms.bends.push_back({a[0], a[1], a[2], table->values[e][0], table->values[e][1], 0.0});
  const EntryTable* ubTable = p.Entries(kTagUreyBradley);
  const int32_t u = lookup.Cached(kTagUreyBradley, ubTable, t, 3, true);
  if (u >= 0 && ubTable->values[u][0] != 0) {
    f.ub->addBond(a[0], a[2], ubTable->values[u][1] * kNmPerAngstrom, forms::HarmonicPerNm2(ubTable->values[u][0]));
    out.terms.stretches.push_back({a[0], a[2], ubTable->values[u][0], ubTable->values[u][1], 0.0, 1});
  }
}

// An Orvel+ torsion: four-membered rings, then five-membered ones, have
// their own constants where the tables give them; then a torsion across a
// bond of class 1 takes the line of its class (1 the middle bond, 2 only an
// outer one), and the others the general ones. No term about a bond of a
// linear centre.
void AddOrvelTorsion(TermLookup& lookup, const std::array<int32_t, 4>& d, const std::vector<bool>& straight,
                     OpenMM::PeriodicTorsionForce* periodic, BondedTarget& out) {
  if (straight[d[1]] || straight[d[2]]) return;
  const ParameterFile& p = lookup.parameters();
  const std::vector<MmAtom>& atoms = lookup.atoms();
  int32_t t[4];
  lookup.Types({d[0], d[1], d[2], d[3]}, t);
  const bool ring4 = Bonded(atoms, d[0], d[3]);
  const int32_t torsionClass = lookup.BondClass(d[1], d[2]) == 1                                        ? 1
                               : lookup.BondClass(d[0], d[1]) == 1 || lookup.BondClass(d[2], d[3]) == 1 ? 2
                                                                                                          : 0;
  int32_t tag = ring4 ? kTagOrvTorsionRing4 : TorsionInFiveRing(atoms, d) ? kTagOrvTorsionRing5 : kTagOrvTorsion;
  int32_t e = tag == kTagOrvTorsion ? -1 : lookup.Cached(tag, p.Entries(tag), t, 4, true);
  if (e < 0 && torsionClass != 0) {
    bool reversed = false;
    tag = kTagOrvConjugatedTorsion;
    e = FindWithClass(p.Entries(tag), t, 4, 3, torsionClass, torsionClass, &reversed);
  } else if (e < 0) {
    e = lookup.Cached(tag = kTagOrvTorsion, p.Entries(kTagOrvTorsion), t, 4, true);
  }
  if (e < 0) {
    out.missing.Add("torsion", {d[0], d[1], d[2], d[3]});
    return;
  }
  const auto& v = p.Entries(tag)->values[e];
  const double phase[3] = {0, kPi, 0};
  for (int k = 0; k < 3; ++k) {
    if (v[k] != 0) {
      periodic->addTorsion(d[0], d[1], d[2], d[3], k + 1, phase[k], v[k] / 2 * kKjPerKcal);
      out.terms.torsions.push_back({d[0], d[1], d[2], d[3], k + 1, phase[k], v[k] / 2});
    }
  }
}

// A Fourier torsion of the other force fields: all terms of its best entry.
void AddTorsion(TermLookup& lookup, const std::array<int32_t, 4>& d, OpenMM::PeriodicTorsionForce* periodic,
                BondedTarget& out) {
  int32_t t[4];
  lookup.Types({d[0], d[1], d[2], d[3]}, t);
  const EntryTable* table = lookup.parameters().Entries(kTagTorsion);
  const int32_t e = lookup.Cached(kTagTorsion, table, t, 4, true);
  if (e < 0) {
    out.missing.Add("torsion", {d[0], d[1], d[2], d[3]});
    return;
  }
  const int32_t run = std::max(1, table->termCounts[e]);
  for (int32_t k = e; k < e + run && k < static_cast<int32_t>(table->size()); ++k) {
    periodic->addTorsion(d[0], d[1], d[2], d[3], table->periodicity[k], table->values[k][1],
                         table->values[k][0] * kKjPerKcal);
    out.terms.torsions.push_back(
        {d[0], d[1], d[2], d[3], table->periodicity[k], table->values[k][1], table->values[k][0]});
  }
}

// Impropers: every atom with three neighbours is a candidate centre; the
// entry that fits best over the orders of the outer atoms gives the term.
void AddImpropers(TermLookup& lookup, OpenMM::PeriodicTorsionForce* periodic, BondedTarget& out) {
  const ParameterFile& p = lookup.parameters();
  const std::vector<MmAtom>& atoms = lookup.atoms();
  const int32_t n = static_cast<int32_t>(atoms.size());
  const EntryTable* fourier = p.Entries(kTagFourierImproper);
  const EntryTable* quadratic = p.Entries(kTagQuadraticImproper);
  auto* quad = new OpenMM::CustomTorsionForce("kJ*k*d^2; d = dt - 2*pi*floor((dt + pi)/(2*pi)); dt = theta - psi0");
  quad->addGlobalParameter("kJ", kKjPerKcal);
  quad->addGlobalParameter("pi", kPi);
  quad->addPerTorsionParameter("k");
  quad->addPerTorsionParameter("psi0");
  quad->setForceGroup(GroupOf(Term::Torsion));
  for (int32_t c = 0; c < n && (fourier != nullptr || quadratic != nullptr) && !lookup.orvel(); ++c) {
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
      lookup.Types({q[0], q[1], q[2], q[3]}, t);
      for (size_t e = 0; e < table->size(); ++e) {
        for (int pass = 0; pass < 2; ++pass) {
          const int32_t w = Fit(table->types[e], t, 4, pass == 1, lookup.bondedAs());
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
      out.terms.torsions.push_back({q[0], q[1], q[2], q[3], table->periodicity[bestEntry], v[1], v[0]});
    } else {
      quad->addTorsion(q[0], q[1], q[2], q[3], {v[0], v[1]});
      out.terms.impropers.push_back({q[0], q[1], q[2], q[3], v[0], v[1]});
    }
  }
  AddIfUsed(out.system, quad, quad->getNumTorsions() > 0);
}

// Orvel+ out-of-plane bends at every atom with three neighbours whose type
// has lines: Wilson's angle of each neighbour out of the plane of the centre
// and the other two, all three with the constant of the line of the centre's
// type and all three neighbours' types (record 33), or for a centre without
// lines there the line of the centre's type and the odd one out among the
// neighbours' types (the one that differs from the other two, or the common
// one).
void AddOrvelOutOfPlane(TermLookup& lookup, BondedTarget& out) {
  const ParameterFile& p = lookup.parameters();
  const std::vector<MmAtom>& atoms = lookup.atoms();
  const int32_t n = static_cast<int32_t>(atoms.size());
  const bool orvel = lookup.orvel();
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
  wilson->setForceGroup(GroupOf(Term::Torsion));
  // Each neighbour of centre c out of the plane of c and the other two.
  auto addWilson = [&](int32_t c, double k) {
    if (k == 0) return;
    const auto& nb = atoms[c].neighbours;
    wilson->addBond({nb[0], c, nb[1], nb[2]}, {k});
    wilson->addBond({nb[0], c, nb[2], nb[1]}, {k});
    wilson->addBond({nb[1], c, nb[2], nb[0]}, {k});
    out.terms.wilsons.push_back({nb[0], c, nb[1], nb[2], k});
    out.terms.wilsons.push_back({nb[0], c, nb[2], nb[1], k});
    out.terms.wilsons.push_back({nb[1], c, nb[2], nb[0], k});
  };
  for (int32_t c = 0; c < n && (oop != nullptr || oopBy != nullptr); ++c) {
    const auto& nb = atoms[c].neighbours;
    if (nb.size() != 3) continue;
    if (centresByNeighbours.count(atoms[c].type) != 0) {
      std::array<int32_t, 4> key{atoms[c].type, atoms[nb[0]].type, atoms[nb[1]].type, atoms[nb[2]].type};
      std::sort(key.begin() + 1, key.end());
      const auto found = byNeighbours.find(key);
      if (found == byNeighbours.end()) {
        out.missing.Add("out-of-plane bend", {nb[0], c, nb[1], nb[2]});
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
      e = lookup.Cached(kTagOrvOutOfPlane, oop, key, 2, false);
    }
    if (e < 0) {
      out.missing.Add("out-of-plane bend", {nb[0], c, nb[1], nb[2]});
      continue;
    }
    addWilson(c, forms::kOrvOutOfPlaneScale * oop->values[e][0]);
  }
  AddIfUsed(out.system, wilson, wilson->getNumBonds() > 0);
}

}  // namespace

void AddStretches(TermLookup& lookup, const Topology& top, BondedTarget& out) {
  const ParameterFile& p = lookup.parameters();
  const bool orvel = lookup.orvel();
  auto* harmonic = new OpenMM::HarmonicBondForce();
  out.system.addForce(harmonic);
  auto* cubic = new OpenMM::CustomBondForce("kJ*k*d^2*(1 + cs*d + q*cs^2*d^2); d = 10*r - r0");
  cubic->addGlobalParameter("kJ", kKjPerKcal);
  cubic->addGlobalParameter("cs", p.cubicStretch.value_or(0.0));
  cubic->addGlobalParameter("q", forms::kOrvQuarticFactor);
  cubic->addPerBondParameter("k");
  cubic->addPerBondParameter("r0");
  for (const auto& b : top.bonds) {
    const EntryTable* table = nullptr;
    const int32_t e = lookup.StretchLine(b[0], b[1], &table);
    if (e < 0) {
      out.missing.Add("stretch", {b[0], b[1]});
      continue;
    }
    const auto& v = table->values[e];
    if (orvel) {
      cubic->addBond(b[0], b[1], {forms::kOrvStretchScale * v[0], v[1]});
      out.terms.stretches.push_back({b[0], b[1], forms::kOrvStretchScale * v[0], v[1], p.cubicStretch.value_or(0.0), 0});
    } else {
      harmonic->addBond(b[0], b[1], v[1] * kNmPerAngstrom, forms::HarmonicPerNm2(v[0]));
      out.terms.stretches.push_back({b[0], b[1], v[0], v[1], 0.0, 0});
    }
  }
  harmonic->setForceGroup(GroupOf(Term::Stretch));
  cubic->setForceGroup(GroupOf(Term::Stretch));
  AddIfUsed(out.system, cubic, cubic->getNumBonds() > 0);
}

std::vector<bool> AddBends(TermLookup& lookup, const Topology& top, BondedTarget& out) {
  std::vector<bool> straight(lookup.atoms().size(), false);
  BendForces forces;
  for (const auto& a : top.angles) {
    if (lookup.orvel()) {
      AddOrvelBend(lookup, a, forces, out, &straight);
    } else {
      AddBend(lookup, a, forces, out);
    }
  }
  forces.AddTo(out.system);
  return straight;
}

void AddTorsionsAndImpropers(TermLookup& lookup, const Topology& top, const std::vector<bool>& straight,
                             BondedTarget& out) {
  auto* periodic = new OpenMM::PeriodicTorsionForce();
  periodic->setForceGroup(GroupOf(Term::Torsion));
  out.system.addForce(periodic);
  for (const auto& d : top.torsions) {
    if (lookup.orvel()) {
      AddOrvelTorsion(lookup, d, straight, periodic, out);
    } else {
      AddTorsion(lookup, d, periodic, out);
    }
  }
  AddImpropers(lookup, periodic, out);
  AddOrvelOutOfPlane(lookup, out);
}

}  // namespace engine::mm::build
