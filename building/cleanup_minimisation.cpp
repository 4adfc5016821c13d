#include "building/cleanup_minimisation.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "building/atom_placement.h"
#include "building/bond_graph.h"
#include "building/build_progress.h"
#include "building/build_targets.h"
#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "building/ring_fusions.h"
#include "building/stereochemistry.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "lexory/ids.h"

namespace building {

using namespace build_geometry;

namespace {

constexpr double kBondConstant = 500.0;
constexpr double kExactConstant = 2000.0;
constexpr double kAngleConstant = 100.0;
constexpr double kWeakAngleConstant = 20.0;
constexpr double kSingleBarrier = 1.0;
constexpr double kDoubleBarrier = 6.0;
constexpr double kFiveRingBarrierShare = 0.25;
constexpr double kContactConstant = 20.0;
// Contacts of hydrogens weighed against conjugation when a built molecule is
// relieved of crowding: two rings held flat by the torsion preferences must
// turn apart rather than bend their angles. (The floor between heavy atoms
// is wider than real contacts; held as firmly it would bend rings.)
constexpr double kFirmContactConstant = 100.0;
// How far the two atoms of a crowded pair are lifted off their common plane
// before a relief: a flat molecule has no gradient out of its plane.
constexpr double kLift = 0.3;
constexpr double kFusionConstant = 20.0;
constexpr double kArrangementConstant = 100.0;
// The cosine (toward the drawn side) from which the hold of a ring double
// bond's arrangement lets go: 60 degrees off the drawn torsion.
constexpr double kArrangementReach = 0.5;
constexpr double kSixRingAngle = 111.0 * kDegree;
constexpr double kGradientTolerance = 0.1;
constexpr int32_t kIterationLimit = 75;
constexpr int32_t kChiralityCallLimit = 10;
constexpr int32_t kCleanUpNitrogen = 7, kCleanUpOxygen = 8;

struct CleanUpProgress {
  int32_t fragmentNumber = 0;
  int32_t shownFragment = -1;
  int32_t shownIteration = -1;
  int32_t lastIterations = 0;
};

CleanUpProgress& P() {
  static CleanUpProgress state;
  return state;
}

bool IsCrowdedCode(int32_t code) {
  return code == kGeometryBipyramidal || code == kGeometryOctahedral || code == kGeometryCrowded;
}

struct BondTerm {
  int32_t i, j;
  double target;  // negative when exact
};

struct AngleTerm {
  int32_t a, q, c;
  double k, theta0;
};

// A cosine series term V (1 + cos(m phi)) of the dihedral i-j-k-l.
struct PreferenceTerm {
  int32_t i, j, k, l;
  double v;
  int32_t m;
};

// E = scale (1 + sign cos(phi - phase)): exact torsions (scale -2000, sign 1)
// and chirality restraints (scale 2000, sign -1).
struct PhaseTerm {
  int32_t i, j, k, l;
  double scale, sign, phase;
};

// The dihedral i-j-k-l kept on the cis (or the trans) side of a right angle.
struct ArrangementTerm {
  int32_t i, j, k, l;
  bool cis;
};

// Two atoms four or more bonds apart kept from touching: E = k (r0 - r)^2
// while r < r0.
struct ContactTerm {
  int32_t i, j;
  double r0;
  bool firm;  // a hydrogen's contact, firm while crowding is relieved
};

struct ChiralCentre {
  AtomNode* centre;
  const ConstraintRecord* record;
};

// The signed dihedral of four points and its gradient on each.
double Dihedral(const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4, Vector3 grad[4]) {
  const Vector3 b1 = p2 - p1, b2 = p3 - p2, b3 = p4 - p3;
  const Vector3 m = Cross(b1, b2), n = Cross(b2, b3);
  const double mm = std::max(Dot(m, m), 1e-12), nn = std::max(Dot(n, n), 1e-12);
  const double cosine = std::clamp(Dot(m, n) / std::sqrt(std::max(mm * nn, 1e-6)), -1.0, 1.0);
  double phi = std::acos(cosine);
  if (Dot(Cross(m, n), b2) < 0.0) phi = -phi;
  if (grad != nullptr) {
    const double lb2 = std::max(Length(b2), 1e-12);
    const Vector3 g1 = m * (-lb2 / mm);
    const Vector3 g4 = n * (lb2 / nn);
    // The middle atoms: each end's part, less its projection on the
    // middle bond carried over to the other middle atom.
    const double f1 = Dot(b1, b2) / (lb2 * lb2), f3 = Dot(b3, b2) / (lb2 * lb2);
    grad[0] = g1;
    grad[3] = g4;
    grad[1] = g4 * f3 - g1 * (f1 + 1.0);
    grad[2] = g1 * f1 - g4 * (f3 + 1.0);
  }
  return phi;
}

// The angle a five-membered ring holds at a centre whose own angle is
// theta0, between the ring neighbours a and c: the ring's pucker closes a
// tetrahedral carbon's to 104 degrees (106 beside a ring oxygen) and a
// nitrogen's to 105, an oxygen's less (107); a trigonal centre keeps 110 of
// its 120 (MMFF94's minima of cyclopentane, pyrrolidine, tetrahydrofuran,
// cyclopentene, cyclopentanone and indane).
double FiveRingAngle(const AtomNode* a, const AtomNode* centre, const AtomNode* c, double theta0) {
  if (std::fabs(theta0 - GeometryCodeAngle(kGeometryTrigonal)) < 1e-6) return 110.0 * kDegree;
  if (std::fabs(theta0 - GeometryCodeAngle(kGeometryTetrahedral)) < 1e-6) {
    if (centre->element == kCleanUpNitrogen) return 105.0 * kDegree;
    if (centre->element == kCleanUpOxygen) return 107.0 * kDegree;
    if (a->element == kCleanUpOxygen || c->element == kCleanUpOxygen) return 106.0 * kDegree;
  }
  return std::min(theta0, 104.0 * kDegree);
}

class CleanUp {
 public:
  CleanUp(const std::vector<AtomNode*>& fragment, bool torsionTerms, bool firmContacts = false,
          bool firmBonds = false)
      : atoms_(fragment),
        n_(static_cast<int32_t>(fragment.size())),
        torsionTerms_(torsionTerms),
        firmContacts_(firmContacts),
        firmBonds_(firmBonds),
        contactConstant_(firmContacts ? kFirmContactConstant : kContactConstant) {
    for (int32_t i = 0; i < n_; ++i) index_[atoms_[static_cast<size_t>(i)]] = i;
  }

