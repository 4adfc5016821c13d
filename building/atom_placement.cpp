/*
 * Computes coordinates for one atom at a time from a bond length and whatever fixes the bond's
 * direction. The two dispatchers sort the constraints by type and pick a construction, which finds
 * its angles and reference points and hands them to a basic construction on points; a success is
 * then usually followed by the chirality correction. Around this runs a second flow: double-bond
 * arrangements are noted before a build, consulted through one static map while atoms are placed,
 * and restored afterwards by half turns. So noting must come before placing, and forgetting after
 * restoring.
 */
#include "building/atom_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "building/angle_rules.h"
#include "building/build_targets.h"
#include "building/cleanup_minimisation.h"
#include "building/distance_geometry.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "building/stereochemistry.h"

namespace building {

using namespace build_geometry;

namespace {

// Serves both as a length and, for cross products of unit vectors, as a sine: below it a direction
// is too poorly defined to normalise.
constexpr double kDegenerate = 1e-5;
constexpr double kTrans = kPi;

AtomNode* OtherAtom(const ConstraintRecord* bond, const AtomNode* x) {
  return bond->atoms[0] == x ? bond->atoms[1] : bond->atoms[0];
}

// The sign of the stored value is ignored, so a record holding -1.5 still gives a length of 1.5.
double LengthOf(const ConstraintRecord* bond) { return std::fabs(bond->value.real); }

int32_t CodeOf(const ConstraintRecord* geometry) { return geometry->value.words[0]; }

// The arrangements noted before a build, each as x-a=e-s and s-e=a-x: true
// for cis.
std::map<std::array<const AtomNode*, 4>, bool>& NotedArrangements() {
  // Keys are raw atom addresses held between calls, so the notes mean something only while those
  // atoms exist. Both reading directions are stored, which lets a lookup start from either end of
  // the bond.
  static std::map<std::array<const AtomNode*, 4>, bool> noted;
  return noted;
}

// A hydrogen still at the origin counts as having no coordinates. Other elements are exempt, since
// a heavy atom may properly stand there, as after PlaceAtOrigin.
bool NeverPlaced(const AtomNode* atom) { return atom->element == 1 && Length(PositionOf(atom)) <= kDegenerate; }

// The sine of the angle a-b-c, 0 when two of the points coincide.
double SineOfAngle(const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 u = a - b, v = c - b;
  const double lengths = Length(u) * Length(v);
  return lengths < 1e-6 ? 0.0 : Length(Cross(u, v)) / lengths;
}

// The first placed atom of the record from `start` on, other than `excluded`.
AtomNode* FindPlacedAtomInRecord(int32_t start, const ConstraintRecord* record, uint32_t stamp,
                                 const AtomNode* excluded) {
  // Geometry and chirality records keep their centre in slot 0, so callers looking for a neighbour
  // start at 1.
  for (int32_t i = start; i < record->count && i < kMaxConstraintAtoms; ++i) {
    AtomNode* atom = record->atoms[i];
    if (atom != nullptr && atom != excluded && IsAtomPlaced(atom, stamp)) return atom;
  }
  return nullptr;
}

// The first bonded neighbour of the atom that is placed and neither of the
// excluded atoms.
AtomNode* FindOtherPlacedNeighbour(const AtomNode* atom, uint32_t stamp, const AtomNode* excluded1,
                                   const AtomNode* excluded2) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* n = atom->neighbours[i];
    if (n == excluded1 || n == excluded2 || !IsCovalentOrder(atom->bondOrders[i])) continue;
    if (IsAtomPlaced(n, stamp)) return n;
  }
  return nullptr;
}

// The torsion's three other atoms in order away from X.
void OrientTorsion(const ConstraintRecord* torsion, const AtomNode* x, AtomNode** a, AtomNode** b, AtomNode** c) {
  // X must be one of the two ends: if it is not slot 0 it is taken to be slot 3. For a record
  // p-q-r-X this gives a = r, b = q, c = p, so a is the atom bonded to X in either reading.
  if (torsion->atoms[0] == x) {
    *a = torsion->atoms[1];
    *b = torsion->atoms[2];
    *c = torsion->atoms[3];
  } else {
    *a = torsion->atoms[2];
    *b = torsion->atoms[1];
    *c = torsion->atoms[0];
  }
}

// The placed atoms of a geometry after its centre, in slot order.
std::vector<AtomNode*> PlacedGeometryAtoms(const ConstraintRecord* geometry, uint32_t stamp, const AtomNode* x) {
  std::vector<AtomNode*> placed;
  for (int32_t i = 1; i < geometry->count && i < kMaxConstraintAtoms; ++i) {
    AtomNode* atom = geometry->atoms[i];
    if (atom != nullptr && atom != x && IsAtomPlaced(atom, stamp)) placed.push_back(atom);
  }
  return placed;
}