  void SetUpTerms() {
    for (int32_t q = 0; q < n_; ++q) {
      AtomNode* atom = atoms_[static_cast<size_t>(q)];
      std::vector<int32_t> neighbours;
      std::vector<AtomNode*> neighbourAtoms;
      for (int32_t s = 0; s < atom->neighbourCount; ++s) {
        if (!IsCovalentOrder(atom->bondOrders[s])) continue;
        const int32_t r = IndexOf(atom->neighbours[s]);
        if (r < 0) continue;
        neighbours.push_back(r);
        neighbourAtoms.push_back(atom->neighbours[s]);
        if (PrecedesInIdentityOrder(atom->neighbours[s], atom))
          bonds_.push_back({q, r, BondLengthTarget(atom, atom->neighbours[s])});
      }
      for (size_t ci = 0; ci < neighbours.size(); ++ci) {
        for (size_t ai = 0; ai < ci; ++ai) AddAngle(neighbourAtoms[ai], atom, neighbourAtoms[ci]);
      }
    }
    if (torsionTerms_) AddTorsionPreferences();
    AddExactTorsions();
    AddTransFusions();
    AddDrawnArrangements();
    AddContacts();
    for (AtomNode* atom : atoms_) {
      ConstraintRecord* record = FindChiralityConstraint(atom);
      if (record == nullptr) continue;
      int32_t inFragment = 0;
      for (int32_t i = 1; i < record->count; ++i)
        if (record->atoms[i] != nullptr && IndexOf(record->atoms[i]) >= 0) ++inFragment;
      if (inFragment == 3 || inFragment == 4) chiral_.push_back({atom, record});
    }
    for (const ChiralCentre& c : chiral_) AddChiralityRestraints(c);
  }

  void Run() {
    x_.resize(static_cast<size_t>(n_));
    for (int32_t i = 0; i < n_; ++i) x_[static_cast<size_t>(i)] = PositionOf(atoms_[static_cast<size_t>(i)]);
    // Atoms on one point cannot be told apart by the gradient.
    for (int32_t i = 0; i < n_; ++i)
      for (int32_t j = i + 1; j < n_; ++j) {
        const Vector3 d = x_[static_cast<size_t>(i)] - x_[static_cast<size_t>(j)];
        if (std::fabs(d.x) < 1e-5 && std::fabs(d.y) < 1e-5 && std::fabs(d.z) < 1e-5)
          x_[static_cast<size_t>(j)] = x_[static_cast<size_t>(j)] + Vector3{0.1, 0.15, 0.2};
      }
    SetUpTerms();
    for (const ArrangementTerm& t : arrangements_)
      if ((std::cos(Dihedral(X(t.i), X(t.j), X(t.k), X(t.l), nullptr)) >= 0.0) != t.cis) turned_ = true;
    if (firmContacts_) LiftCrowdedPairs();
    counter_ = 0;
    bool e = FixChiralities();
    std::vector<Vector3> g(static_cast<size_t>(n_));
    while (counter_ < kIterationLimit) {
      if (e) {
        chiralityOn_ = true;
        double energy, g2;
        Evaluate(&energy, &g2, &g);
        Minimize(std::min(kIterationLimit - counter_, kChiralityCallLimit), energy, &g, g2);
      }
      bool again = FixChiralities();
      if (!again) {
        chiralityOn_ = false;
        double energy, g2;
        Evaluate(&energy, &g2, &g);
        if (Minimize(kIterationLimit - counter_, energy, &g, g2)) {
          again = FixChiralities();
          if (!again) break;
        }
      }
      if (counter_ >= kIterationLimit) break;
      e = again;
    }
    for (int32_t i = 0; i < n_; ++i) SetPosition(atoms_[static_cast<size_t>(i)], x_[static_cast<size_t>(i)]);
    AddChangeFlags(kChangePositions, 0);
    P().lastIterations = counter_;
  }

  bool TurnedDoubleBonds() const { return turned_; }

  // The torsion-preference energy at the atoms' own coordinates.
  double PreferenceEnergy() {
    x_.resize(static_cast<size_t>(n_));
    for (int32_t i = 0; i < n_; ++i) x_[static_cast<size_t>(i)] = PositionOf(atoms_[static_cast<size_t>(i)]);
    AddTorsionPreferences();
    double energy = 0.0;
    for (const PreferenceTerm& t : preferences_) {
      const double phi = Dihedral(X(t.i), X(t.j), X(t.k), X(t.l), nullptr);
      energy += t.v * (1.0 + std::cos(t.m * phi));
    }
    return energy;
  }

 private:
  int32_t IndexOf(const AtomNode* atom) const {
    auto it = index_.find(atom);
    return it == index_.end() ? -1 : it->second;
  }
  const Vector3& X(int32_t i) const { return x_[static_cast<size_t>(i)]; }

  void AddAngle(AtomNode* a, AtomNode* q, AtomNode* c) {
    const double d = AngleTarget(a, q, c);
    double k, theta0;
    if (d < 0.0) {
      k = kExactConstant;
      theta0 = d < -50.0 ? kPi : -d;
    } else if (d > 50.0) {
      k = kWeakAngleConstant;
      theta0 = kPi;
    } else {
      k = kAngleConstant;
      theta0 = d;
    }
    // An angle of a ring of three, four or five atoms cannot open to the
    // centre's own angle: held there, it would stretch the ring's bonds
    // instead. It is held at the angle such a ring has.
    if (k == kAngleConstant) {
      const int32_t ring = SmallRingSize(a, q, c);
      if (ring == 3) theta0 = 60.0 * kDegree;
      if (ring == 4) theta0 = 88.0 * kDegree;
      if (ring == 5) theta0 = FiveRingAngle(a, q, c, theta0);
      // A saturated six-membered ring's chair is a little flatter than one
      // of tetrahedral angles: MMFF94's minima of cyclohexane, oxane,
      // piperidine and morpholine open their ring angles to 111-112 degrees.
      if (ring == 6 && std::fabs(theta0 - GeometryCodeAngle(kGeometryTetrahedral)) < 1e-6)
        theta0 = kSixRingAngle;
    }
    for (auto [first, second] : {std::pair{a, c}, std::pair{c, a}}) {
      // An angle beside a crowded neighbour across a ring bond that avoids it.
      if (IsCrowdedCode(DefaultAtomGeometry(first)) && !IsCrowdedCode(DefaultAtomGeometry(second))) {
        bond_graph::BondSet cut;
        for (int32_t i = 0; i < first->neighbourCount; ++i) cut.Add(first, first->neighbours[i]);
        cut.Add(q, second);
        if (bond_graph::IsReachable(q, second, cut)) k = kWeakAngleConstant;
      }
    }
    angles_.push_back({IndexOf(a), IndexOf(q), IndexOf(c), k, theta0});
  }

  // The size of the smallest ring of at most six atoms, among the
  // fragment's atoms, that holds the angle a-q-c; 0 when there is none.
  int32_t SmallRingSize(AtomNode* a, AtomNode* q, AtomNode* c) const {
    std::vector<AtomNode*> frontier{a};
    std::unordered_set<const AtomNode*> seen{a, q};
    for (int32_t depth = 1; depth <= 4 && !frontier.empty(); ++depth) {
      std::vector<AtomNode*> next;
      for (AtomNode* atom : frontier)
        for (int32_t i = 0; i < atom->neighbourCount; ++i) {
          AtomNode* n = atom->neighbours[i];
          if (!IsCovalentOrder(atom->bondOrders[i]) || IndexOf(n) < 0) continue;
          if (n == c) return depth + 2;
          if (seen.insert(n).second) next.push_back(n);
        }
      frontier = std::move(next);
    }
    return 0;
  }