// X opposite the first placed neighbour that has no placed neighbour trans to it.
int32_t TransRule(AtomNode* x, double r, AtomNode* centre, const std::vector<AtomNode*>& placed) {
  const Vector3 c = PositionOf(centre);
  for (AtomNode* h : placed) {
    bool paired = false;
    for (AtomNode* j : placed) {
      if (j == h) continue;
      // A cosine within 1e-5 of -1 means within about a quarter of a degree of straight. When
      // every placed neighbour already has its opposite, no free trans position is found and the
      // answer is 0.
      if (std::fabs(CosBondAngle(PositionOf(h), c, PositionOf(j)) + 1.0) < 1e-5) paired = true;
    }
    if (!paired) return PlaceLinear(x, r, PositionOf(h), c);
  }
  return 0;
}

// The other axial position of a bipyramid: opposite the neighbour at right
// angles to every other placed one.
int32_t AxialRule(AtomNode* x, double r, AtomNode* centre, const std::vector<AtomNode*>& placed) {
  const Vector3 c = PositionOf(centre);
  for (AtomNode* h : placed) {
    bool axial = true;
    for (AtomNode* j : placed) {
      if (j == h) continue;
      // The tolerance is far tighter than for the trans test, because the cosine changes fastest
      // near 90 degrees: 1e-5 is under a thousandth of a degree. An equatorial neighbour fails
      // against another equatorial one, whose cosine is -0.5.
      if (std::fabs(CosBondAngle(PositionOf(h), c, PositionOf(j))) >= 1e-5) axial = false;
    }
    if (axial) return PlaceLinear(x, r, PositionOf(h), c);
  }
  return 0;
}

}  // namespace

// Looks at each pair of substituents across each double bond and sorts its torsion by size: 30
// degrees is noted as cis, 150 as trans, and 80 is left out as too near 90. Earlier notes are
// dropped first, so the map describes one set of atoms.
void NoteDoubleBondArrangements(const std::vector<AtomNode*>& atoms) {
  // Torsions within 20 degrees of a right angle say nothing.
  constexpr double kOpen = 20.0 * kPi / 180.0;
  constexpr double kStraight = 0.17;  // sine of 10 degrees
  auto& noted = NotedArrangements();
  noted.clear();
  for (AtomNode* a : atoms) {
    for (int32_t i = 0; i < a->neighbourCount; ++i) {
      AtomNode* e = a->neighbours[i];
      if (a->bondOrders[i] != kBondDouble || NeverPlaced(a) || NeverPlaced(e)) continue;
      for (int32_t j = 0; j < a->neighbourCount; ++j) {
        AtomNode* x = a->neighbours[j];
        if (x == e || !IsCovalentOrder(a->bondOrders[j]) || NeverPlaced(x)) continue;
        for (int32_t k = 0; k < e->neighbourCount; ++k) {
          AtomNode* s = e->neighbours[k];
          // Leaving out s == x matters in a three-membered ring, where one atom neighbours both
          // ends and no torsion exists.
          if (s == a || s == x || !IsCovalentOrder(e->bondOrders[k]) || NeverPlaced(s)) continue;
          const Vector3 px = PositionOf(x), pa = PositionOf(a), pe = PositionOf(e), ps = PositionOf(s);
          // With three atoms nearly in line the torsion is undefined or swings with tiny shifts,
          // so its value would be noise.
          if (SineOfAngle(px, pa, pe) < kStraight || SineOfAngle(pa, pe, ps) < kStraight) continue;
          const double torsion = std::fabs(TorsionAngle(px, pa, pe, ps));
          if (std::fabs(torsion - kPi / 2) < kOpen) continue;
          noted[{x, a, e, s}] = torsion < kPi / 2;
          noted[{s, e, a, x}] = torsion < kPi / 2;
        }
      }
    }
  }
}

void ForgetDoubleBondArrangements() { NotedArrangements().clear(); }

// Only double bonds are ever noted, so callers may ask about any bond a-e; a single bond simply
// gets the trans default, which stretches chains out.
double TorsionToBuild(const AtomNode* x, const AtomNode* a, const AtomNode* e, const AtomNode* s) {
  auto found = NotedArrangements().find({x, a, e, s});
  return found != NotedArrangements().end() && found->second ? 0.0 : kTrans;
}

int32_t NotedArrangement(const AtomNode* x, const AtomNode* a, const AtomNode* e, const AtomNode* s) {
  auto found = NotedArrangements().find({x, a, e, s});
  if (found == NotedArrangements().end()) return -1;
  return found->second ? 1 : 0;
}