  void AddTorsionPreferences() {
    preferences_.clear();
    for (int32_t pi = 0; pi < n_; ++pi) {
      AtomNode* p = atoms_[static_cast<size_t>(pi)];
      const int32_t m1 = DefaultAtomGeometry(p);
      if (m1 != kGeometryTrigonal && m1 != kGeometryTetrahedral) continue;
      for (int32_t s = 0; s < p->neighbourCount; ++s) {
        AtomNode* q = p->neighbours[s];
        const int32_t qi = IndexOf(q);
        if (qi < 0 || !IsCovalentOrder(p->bondOrders[s]) || !PrecedesInIdentityOrder(p, q)) continue;
        const int32_t m2 = DefaultAtomGeometry(q);
        if (m2 != kGeometryTrigonal && m2 != kGeometryTetrahedral) continue;
        const uint8_t order = p->bondOrders[s];
        double v = order == kBondDouble || order == kBondAromatic ? kDoubleBarrier : kSingleBarrier;
        if (m1 == m2) v *= 2.0;
        const double v1 = m1 == kGeometryTrigonal ? -v : v;
        const double v2 = m2 == kGeometryTrigonal ? -v : v;
        const size_t first = preferences_.size();
        for (int32_t a = 0; a < p->neighbourCount; ++a) {
          AtomNode* pp = p->neighbours[a];
          const int32_t ppi = IndexOf(pp);
          if (ppi < 0 || pp == q) continue;
          for (int32_t b = 0; b < q->neighbourCount; ++b) {
            AtomNode* qq = q->neighbours[b];
            const int32_t qqi = IndexOf(qq);
            if (qqi < 0 || qq == p || qq == pp) continue;
            preferences_.push_back({ppi, pi, qi, qqi, v1, m1});
            if (m2 != m1) preferences_.push_back({ppi, pi, qi, qqi, v2, m2});
          }
        }
        // A ring bond's barrier is shared among its pairs of substituents:
        // a ring whose hydrogens are in the fragment (seven atoms or more)
        // would otherwise hold its torsions up to nine times as hard as its
        // bare ring bonds, and give up its bond lengths and angles for them
        // (cis-cyclooctene built with 1.64 A bonds and 96 degree angles).
        const size_t pairs = (preferences_.size() - first) / (m2 != m1 ? 2 : 1);
        if (pairs > 1 && bond_graph::IsBondInRing(p, q))
          for (size_t t = first; t < preferences_.size(); ++t) preferences_[t].v /= static_cast<double>(pairs);
        // A single bond of a five-membered ring cannot turn to a staggered
        // torsion: the ring's torsions reach 40-45 degrees at most (MMFF94's
        // cyclopentane and tetrahydrofuran), and a barrier as high as an open
        // chain's puckers the ring until its angles close 4-8 degrees below
        // theirs. Its angles, not its torsions, set how far it puckers; a
        // bond to a ring oxygen keeps no barrier at all, so that the ring
        // twists about its carbon-carbon bonds, as MMFF94's tetrahydrofuran
        // does, rather than folding at the oxygen.
        if (order == kBondSingle && bond_graph::IsBondInRingOfAtMost(p, q, 5) &&
            !bond_graph::IsBondInRingOfAtMost(p, q, 4)) {
          const double share =
              p->element == kCleanUpOxygen || q->element == kCleanUpOxygen ? 0.0 : kFiveRingBarrierShare;
          for (size_t t = first; t < preferences_.size(); ++t) preferences_[t].v *= share;
        }
      }
    }
  }

  // The force field has no van der Waals terms, so nothing else keeps the
  // far sides of a ring of seven or more from folding onto each other (their
  // hydrogens then meet); every pair four or more bonds apart inside the
  // fragment gets a soft floor on its distance.
  void AddContacts() {
    constexpr double kHeavyHeavy = 3.0, kHeavyHydrogen = 2.5, kHydrogenHydrogen = 2.0;
    for (int32_t i = 0; i < n_; ++i) {
      std::vector<int32_t> depth(static_cast<size_t>(n_), -1);
      std::vector<int32_t> frontier{i};
      depth[static_cast<size_t>(i)] = 0;
      for (int32_t level = 1; level <= 3; ++level) {
        std::vector<int32_t> next;
        for (int32_t f : frontier) {
          const AtomNode* atom = atoms_[static_cast<size_t>(f)];
          for (int32_t s = 0; s < atom->neighbourCount; ++s) {
            if (!IsCovalentOrder(atom->bondOrders[s])) continue;
            const int32_t r = IndexOf(atom->neighbours[s]);
            if (r < 0 || depth[static_cast<size_t>(r)] >= 0) continue;
            depth[static_cast<size_t>(r)] = level;
            next.push_back(r);
          }
        }
        frontier = std::move(next);
      }
      for (int32_t j = i + 1; j < n_; ++j) {
        if (depth[static_cast<size_t>(j)] >= 0) continue;
        const int hydrogens = (atoms_[static_cast<size_t>(i)]->element <= 1 ? 1 : 0) +
                              (atoms_[static_cast<size_t>(j)]->element <= 1 ? 1 : 0);
        contacts_.push_back(
            {i, j, hydrogens == 0 ? kHeavyHeavy : hydrogens == 1 ? kHeavyHydrogen : kHydrogenHydrogen, hydrogens > 0});
      }
    }
  }