namespace {

// The shortest path from `from` to `to` that does not use the bond between
// them, both ends included; empty when there is none.
std::vector<AtomNode*> RingPath(AtomNode* from, AtomNode* to) {
  // Breadth-first search: the map holds the atom each one was reached from and also marks it as
  // visited. The null entry of the start ends the walk back.
  std::map<AtomNode*, AtomNode*> came{{from, nullptr}};
  std::vector<AtomNode*> frontier{from};
  for (size_t i = 0; i < frontier.size(); ++i) {
    AtomNode* atom = frontier[i];
    for (int32_t k = 0; k < atom->neighbourCount; ++k) {
      AtomNode* n = atom->neighbours[k];
      if (!IsCovalentOrder(atom->bondOrders[k]) || (atom == from && n == to) || came.count(n) != 0) continue;
      came[n] = atom;
      if (n == to) {
        std::vector<AtomNode*> path;
        // The walk back runs from `to` to `from`, and the reversal puts `from` first. RingHalf
        // depends on that order.
        for (AtomNode* p = to; p != nullptr; p = came[p]) path.push_back(p);
        std::reverse(path.begin(), path.end());
        return path;
      }
      frontier.push_back(n);
    }
  }
  return {};
}

// The atoms reached from `start` without crossing the bonds `cut`.
std::vector<AtomNode*> ReachedAtoms(AtomNode* start, const std::set<std::pair<const AtomNode*, const AtomNode*>>& cut) {
  std::vector<AtomNode*> reached{start};
  std::set<const AtomNode*> seen{start};
  for (size_t i = 0; i < reached.size(); ++i) {
    AtomNode* atom = reached[i];
    for (int32_t k = 0; k < atom->neighbourCount; ++k) {
      AtomNode* n = atom->neighbours[k];
      if (!IsCovalentOrder(atom->bondOrders[k]) || cut.count({atom, n}) != 0) continue;
      if (seen.insert(n).second) reached.push_back(n);
    }
  }
  return reached;
}

void HalfTurn(const std::vector<AtomNode*>& atoms, const Vector3& origin, const Vector3& through) {
  const Vector3 axis = Unit(through - origin);
  for (AtomNode* atom : atoms) {
    const Vector3 v = PositionOf(atom) - origin;
    // A rotation by 180 degrees keeps the part of v along the axis and negates the rest, giving
    // 2(axis.v)axis - v. Atoms on the axis stay put, so the bond itself does not move.
    SetPosition(atom, origin + axis * (2.0 * Dot(axis, v)) - v);
  }
}

// The half of the ring through a=e on e's side, with what hangs from it,
// when the ring has eight or more atoms; empty for smaller rings (which hold
// their double bonds cis) and when the ring cannot be cut in two.
std::vector<AtomNode*> RingHalf(AtomNode* a, AtomNode* e) {
  constexpr size_t kSmallestOpenRing = 8;
  const std::vector<AtomNode*> ring = RingPath(e, a);
  if (ring.size() < kSmallestOpenRing) return {};
  // The path starts at e and ends at a. With eight atoms, far is 4 and the second cut falls
  // between ring[3] and ring[4], so e keeps ring[0] to ring[3] and their substituents.
  const size_t far = ring.size() / 2;
  const std::set<std::pair<const AtomNode*, const AtomNode*>> cut{
      {a, e}, {e, a}, {ring[far - 1], ring[far]}, {ring[far], ring[far - 1]}};
  std::vector<AtomNode*> side = ReachedAtoms(e, cut);
  // Another way round, such as a fused ring or a bridge, still joins the halves after both cuts.
  // Turning would then move a as well.
  if (std::find(side.begin(), side.end(), a) != side.end()) return {};
  return side;
}

// Closes the rings opened by half turns: the molecule is laid out afresh from
// its bond and angle distances and cleaned up, with every noted double bond
// held at its arrangement meanwhile.
void CloseOpenedRings(AtomNode* member) {
  std::vector<AtomNode*> molecule = ReachedAtoms(member, {});
  molecule.erase(std::remove_if(molecule.begin(), molecule.end(), [](const AtomNode* atom) { return NeverPlaced(atom); }),
                 molecule.end());
  if (static_cast<int32_t>(molecule.size()) > kMaxCleanUpAtoms) return;
  const std::set<const AtomNode*> inside(molecule.begin(), molecule.end());
  std::vector<ConstraintRecord*> held;
  std::set<std::pair<const AtomNode*, const AtomNode*>> bonds;
  for (const auto& [atoms, cis] : NotedArrangements()) {
    auto [x, a, e, s] = atoms;
    // A bond may have up to eight notes, from two substituents on each end read in both
    // directions. One torsion is enough to hold it, so the set of address-ordered pairs lets only
    // the first through.
    if (inside.count(a) == 0 || !bonds.insert({std::min(a, e), std::max(a, e)}).second) continue;
    if (inside.count(x) == 0 || inside.count(s) == 0) continue;
    held.push_back(CreateConstraint(kExactLevel, 0, kTorsionConstraint, kConstraintTemporary,
                                    RealConstraintValue(cis ? 0.0 : kTrans), const_cast<AtomNode*>(x),
                                    const_cast<AtomNode*>(a), const_cast<AtomNode*>(e), const_cast<AtomNode*>(s)));
  }
  try {
    ReembedByDistanceErrors(molecule);
    CleanUpFragment(molecule, true);
  } catch (...) {
    // The held torsions are meant for this clean-up alone, so they are deleted on the failing path
    // too before the exception goes on.
    for (ConstraintRecord* record : held) DeleteConstraint(record);
    throw;
  }
  for (ConstraintRecord* record : held) DeleteConstraint(record);
}

}  // namespace

// The torsion is measured anew for every note, so once a bond has been turned its other agreeing
// notes find it right and do not turn it back.
void RestoreDoubleBondArrangements() {
  AtomNode* opened = nullptr;
  for (const auto& [atoms, cis] : NotedArrangements()) {
    auto [x, a, e, s] = atoms;
    if (a > e) continue;  // each bond from one side
    const double torsion =
        std::fabs(TorsionAngle(PositionOf(x), PositionOf(a), PositionOf(e), PositionOf(s)));
    // Nothing is done when the torsion lies within 0.35 radians, about 20 degrees, of a right
    // angle, where neither arrangement can be told, or when it already matches. A bond noted cis
    // but built at 170 degrees is turned and ends at -10.
    if (std::fabs(torsion - kPi / 2) < 0.35 || (torsion < kPi / 2) == cis) continue;
    // The side of e, reached without crossing a=e; a ring bond has none,
    // and half its ring is turned instead.
    AtomNode* first = const_cast<AtomNode*>(a);
    AtomNode* second = const_cast<AtomNode*>(e);
    std::vector<AtomNode*> side = ReachedAtoms(second, {{a, e}, {e, a}});
    // Reaching a without crossing a=e shows that the bond lies in a ring, so e's side cannot be
    // turned on its own.
    if (std::find(side.begin(), side.end(), a) != side.end()) {
      side = RingHalf(first, second);
      if (side.empty()) continue;
      opened = first;
    }
    HalfTurn(side, PositionOf(a), PositionOf(e));
  }
  // Closing waits until all turns are done, because it lays the whole molecule out again and would
  // otherwise work on half-corrected positions.
  if (opened != nullptr) CloseOpenedRings(opened);
}