  // Every pair that sits inside its floor is moved apart across the plane
  // it shares with a bonded neighbour of its first atom, half each way: a
  // molecule built flat (two aryl rings cis on a double bond, a crowded
  // biphenyl) is a saddle of the energy, with no gradient out of its plane.
  void LiftCrowdedPairs() {
    for (const ContactTerm& t : contacts_) {
      if (Length(X(t.i) - X(t.j)) >= t.r0) continue;
      const AtomNode* atom = atoms_[static_cast<size_t>(t.i)];
      for (int32_t s = 0; s < atom->neighbourCount; ++s) {
        const int32_t p = IndexOf(atom->neighbours[s]);
        if (p < 0 || !IsCovalentOrder(atom->bondOrders[s])) continue;
        const Vector3 normal = Cross(X(t.j) - X(t.i), X(p) - X(t.i));
        if (Length(normal) < 1e-3) continue;
        const Vector3 lift = Unit(normal) * (kLift / 2.0);
        x_[static_cast<size_t>(t.i)] = X(t.i) + lift;
        x_[static_cast<size_t>(t.j)] = X(t.j) - lift;
        break;
      }
    }
  }

  // Fused saturated six-membered rings are held trans (the embedding starts
  // them so); without this the minimiser may fold them cis.
  void AddTransFusions() {
    const std::vector<std::vector<AtomNode*>> rings = FragmentRingPaths(
        [this](const RingClosureRecord& r) { return IndexOf(r.atomA) >= 0 && IndexOf(r.atomB) >= 0; });
    for (const FusionTorsion& t : TransFusionTorsions(rings)) {
      int32_t idx[4];
      bool all = true;
      for (int32_t i = 0; i < 4 && all; ++i) all = (idx[i] = IndexOf(t.atoms[i])) >= 0;
      if (all) phases_.push_back({idx[0], idx[1], idx[2], idx[3], -kFusionConstant, 1.0, kPi});
    }
  }

  // A double bond in a ring keeps the arrangement it was drawn with: the
  // twofold preference holds cis and trans alike, and the embedding of a
  // ring of eight or more may lay it out either way, so the clean-up could
  // leave a double bond drawn cis trans (cis-cyclodecene); the build then
  // turned half the ring back and closed it again, far from any minimum.
  // One term per bond, over the first pair of substituents whose
  // arrangement was noted: nothing within 60 degrees of the drawn side's
  // flat torsion, and beyond it k (cos 60 - cos phi)^2 (cosines toward the
  // drawn side), which outweighs the twofold barrier all the way and still
  // pulls at the right angle itself. (A term that let go at the right angle
  // left cis-cyclododecene's double bond there, at 93 degrees, and the
  // build's later flattening made it trans.)
  void AddDrawnArrangements() {
    for (int32_t ai = 0; ai < n_; ++ai) {
      AtomNode* a = atoms_[static_cast<size_t>(ai)];
      for (int32_t s = 0; s < a->neighbourCount; ++s) {
        AtomNode* e = a->neighbours[s];
        const int32_t ei = IndexOf(e);
        if (ei < 0 || a->bondOrders[s] != kBondDouble || !PrecedesInIdentityOrder(a, e)) continue;
        if (!bond_graph::IsBondInRing(a, e)) continue;
        bool held = false;
        for (int32_t i = 0; i < a->neighbourCount && !held; ++i) {
          const int32_t xi = IndexOf(a->neighbours[i]);
          if (xi < 0 || xi == ei) continue;
          for (int32_t j = 0; j < e->neighbourCount && !held; ++j) {
            const int32_t si = IndexOf(e->neighbours[j]);
            if (si < 0 || si == ai || si == xi) continue;
            const int32_t cis = NotedArrangement(a->neighbours[i], a, e, e->neighbours[j]);
            if (cis < 0) continue;
            arrangements_.push_back({xi, ai, ei, si, cis == 1});
            held = true;
          }
        }
      }
    }
  }

  void AddExactTorsions() {
    for (TreeNode* node = GetConstraintRoot()->firstChild; node != nullptr; node = node->nextSibling) {
      auto* record = static_cast<ConstraintRecord*>(node);
      if (node->kind != kConstraintNodeType || record->type != kTorsionConstraint) continue;
      if (ConstraintLevel(record->key) != kExactLevel) continue;
      int32_t idx[4];
      bool all = true;
      for (int32_t i = 0; i < 4 && all; ++i) all = (idx[i] = IndexOf(record->atoms[i])) >= 0;
      if (all) phases_.push_back({idx[0], idx[1], idx[2], idx[3], -kExactConstant, 1.0, record->value.real});
    }
  }