namespace {

// The bond and angle leave x free to swing round the line a-e. A placed neighbour of e settles
// that through a torsion; without one, or when e and its neighbour are in line with a, x goes to
// an arbitrary point at the right angle.
int32_t PlaceFromBondAndAngle(AtomNode* x, uint32_t stamp, const ConstraintRecord* bond,
                              const ConstraintRecord* angle) {
  AtomNode* a = OtherAtom(bond, x);
  if (angle->atoms[1] != a) return 0;
  AtomNode* e = angle->atoms[0] == x ? angle->atoms[2] : angle->atoms[0];
  const double r = LengthOf(bond), theta = angle->value.real;
  if (AtomNode* s = FindOtherPlacedNeighbour(e, stamp, a, x)) {
    if (PlaceByBondAngleTorsion(x, r, PositionOf(a), theta, PositionOf(e), TorsionToBuild(x, a, e, s), PositionOf(s)) !=
        0)
      return 1;
  }
  return PlaceByBondAndAngle(x, r, theta, PositionOf(e), PositionOf(a));
}

// The angle x-a-n of a centre of geometry code g: the rule's for the pair
// when one applies (a sulfone's O=S=O, a four-membered ring's corner), else
// the code's.
double PairAngle(const AtomNode* x, const AtomNode* a, const AtomNode* n, int32_t g) {
  const double rule = RuleAngle(x, a, n);
  return rule > 0.0 ? rule : GeometryCodeAngle(g);
}

// x at its rule angles to two placed neighbours n1 and n2 of a, on the side
// that puts its angle to a third neighbour n3 (when given) nearest its own.
int32_t PlaceByRuleAngles(AtomNode* x, double r, const AtomNode* a, int32_t g, const AtomNode* n1,
                          const AtomNode* n2, const AtomNode* n3) {
  const double t1 = PairAngle(x, a, n1, g), t2 = PairAngle(x, a, n2, g);
  if (PlaceByTwoAngles(x, r, t1, t2, PositionOf(a), PositionOf(n1), PositionOf(n2)) == 0) return 0;
  if (n3 == nullptr) return 1;
  // Swapping the two neighbours along with their angles reverses the cross product in
  // PlaceByTwoAngles, which gives the mirror position on the other side of the plane a, n1, n2.
  // Both meet t1 and t2, so only the third neighbour can decide between them.
  const Vector3 first = PositionOf(x);
  if (PlaceByTwoAngles(x, r, t2, t1, PositionOf(a), PositionOf(n2), PositionOf(n1)) == 0) {
    SetPosition(x, first);
    return 1;
  }
  const double want = PairAngle(x, a, n3, g);
  const double second = BondAngle(PositionOf(x), PositionOf(a), PositionOf(n3));
  if (std::fabs(BondAngle(first, PositionOf(a), PositionOf(n3)) - want) <= std::fabs(second - want))
    SetPosition(x, first);
  return 1;
}

// Picks the construction by how many neighbours of the centre are already placed, since each one
// narrows the free positions. A bipyramid fills in a fixed order: three equatorial positions
// first, then one axial, then the opposite one.
int32_t PlaceFromBondAndGeometry(AtomNode* x, uint32_t stamp, const ConstraintRecord* bond,
                                 const ConstraintRecord* geometry) {
  AtomNode* a = OtherAtom(bond, x);
  const int32_t g = CodeOf(geometry);
  if (g == kGeometryCrowded || geometry->atoms[0] != a) return 0;
  std::vector<AtomNode*> placed = PlacedGeometryAtoms(geometry, stamp, x);
  const double r = LengthOf(bond);
  const Vector3 c = PositionOf(a);
  const bool rules = (g == kGeometryTrigonal || g == kGeometryTetrahedral) && HasRuleAngles(a);
  switch (placed.size()) {
    case 1: {
      AtomNode* n1 = placed[0];
      // The second atom of a bipyramid is put at the trigonal angle, so that the equatorial plane
      // is filled first.
      const double angle = rules ? PairAngle(x, a, n1, g)
                                 : GeometryCodeAngle(g == kGeometryBipyramidal ? kGeometryTrigonal : g);
      // In a linear geometry x lies on the axis itself, so a torsion about it has no effect.
      if (g != kGeometryLinear) {
        if (AtomNode* s = FindOtherPlacedNeighbour(n1, stamp, a, x)) {
          if (PlaceByBondAngleTorsion(x, r, c, angle, PositionOf(n1), TorsionToBuild(x, a, n1, s), PositionOf(s)) != 0)
            return 1;
        }
      }
      return PlaceByBondAndAngle(x, r, angle, PositionOf(n1), c);
    }
    case 2:
      if (rules && g == kGeometryTetrahedral) return PlaceByRuleAngles(x, r, a, g, placed[0], placed[1], nullptr);
      // Without a rule for either pair, the trigonal case below puts x opposite the bisector,
      // which keeps the centre flat whatever angle the two neighbours make.
      if (rules && (RuleAngle(x, a, placed[0]) > 0.0 || RuleAngle(x, a, placed[1]) > 0.0))
        return PlaceByRuleAngles(x, r, a, g, placed[0], placed[1], nullptr);
      if (g == kGeometryTrigonal || g == kGeometryBipyramidal)
        return PlaceTrigonalThird(x, r, PositionOf(placed[0]), PositionOf(placed[1]), c);
      if (g == kGeometrySquarePlanar) return TransRule(x, r, a, placed);
      return PlaceByTwoAngles(x, r, GeometryCodeAngle(g), GeometryCodeAngle(g), c, PositionOf(placed[0]),
                              PositionOf(placed[1]));
    case 3:
      if (g == kGeometryTetrahedral && rules) return PlaceByRuleAngles(x, r, a, g, placed[0], placed[1], placed[2]);
      if (g == kGeometryTetrahedral)
        return PlaceTetrahedralFourth(x, r, PositionOf(placed[0]), PositionOf(placed[1]), PositionOf(placed[2]), c);
      if (g == kGeometryBipyramidal) {
        // The normal to the equatorial plane gives the first axial position. It is spanned by the
        // first two placed neighbours, so those must not be in line with the centre.
        const Vector3 axis = Cross(PositionOf(placed[1]) - c, PositionOf(placed[0]) - c);
        if (Length(axis) < kDegenerate) return 0;
        SetPosition(x, c + Unit(axis) * r);
        return 1;
      }
      if (g == kGeometrySquarePlanar || g == kGeometryOctahedral) return TransRule(x, r, a, placed);
      return 0;
    case 4:
    case 5:
      if (g == kGeometrySquarePlanar || g == kGeometryOctahedral) return TransRule(x, r, a, placed);
      if (g == kGeometryBipyramidal) return AxialRule(x, r, a, placed);
      return 0;
    default:
      return 0;
  }
}

int32_t PlaceFromBondAngleTorsion(AtomNode* x, const ConstraintRecord* bond, const ConstraintRecord* angle,
                                  const ConstraintRecord* torsion) {
  AtomNode* a = OtherAtom(bond, x);
  AtomNode *ta, *tb, *tc;
  OrientTorsion(torsion, x, &ta, &tb, &tc);
  AtomNode* end = angle->atoms[0] == x ? angle->atoms[2] : angle->atoms[0];
  // The three records must describe one chain x-a-tb-tc. If the angle ended at another atom than
  // the torsion's second one, the two values would refer to different axes.
  if (angle->atoms[1] != a || ta != a || end != tb) return 0;
  return PlaceByBondAngleTorsion(x, LengthOf(bond), PositionOf(a), angle->value.real, PositionOf(tb),
                                 torsion->value.real, PositionOf(tc));
}

int32_t PlaceFromBondGeometryTorsion(AtomNode* x, const ConstraintRecord* bond, const ConstraintRecord* geometry,
                                     const ConstraintRecord* torsion) {
  AtomNode* a = OtherAtom(bond, x);
  AtomNode *ta, *tb, *tc;
  OrientTorsion(torsion, x, &ta, &tb, &tc);
  if (geometry->atoms[0] != a || ta != a) return 0;
  return PlaceByBondAngleTorsion(x, LengthOf(bond), PositionOf(a), PairAngle(x, a, tb, CodeOf(geometry)),
                                 PositionOf(tb), torsion->value.real, PositionOf(tc));
}

// Treats the geometry as a second angle, from a placed neighbour n to x, and combines it with the
// explicit one.
int32_t PlaceFromBondAngleGeometry(AtomNode* x, uint32_t stamp, const ConstraintRecord* bond,
                                   const ConstraintRecord* angle, const ConstraintRecord* geometry) {
  AtomNode* a = OtherAtom(bond, x);
  AtomNode* angleCentre = angle->atoms[1];
  AtomNode* end = angle->atoms[0] == x ? angle->atoms[2] : angle->atoms[0];
  AtomNode* geometryCentre = geometry->atoms[0];
  AtomNode* n = nullptr;
  for (int32_t i = 1; i < geometry->count && n == nullptr; ++i) {
    AtomNode* atom = geometry->atoms[i];
    // The explicit angle's own end is passed over as n, because two angles measured from the same
    // direction cannot fix x.
    if (atom == nullptr || atom == x || (angleCentre == geometryCentre && atom == end)) continue;
    if (IsAtomPlaced(atom, stamp)) n = atom;
  }
  if (n == nullptr) return 0;
  const double r = LengthOf(bond);
  const double geometryAngle = PairAngle(x, geometryCentre, n, CodeOf(geometry));
  if (a == geometryCentre) {
    // The constructions take both angles at one point, so the other record's centre must coincide
    // with a.
    if (!IsSamePoint(PositionOf(angleCentre), PositionOf(a))) return 0;
    return PlaceByTwoAngles(x, r, geometryAngle, angle->value.real, PositionOf(a), PositionOf(n), PositionOf(end));
  }
  if (a == angleCentre) {
    if (!IsSamePoint(PositionOf(geometryCentre), PositionOf(a))) return 0;
    return PlaceByTwoAngles(x, r, angle->value.real, geometryAngle, PositionOf(a), PositionOf(end), PositionOf(n));
  }
  return 0;
}

int32_t PlaceFromBondTwoGeometries(AtomNode* x, uint32_t stamp, const ConstraintRecord* bond,
                                   const ConstraintRecord* g1, const ConstraintRecord* g2) {
  AtomNode* a = OtherAtom(bond, x);
  // When both geometries are centred on a, g2 counts as the bond partner's own. The choice sets
  // the argument order below and with it the side on which x lands.
  const ConstraintRecord* own = g2->atoms[0] == a ? g2 : g1->atoms[0] == a ? g1 : nullptr;
  if (own == nullptr) return 0;
  const ConstraintRecord* other = own == g1 ? g2 : g1;
  AtomNode* ownNeighbour = FindPlacedAtomInRecord(1, own, stamp, x);
  AtomNode* otherAtom = FindPlacedAtomInRecord(1, other, stamp, x);
  if (ownNeighbour == nullptr || otherAtom == nullptr) return 0;
  if (!IsSamePoint(PositionOf(other->atoms[0]), PositionOf(a))) return 0;
  return PlaceByTwoAngles(x, LengthOf(bond), PairAngle(x, a, ownNeighbour, CodeOf(own)),
                          PairAngle(x, a, otherAtom, CodeOf(other)), PositionOf(a), PositionOf(ownNeighbour),
                          PositionOf(otherAtom));
}

// A level 3 record among those used switches off the chirality correction after the placement.
bool UsesLevel3(std::initializer_list<const ConstraintRecord*> records) {
  for (const ConstraintRecord* r : records)
    if (ConstraintLevel(r->key) == 3) return true;
  return false;
}

}  // namespace

bool IsSamePoint(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 3.0000000000000004e-05;
}

int32_t PlaceAtOrigin(AtomNode* x) {
  SetPosition(x, {0.0, 0.0, 0.0});
  return 1;
}

int32_t PlaceFromBond(AtomNode* x, const ConstraintRecord* bond) {
  if (bond->type != kBondConstraint) return 0;
  // Nothing fixes a direction yet, so the y axis is an arbitrary choice.
  SetPosition(x, PositionOf(OtherAtom(bond, x)) + Vector3{0.0, LengthOf(bond), 0.0});
  return 1;
}

int32_t PlaceByBondAndAngle(AtomNode* x, double r, double theta, const Vector3& far, const Vector3& centre) {
  AffineMatrix rotation;
  SetIdentityMatrix(&rotation);
  BuildRotationBetweenVectors(&rotation, far - centre, Vector3{0.0, 0.0, 1.0});
  // Built in a frame where the far atom lies along +z, then rotated back. With r = 1.5 and theta =
  // 120 degrees the local point is about (1.30, 0, -0.75). The turn about the axis is whatever the
  // rotation happens to give.
  Vector3 local{r * std::sin(theta), 0.0, r * std::cos(theta)};
  InverseTransformPoint(&local, rotation);
  SetPosition(x, centre + local);
  return 1;
}