  void AddChiralityRestraints(const ChiralCentre& c) {
    AtomNode* neighbours[kMaxNeighbours];
    const int32_t count = NeighboursInIdentityOrder(c.centre, neighbours);
    if (count != 3 && count != 4) return;
    bool sense = c.record->value.words[0] == 1;
    if (count == 4) sense = !sense;
    const int32_t q = IndexOf(c.centre);
    auto add = [&](int32_t a, int32_t b, int32_t d, bool s) {
      const int32_t ia = IndexOf(neighbours[a]), ib = IndexOf(neighbours[b]), id = IndexOf(neighbours[d]);
      if (ia < 0 || ib < 0 || id < 0) return;
      const double t = s ? -2.0 * kPi / 3.0 : 2.0 * kPi / 3.0;
      chiralityTerms_.push_back({ia, q, ib, id, kExactConstant, -1.0, t});
    };
    add(0, 1, 2, sense);
    if (count == 4) {
      add(0, 1, 3, !sense);
      add(0, 2, 3, sense);
      add(1, 2, 3, !sense);
    }
  }

  void Evaluate(double* energy, double* g2, std::vector<Vector3>* grad) {
    ShowProgress();
    BuildStep();
    std::vector<Vector3>& g = *grad;
    std::fill(g.begin(), g.end(), Vector3{0.0, 0.0, 0.0});
    double e = 0.0;
    for (const BondTerm& t : bonds_) {
      const Vector3 d = X(t.i) - X(t.j);
      const double r = Length(d);
      const double k = t.target < 0.0 || firmBonds_ ? kExactConstant : kBondConstant;
      const double delta = r - std::fabs(t.target);
      e += k * delta * delta;
      const Vector3 f = d * (2.0 * k * delta / std::max(r, 1e-6));
      g[static_cast<size_t>(t.i)] = g[static_cast<size_t>(t.i)] + f;
      g[static_cast<size_t>(t.j)] = g[static_cast<size_t>(t.j)] - f;
    }
    for (const AngleTerm& t : angles_) {
      const Vector3 u = X(t.a) - X(t.q), v = X(t.c) - X(t.q);
      const double lu = std::max(Length(u), 1e-12), lv = std::max(Length(v), 1e-12);
      const double cosine = std::clamp(Dot(u, v) / (lu * lv), -1.0, 1.0);
      const double theta = cosine >= 1.0 ? 0.0 : cosine <= -1.0 ? kPi : std::acos(cosine);
      const double delta = theta - t.theta0;
      e += t.k * delta * delta;
      const double sine = std::max(std::sin(theta), 1e-6);
      const double dEdCos = -2.0 * t.k * delta / sine;
      const Vector3 dA = (v * (1.0 / (lu * lv)) - u * (cosine / (lu * lu))) * dEdCos;
      const Vector3 dC = (u * (1.0 / (lu * lv)) - v * (cosine / (lv * lv))) * dEdCos;
      g[static_cast<size_t>(t.a)] = g[static_cast<size_t>(t.a)] + dA;
      g[static_cast<size_t>(t.c)] = g[static_cast<size_t>(t.c)] + dC;
      g[static_cast<size_t>(t.q)] = g[static_cast<size_t>(t.q)] - dA - dC;
    }
    for (const ContactTerm& t : contacts_) {
      const Vector3 d = X(t.i) - X(t.j);
      const double r = Length(d);
      if (r >= t.r0) continue;
      const double delta = r - t.r0;
      const double k = t.firm ? contactConstant_ : kContactConstant;
      e += k * delta * delta;
      const Vector3 f = d * (2.0 * k * delta / std::max(r, 1e-6));
      g[static_cast<size_t>(t.i)] = g[static_cast<size_t>(t.i)] + f;
      g[static_cast<size_t>(t.j)] = g[static_cast<size_t>(t.j)] - f;
    }
    auto addDihedral = [&](int32_t i, int32_t j, int32_t k, int32_t l, auto energyAndSlope) {
      Vector3 d[4];
      const double phi = Dihedral(X(i), X(j), X(k), X(l), d);
      double slope = 0.0;
      e += energyAndSlope(phi, &slope);
      const int32_t idx[4] = {i, j, k, l};
      for (int32_t m = 0; m < 4; ++m) g[static_cast<size_t>(idx[m])] = g[static_cast<size_t>(idx[m])] + d[m] * slope;
    };
    if (torsionTerms_) {
      for (const PreferenceTerm& t : preferences_) {
        addDihedral(t.i, t.j, t.k, t.l, [&t](double phi, double* slope) {
          *slope = -t.v * t.m * std::sin(t.m * phi);
          return t.v * (1.0 + std::cos(t.m * phi));
        });
      }
    }
    auto phase = [&](const PhaseTerm& t) {
      addDihedral(t.i, t.j, t.k, t.l, [&t](double phi, double* slope) {
        *slope = -t.scale * t.sign * std::sin(phi - t.phase);
        return t.scale * (1.0 + t.sign * std::cos(phi - t.phase));
      });
    };
    for (const PhaseTerm& t : phases_) phase(t);
    for (const ArrangementTerm& t : arrangements_) {
      addDihedral(t.i, t.j, t.k, t.l, [&t](double phi, double* slope) {
        // The cosine measured toward the drawn side: nothing once it is
        // past 60 degrees from the right angle's far side, else
        // k (cos 60 - c)^2, which still pulls at the right angle itself.
        const double c = t.cis ? std::cos(phi) : -std::cos(phi);
        if (c >= kArrangementReach) {
          *slope = 0.0;
          return 0.0;
        }
        const double short_ = kArrangementReach - c;
        *slope = 2.0 * kArrangementConstant * short_ * (t.cis ? std::sin(phi) : -std::sin(phi));
        return kArrangementConstant * short_ * short_;
      });
    }
    if (chiralityOn_)
      for (const PhaseTerm& t : chiralityTerms_) phase(t);
    double sum = 0.0;
    for (const Vector3& v : g) sum += Dot(v, v);
    *energy = e;
    *g2 = sum;
  }

  void ShowProgress() {
    CleanUpProgress& p = P();
    if (p.shownFragment == p.fragmentNumber && p.shownIteration == counter_) return;
    p.shownFragment = p.fragmentNumber;
    p.shownIteration = counter_;
    ShowStatusText(kStatusCleanUpProgress, p.fragmentNumber, counter_);
  }

  // The label of a constrained centre from X, corrected for neighbours
  // outside the fragment.
  bool NeedsFix(const ChiralCentre& c, std::vector<int32_t>* inFragment) {
    AtomNode* neighbours[kMaxNeighbours];
    const int32_t count = NeighboursInIdentityOrder(c.centre, neighbours);
    AtomNode* inside[kMaxNeighbours];
    int32_t insideCount = 0;
    const AtomNode* outside = nullptr;
    inFragment->clear();
    for (int32_t i = 0; i < count; ++i) {
      const int32_t index = IndexOf(neighbours[i]);
      if (index >= 0) {
        inside[insideCount++] = neighbours[i];
        inFragment->push_back(index);
      } else if (outside == nullptr) {
        outside = neighbours[i];
      }
    }
    if (insideCount != 3 && insideCount != 4) return false;
    Vector3 points[5];
    points[0] = X(IndexOf(c.centre));
    for (int32_t i = 0; i < insideCount; ++i) points[i + 1] = X((*inFragment)[static_cast<size_t>(i)]);
    char label = HandednessFromPoints(insideCount + 1, points, false);
    if (outside != nullptr) label = FlipByParity(insideCount, inside, label, outside);
    const char wanted = c.record->value.words[0] == 1 ? 'R' : 'S';
    return label != wanted;
  }

  bool FixChiralities() {
    bool changed = false;
    std::vector<int32_t> r;
    for (const ChiralCentre& c : chiral_) {
      if (!NeedsFix(c, &r)) continue;
      const int32_t q = IndexOf(c.centre);
      if (r.size() == 3) {
        const Vector3 normal = Cross(X(r[1]) - X(r[0]), X(r[2]) - X(r[0]));
        if (Length(normal) < 1e-5) continue;
        x_[static_cast<size_t>(q)] = ReflectThroughPlane(X(q), X(r[0]), normal);
      } else {
        const Vector3 normal = Cross(X(r[0]) - X(q), X(r[1]) - X(q));
        if (Length(normal) < 1e-5) continue;
        for (int32_t k : {r[2], r[3]}) x_[static_cast<size_t>(k)] = ReflectThroughPlane(X(k), X(q), normal);
      }
      changed = true;
    }
    return changed;
  }

  bool AllChiralitiesSatisfied() {
    std::vector<int32_t> r;
    for (const ChiralCentre& c : chiral_)
      if (NeedsFix(c, &r)) return false;
    return true;
  }

  static double DotAll(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += Dot(a[i], b[i]);
    return s;
  }

  // X = X0 + lambda S.
  void GoTo(const std::vector<Vector3>& origin, const std::vector<Vector3>& direction, double lambda) {
    for (size_t i = 0; i < x_.size(); ++i) x_[i] = origin[i] + direction[i] * lambda;
  }