int32_t PlaceByBondAngleTorsion(AtomNode* x, double r, const Vector3& a, double theta, const Vector3& b,
                                double tau, const Vector3& d) {
  if (IsSamePoint(a, b) || IsSamePoint(b, d)) return 0;
  const Vector3 m = Unit(a - b);
  Vector3 n = Cross(Unit(b - d), m);
  // When d, b and a are in line there is no plane to measure the torsion from, so callers with a
  // fallback use the plain angle construction.
  if (Length(n) < kDegenerate) return 0;
  n = Unit(n);
  const Vector3 direction =
      m * -std::cos(theta) + (Cross(n, m) * std::cos(tau) + n * std::sin(tau)) * std::sin(theta);
  SetPosition(x, a + Unit(direction) * r);
  return 1;
}

int32_t PlaceByTwoAngles(AtomNode* x, double r, double theta1, double theta2, const Vector3& centre,
                         const Vector3& far1, const Vector3& far2) {
  if (IsSamePoint(far1, far2)) return 0;
  const double d = CosBondAngle(far1, centre, far2);
  const double denominator = 1.0 - d * d;
  // The far atoms and the centre are in line, so the second angle adds nothing and the first alone
  // is used.
  if (denominator == 0.0) return PlaceByBondAndAngle(x, r, theta1, far1, centre);
  const Vector3 p = Unit(centre - far1), q = Unit(far2 - centre);
  const double c1 = std::cos(theta1), c2 = std::cos(theta2);
  const double lambda = (d * c2 - c1) / denominator;
  const double mu = (c2 - d * c1) / denominator;
  // lambda and mu solve the two angle conditions within the plane, and nu supplies the height that
  // makes the length 1. With all cosines -1/3 they are 0.5, -0.5 and about 0.87. If no direction
  // meets both angles the root is held at 0 and x stays in the plane as a compromise.
  const double nu = std::sqrt(std::max(0.0, (1.0 + lambda * c1 - mu * c2) / denominator));
  const Vector3 direction = p * lambda + q * mu + Cross(p, q) * nu;
  if (Length(direction) < kDegenerate) return 0;
  SetPosition(x, centre + Unit(direction) * r);
  return 1;
}

int32_t PlaceTrigonalThird(AtomNode* x, double r, const Vector3& n1, const Vector3& n2, const Vector3& centre) {
  // Neighbours 100 degrees apart put x at 130 degrees from each. Two opposite neighbours cancel
  // out, and the answer is 0.
  const Vector3 sum = Unit(n1 - centre) + Unit(n2 - centre);
  if (Length(sum) < kDegenerate) return 0;
  SetPosition(x, centre - Unit(sum) * r);
  return 1;
}

int32_t PlaceTetrahedralFourth(AtomNode* x, double r, const Vector3& n1, const Vector3& n2, const Vector3& n3,
                               const Vector3& centre) {
  // Four ideal tetrahedral directions add up to zero, so the fourth is minus the sum of the other
  // three. Three neighbours lying flat at 120 degrees also sum to zero and give no direction.
  const Vector3 sum = Unit(n1 - centre) + Unit(n2 - centre) + Unit(n3 - centre);
  if (Length(sum) < kDegenerate) return 0;
  SetPosition(x, centre - Unit(sum) * r);
  return 1;
}

int32_t PlaceLinear(AtomNode* x, double r, const Vector3& n, const Vector3& centre) {
  if (IsSamePoint(n, centre)) return 0;
  SetPosition(x, centre + Unit(centre - n) * r);
  return 1;
}

int32_t PlaceFromTwoConstraints(AtomNode* x, uint32_t stamp, ConstraintRecord* c1, ConstraintRecord* c2,
                                bool pairMode) {
  // The type constants serve as a sort key, with the bond expected to come first; without a bond
  // among the two nothing is placed.
  if (c2->type > c1->type) std::swap(c1, c2);
  if (c1->type != kBondConstraint) return 0;
  int32_t placed = 0;
  if (c2->type == kGeometryConstraint) {
    placed = pairMode ? 0 : PlaceFromBondAndGeometry(x, stamp, c1, c2);
  } else if (c2->type == kAngleConstraint) {
    placed = PlaceFromBondAndAngle(x, stamp, c1, c2);
  }
  if (placed != 0 && !UsesLevel3({c1, c2})) EnforceChiralityAfterPlacement(x, stamp);
  return placed;
}