  // Polak-Ribiere conjugate gradients; true when converged. The energy, the
  // gradient and its squared norm are those of the current coordinates.
  bool Minimize(int32_t limit, double energy, std::vector<Vector3>* gradient, double g2) {
    if (n_ > kMaxCleanUpAtoms) RaiseError(kErrCleanUpTooManyAtoms, kMaxCleanUpAtoms + 1);
    double c = 0.0005;
    const double estimate = -0.1 * n_;
    const double threshold = 3.0 * n_ * kGradientTolerance * kGradientTolerance;
    if (limit < 1) return false;
    std::vector<Vector3>& g = *gradient;
    std::vector<Vector3> s(g.size()), previous(g.size()), origin;
    double g2Previous = 0.0;
    for (int32_t j = 1;; ++j) {
      ++counter_;
      if (j >= limit) return false;
      if (g2 < threshold) return true;
      if (j == 1) {
        for (size_t i = 0; i < g.size(); ++i) s[i] = -g[i];
      } else {
        const double beta = (g2 - DotAll(g, previous)) / g2Previous;
        for (size_t i = 0; i < g.size(); ++i) s[i] = s[i] * beta - g[i];
      }
      previous = g;
      g2Previous = g2;
      const double s0 = DotAll(s, g);
      if (s0 > 0.0) return false;
      const double ss = DotAll(s, s);
      if (ss <= 0.0 || s0 == 0.0) return false;
      double t1 = c * std::sqrt(-s0 / ss);
      const double t2 = (estimate - energy) / (0.05 * s0);
      const double first = t2 >= 0.0 && t2 <= t1 ? t2 : t1;
      const double e0 = energy;
      origin = x_;
      // Bracketing: the distance travelled doubles until the slope turns
      // upwards; an energy that rises with the slope still down ends the
      // search there.
      double lambdaA = 0.0, fa = e0, ga = s0;
      double lambda = first, f = e0, slope = s0;
      bool bracketed = false;
      for (int32_t expansions = 0; expansions < 60; ++expansions) {
        GoTo(origin, s, lambda);
        Evaluate(&f, &g2, &g);
        slope = DotAll(s, g);
        if (slope >= 0.0) {
          bracketed = true;
          break;
        }
        if (f > fa) break;
        lambdaA = lambda;
        fa = f;
        ga = slope;
        lambda *= 2.0;
        c *= 2.0;
      }
      if (bracketed) {
        // Cubic interpolation between a and b, at most five evaluations.
        double lambdaB = lambda, fb = f, gb = slope;
        for (int32_t k = 0; k < 5; ++k) {
          const double h = lambdaB - lambdaA;
          if (h <= 0.0) break;
          const double z = 3.0 * (fa - fb) / h + ga + gb;
          const double w = std::sqrt(std::max(0.0, z * z - ga * gb));
          const double denominator = gb - ga + 2.0 * w;
          double back = denominator != 0.0 ? h * (gb + w - z) / denominator : h / 2.0;
          if (!(back > 0.01 * h && back < 0.99 * h)) back = h / 2.0;
          lambda = lambdaB - back;
          GoTo(origin, s, lambda);
          Evaluate(&f, &g2, &g);
          slope = DotAll(s, g);
          if (std::fabs(slope) <= 0.1 * std::fabs(s0) && f <= e0 + 0.05 * lambda * s0) break;
          if (slope > 0.0) {
            lambdaB = lambda;
            fb = f;
            gb = slope;
          } else {
            lambdaA = lambda;
            fa = f;
            ga = slope;
          }
        }
      }
      energy = f;
      if (!(energy < e0 - 1e-10)) return false;
      while (2.0 * lambda < t1) {
        c *= 0.5;
        t1 *= 0.5;
      }
      if (!AllChiralitiesSatisfied()) return false;
    }
  }

  std::vector<AtomNode*> atoms_;
  int32_t n_;
  bool torsionTerms_;
  bool firmContacts_;
  bool firmBonds_;
  double contactConstant_;
  bool chiralityOn_ = false;
  bool turned_ = false;
  int32_t counter_ = 0;
  std::unordered_map<const AtomNode*, int32_t> index_;
  std::vector<Vector3> x_;
  std::vector<BondTerm> bonds_;
  std::vector<AngleTerm> angles_;
  std::vector<PreferenceTerm> preferences_;
  std::vector<ContactTerm> contacts_;
  std::vector<PhaseTerm> phases_;
  std::vector<ArrangementTerm> arrangements_;
  std::vector<PhaseTerm> chiralityTerms_;
  std::vector<ChiralCentre> chiral_;
};

}  // namespace

bool CleanUpFragment(const std::vector<AtomNode*>& fragment, bool torsionTerms) {
  if (static_cast<int32_t>(fragment.size()) > kMaxCleanUpAtoms)
    RaiseError(kErrCleanUpTooManyAtoms, kMaxCleanUpAtoms + 1);
  if (fragment.empty()) return false;
  CleanUp cleanUp(fragment, torsionTerms);
  cleanUp.Run();
  return cleanUp.TurnedDoubleBonds();
}

void RelieveCrowdedContacts(const std::vector<AtomNode*>& atoms, bool firmBonds) {
  if (static_cast<int32_t>(atoms.size()) > kMaxCleanUpAtoms) RaiseError(kErrCleanUpTooManyAtoms, kMaxCleanUpAtoms + 1);
  if (atoms.empty()) return;
  CleanUp cleanUp(atoms, true, true, firmBonds);
  cleanUp.Run();
}

double FragmentCleanUpEnergy(const std::vector<AtomNode*>& fragment) {
  CleanUp cleanUp(fragment, true);
  return cleanUp.PreferenceEnergy();
}

void SetCleanUpFragmentNumber(int32_t number) { P().fragmentNumber = number; }

int32_t GetCleanUpIterations() { return P().lastIterations; }

}  // namespace building