int32_t PlaceFromThreeConstraints(AtomNode* x, uint32_t stamp, ConstraintRecord* c1, ConstraintRecord* c2,
                                  ConstraintRecord* c3, bool pairMode) {
  ConstraintRecord* t[3] = {c1, c2, c3};
  // The branches below rely on the descending order bond, angle, geometry, torsion. Renumbering
  // the types would make some pairs unreachable.
  std::sort(t, t + 3, [](const ConstraintRecord* a, const ConstraintRecord* b) { return a->type > b->type; });
  if (t[0]->type != kBondConstraint) return 0;
  int32_t placed = 0;
  if (t[1]->type == kGeometryConstraint && t[2]->type == kTorsionConstraint) {
    placed = pairMode ? 0 : PlaceFromBondGeometryTorsion(x, t[0], t[1], t[2]);
  } else if (t[1]->type == kGeometryConstraint && t[2]->type == kGeometryConstraint) {
    placed = pairMode ? 0 : PlaceFromBondTwoGeometries(x, stamp, t[0], t[1], t[2]);
  } else if (t[1]->type == kAngleConstraint && t[2]->type == kTorsionConstraint) {
    placed = PlaceFromBondAngleTorsion(x, t[0], t[1], t[2]);
  } else if (t[1]->type == kAngleConstraint && t[2]->type == kGeometryConstraint) {
    placed = pairMode ? 0 : PlaceFromBondAngleGeometry(x, stamp, t[0], t[1], t[2]);
  }
  // A bond length with two angles has no construction of its own.
  if (placed != 0 && !UsesLevel3({t[0], t[1], t[2]})) EnforceChiralityAfterPlacement(x, stamp);
  return placed;
}

// Stops at the first chirality record that could be judged, whether or not x had to move for it.
int32_t EnforceChiralityAfterPlacement(AtomNode* x, uint32_t stamp) {
  AtomConstraintList* list = FindAtomConstraintList(x);
  if (list == nullptr) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const ConstraintRecord* record = list->entries[i];
    if (record->type == kChiralityConstraint && EnforceChirality(x, record, stamp) != 0) return 1;
  }
  return 0;
}

// Expects x to have its coordinates but not yet to count as placed: the three placed atoms are
// meant to be the others. An answer of 1 means the sense was dealt with, not that x was reflected.
int32_t EnforceChirality(AtomNode* x, const ConstraintRecord* chirality, uint32_t stamp) {
  bool flags[kMaxConstraintAtoms] = {};
  const int32_t placed = CountPlacedConstraintAtoms(chirality, flags, stamp);
  // A centre with three neighbours placed after all of them: the lone pair's
  // place is on one side of their plane or the other, and the centre takes
  // the side its sense asks for.
  if (x == chirality->atoms[0] && chirality->count == 4 && placed == 3 && !flags[0]) {
    const char label = IdentityOrderHandednessOfPlaced(x, stamp, x, nullptr);
    const char wanted = chirality->value.words[0] == 1 ? 'R' : 'S';
    if (label == wanted || (label != 'R' && label != 'S')) return 1;
    const Vector3 a = PositionOf(chirality->atoms[1]);
    const Vector3 normal = Cross(PositionOf(chirality->atoms[2]) - a, PositionOf(chirality->atoms[3]) - a);
    // The plane holds all three neighbours, so the reflection turns the sense over while keeping
    // every bond length from the centre.
    if (Length(normal) >= kDegenerate) SetPosition(x, ReflectThroughPlane(PositionOf(x), a, normal));
    return 1;
  }
  // From here on x is a neighbour, and the centre with two other neighbours must be placed; with
  // fewer there is no sense to read yet.
  if (placed != 3 || !flags[0]) return 0;
  AtomNode* centre = chirality->atoms[0];
  const AtomNode* unplaced = nullptr;
  for (int32_t i = 1; i < chirality->count && unplaced == nullptr; ++i)
    if (!flags[i] && chirality->atoms[i] != x && chirality->atoms[i] != nullptr) unplaced = chirality->atoms[i];
  const char label = IdentityOrderHandednessOfPlaced(centre, stamp, x, unplaced);
  const char wanted = chirality->value.words[0] == 1 ? 'R' : 'S';
  if (label != wanted) ReflectThroughChiralPlane(chirality, flags, x);
  return 1;
}

void ReflectThroughChiralPlane(const ConstraintRecord* chirality, const bool* flags, AtomNode* atom) {
  AtomNode* chosen[2] = {nullptr, nullptr};
  int32_t found = 0;
  for (int32_t i = 1; i < chirality->count && found < 2; ++i) {
    AtomNode* candidate = chirality->atoms[i];
    if (candidate == nullptr || candidate == atom || !flags[i]) continue;
    chosen[found++] = candidate;
  }
  if (found < 2) return;
  const Vector3 c = PositionOf(chirality->atoms[0]);
  // The plane passes through the centre and both neighbours, so the reflected atom keeps its bond
  // length and its angles to those two, and only the handedness changes.
  const Vector3 normal = Cross(PositionOf(chosen[0]) - c, PositionOf(chosen[1]) - c);
  if (Length(normal) < kDegenerate) return;
  SetPosition(atom, ReflectThroughPlane(PositionOf(atom), c, normal));
}

}  // namespace building
