/*
 * Works out the lengths, angles and torsions that a build aims for. A target function first looks
 * for an exact constraint and otherwise derives a value: lengths from charge and hetero rules,
 * then the class tables, then covalent radii; angles from the centre's geometry, refined by
 * RuleAngle. BondLengthTarget and AngleTarget mark a constrained value by a negative sign, which
 * callers must strip before using it as a size. The ring-closure table is shared state, handed out
 * by reference.
 */
#include "building/build_targets.h"

#include <algorithm>

#include "building/angle_rules.h"
#include "building/bond_length_rules.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "building/element_numbers.h"
#include "core/atoms_bonds.h"
#include "core/element_table.h"

namespace building {

using namespace build_geometry;

namespace {

// `low` must not exceed `high`: IdealBondLength sorts the two classes before the search, so a row
// written the other way round would never match.
struct LengthRow {
  int8_t low, high;
  double length;
};

// Ideal lengths by the two build classes (lower first); the first matching
// row wins.
constexpr LengthRow kSingleLengths[] = {
    {1, 1, 0.74},  {1, 2, 1.09},  {1, 3, 1.08},  {1, 4, 1.06},  {1, 6, 1.01},  {1, 7, 0.99},  {1, 9, 0.96},
    {1, 11, 0.92}, {2, 2, 1.54},  {2, 3, 1.52},  {2, 4, 1.46},  {2, 6, 1.47},  {2, 7, 1.47},  {2, 9, 1.43},
    {2, 11, 1.36}, {3, 3, 1.46},  {3, 4, 1.45},  {3, 6, 1.32},  {3, 7, 1.40},  {3, 9, 1.36},  {3, 11, 1.33},
    {4, 4, 1.38},  {4, 6, 1.33},  {4, 7, 1.33},  {4, 9, 1.36},  {4, 11, 1.30}, {6, 6, 1.45},  {6, 7, 1.45},
    {6, 9, 1.36},  {6, 11, 1.36}, {7, 7, 1.45},  {7, 9, 1.41},  {7, 11, 1.36}, {9, 9, 1.48},  {11, 11, 1.42},
};
constexpr LengthRow kDoubleLengths[] = {
    {3, 3, 1.34}, {3, 4, 1.31}, {3, 7, 1.32}, {3, 10, 1.22}, {4, 4, 1.28},
    {4, 7, 1.32}, {4, 10, 1.16}, {7, 7, 1.25}, {7, 10, 1.22}, {10, 10, 1.21},
};
constexpr LengthRow kTripleLengths[] = {{4, 4, 1.20}, {4, 8, 1.16}, {8, 8, 1.10}};
constexpr LengthRow kAromaticLengths[] = {{3, 3, 1.40}, {3, 4, 1.40}, {3, 7, 1.34},
                                          {4, 4, 1.40}, {4, 7, 1.34}, {7, 7, 1.35}};

// Answers 0.0 when no row matches, which IdealBondLength takes as the sign to fall back on the
// covalent radii.
template <size_t N>
double FindLength(const LengthRow (&rows)[N], int32_t low, int32_t high) {
  for (const LengthRow& row : rows)
    if (row.low == low && row.high == high) return row.length;
  return 0.0;
}

// An atom without an element record adds 0 to the sum.
double CovalentRadiusSum(const AtomNode* a, const AtomNode* b) {
  const ElementRecord* ra = GetElementRecord(a->element);
  const ElementRecord* rb = GetElementRecord(b->element);
  return (ra != nullptr ? ra->covalentRadius : 0.0) + (rb != nullptr ? rb->covalentRadius : 0.0);
}

// Leaves out hydrogen bonds, which neighbourCount includes; the geometry of an atom depends on its
// covalent bonds alone.
int32_t CovalentNeighbourCount(const AtomNode* atom) {
  int32_t d = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (atom->bondOrders[i] != kBondHydrogen) ++d;
  return d;
}


// The exact (level-5) record that FindConstraint finds first, or null.
ConstraintRecord* Exact(ConstraintRecord* record) {
  return record != nullptr && ConstraintLevel(record->key) == kExactLevel ? record : nullptr;
}

std::vector<RingClosureRecord>& RingClosures() {
  static std::vector<RingClosureRecord> table;
  return table;
}

}  // namespace

// The hidden-hydrogen test comes first, so that neither the keep-position flag nor a stamp can
// make such an atom count as placed.
bool IsAtomPlaced(const AtomNode* atom, uint32_t buildStamp) {
  if (IsHiddenUnitedHydrogen(atom)) return false;
  return (atom->flags & kAtomKeepPosition) != 0 || atom->walkStamp == buildStamp;
}

int32_t CountPlacedConstraintAtoms(const ConstraintRecord* record, bool* flags, uint32_t buildStamp) {
  int32_t placed = 0;
  for (int32_t i = 0; i < record->count && i < kMaxConstraintAtoms; ++i) {
    const AtomNode* atom = record->atoms[i];
    // An empty slot is marked as not placed, so `flags` is filled for each slot visited.
    flags[i] = atom != nullptr && IsAtomPlaced(atom, buildStamp);
    if (flags[i]) ++placed;
  }
  return placed;
}

// The classes are the keys of the length tables above, so the two must change together. A carbon
// with three neighbours gives 6 - 3 = 3, and a nitrogen with two gives 9 - 2 = 7. Class 0 sends
// the bond to the covalent radii.
int32_t AtomBuildClass(int32_t element, int32_t neighbourCount) {
  switch (element) {
    case kHydrogen: return 1;
    case kCarbon:
      if (neighbourCount >= 1 && neighbourCount <= 4) return 6 - neighbourCount;
      return 0;
    case kNitrogen:
      if (neighbourCount >= 1 && neighbourCount <= 3) return 9 - neighbourCount;
      return 0;
    case kOxygen:
      if (neighbourCount == 2) return 9;
      if (neighbourCount == 1) return 10;
      return 0;
    case kFluorine:
      return neighbourCount == 1 ? 11 : 0;
    default:
      return 0;
  }
}

// Bonds whose length the build classes cannot tell: a terminal oxygen on
// sulfur or phosphorus (S=O, P=O and their anions), the oxygens of a nitro
// group, the two equal oxygens of a carboxylate and the hydrogens of an
// ammonium nitrogen. Lengths are typical crystal-structure values; 0 when
// the bond is none of these.
static double ChargedOrHypervalentLength(const AtomNode* a, const AtomNode* b, uint8_t order) {
  // Puts the pair in one order, whichever way the caller named it. The ammonium test at the end
  // relies on this too: N-H and H-N both arrive there with the hydrogen as a.
  if (a->element == kOxygen || (a->element > b->element && b->element != kOxygen)) std::swap(a, b);
  // b is the oxygen when there is one, else the heavier atom.
  const bool terminalOxygen = b->element == kOxygen && CovalentNeighbourCount(b) == 1;
  const bool anion = b->formalCharge < 0;
  // A single bond qualifies only when its oxygen is negative, so a neutral terminal oxygen, such
  // as a hydroxyl still without its hydrogen, falls through to the other rules.
  if (terminalOxygen && (order == kBondDouble || (order == kBondSingle && anion))) {
    // A sulfoxide's S=O (sulfur with three neighbours) is longer than a
    // sulfone's.
    if (a->element == kSulfur && CovalentNeighbourCount(a) == 3) return 1.50;
    if (a->element == kSulfur) return order == kBondDouble ? 1.44 : 1.46;
    if (a->element == kPhosphorus) return order == kBondDouble ? 1.49 : 1.51;
    // A nitro group and a carboxylate: a charged and a double-bonded oxygen
    // share the charge (an N-oxide's single oxygen does not).
    if ((a->element == kNitrogen || a->element == kCarbon) && CovalentNeighbourCount(a) == 3) {
      // Counts the terminal oxygens that share the charge. A carboxylate has one double-bonded and
      // one charged oxygen, 2 in all, so both its bonds get 1.25. A nitro group drawn with two
      // double bonds has no charged oxygen but still passes, since nitrogen needs only the sum of
      // 2, and gets 1.23. A carboxylic acid counts 1 and goes on to the other rules.
      int32_t charged = 0, doubled = 0;
      for (int32_t i = 0; i < a->neighbourCount; ++i) {
        const AtomNode* o = a->neighbours[i];
        if (o->element != kOxygen || CovalentNeighbourCount(o) != 1) continue;
        if (a->bondOrders[i] == kBondDouble) ++doubled;
        else if (a->bondOrders[i] == kBondSingle && o->formalCharge < 0) ++charged;
      }
      if ((charged >= 1 || a->element == kNitrogen) && doubled + charged >= 2)
        return a->element == kNitrogen ? 1.23 : 1.25;
    }
  }
  if (a->element == kHydrogen && b->element == kNitrogen && b->formalCharge > 0 && CovalentNeighbourCount(b) == 4)
    return 1.03;
  return 0.0;
}

double IdealBondLength(const AtomNode* a, const AtomNode* b) {
  // The special rules come before the classes, which know only element and neighbour count and
  // would give a charged oxygen the length of a neutral one.
  if (const double special = ChargedOrHypervalentLength(a, b, GetBondOrder(a, b)); special > 0.0) return special;
  if (const double hetero = HeteroBondLength(a, b, GetBondOrder(a, b)); hetero > 0.0) return hetero;
  int32_t ca = AtomBuildClass(a->element, a->neighbourCount);
  int32_t cb = AtomBuildClass(b->element, b->neighbourCount);
  if (ca == 0 || cb == 0) return CovalentRadiusSum(a, b);
  const uint8_t order = GetBondOrder(a, b);
  if (order == kBondHydrogen) return 2.0;
  // The tables hold each pair once, lower class first. A carbonyl named from its oxygen arrives as
  // 10 and 3, is swapped to 3 and 10, and finds 1.22 among the double bonds.
  if (ca > cb) std::swap(ca, cb);
  double length = 0.0;
  switch (order) {
    case kBondDouble: length = FindLength(kDoubleLengths, ca, cb); break;
    case kBondTriple: length = FindLength(kTripleLengths, ca, cb); break;
    case kBondAromatic: length = FindLength(kAromaticLengths, ca, cb); break;
    default: length = FindLength(kSingleLengths, ca, cb); break;
  }
  return length > 0.0 ? length : CovalentRadiusSum(a, b);
}

// Counts the directions around the atom: its covalent neighbours plus its lone pairs. An oxygen
// with 6 valence electrons, two single bonds and a valence sum of 2 has (6 - 2) / 2 = 2 pairs, so
// 2 + 2 = 4 makes it tetrahedral. With fewer than two covalent neighbours there is no angle to
// shape, and the answer is 0.
int32_t DefaultAtomGeometry(const AtomNode* atom) {
  const int32_t d = CovalentNeighbourCount(atom);
  if (d < 2) return 0;
  const ElementRecord* element = GetElementRecord(atom->element);
  const int32_t valenceElectrons = element != nullptr ? element->valenceElectrons : 0;
  if (valenceElectrons == 0) return kGeometryBipyramidal;
  // A neutral nitrogen beside an unsaturated neighbour, as in an amide, is flat because its lone
  // pair is conjugated. Counting the pair as a direction would make it tetrahedral, so this test
  // must come before the count.
  if (atom->element == kNitrogen && atom->formalCharge == 0 && d <= 3) {
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      const AtomNode* n = atom->neighbours[i];
      if ((n->element == kCarbon && n->neighbourCount == 3) || (n->element == kNitrogen && n->neighbourCount == 2) ||
          (n->element == kOxygen && n->neighbourCount == 1))
        return kGeometryTrigonal;
    }
  }
  const int32_t lonePairs = std::max(0, (valenceElectrons - GetValenceSum(atom)) / 2);
  // Neighbours of element zero are already counted in d, so they are taken off the lone pairs lest
  // a direction be counted twice.
  const int32_t implicit = std::max(0, lonePairs - CountElementZeroNeighbours(atom));
  switch (d + implicit) {
    case 2: return kGeometryLinear;
    case 3: return kGeometryTrigonal;
    case 4: return kGeometryTetrahedral;
    case 5: return kGeometryBipyramidal;
    case 6: return kGeometryOctahedral;
    default: return kGeometryCrowded;
  }
}

double GeometryCodeAngle(int32_t code) {
  switch (code) {
    case kGeometryLinear: return kPi;
    case kGeometryTrigonal: return 2.0 * kPi / 3.0;
    // The tetrahedral angle, about 109.47 degrees.
    case kGeometryTetrahedral: return 1.9106293854507126;
    case kGeometrySquarePlanar: return kPi / 2.0;
    case kGeometryBipyramidal: return 2.0 * kPi / 3.0;
    case kGeometryOctahedral: return kPi / 2.0;
    case kGeometryCrowded: return kPi;
    default: return 0.0;
  }
}

// An exact constraint of 1.40 is answered as -1.40, an ideal length of 1.40 as 1.40.
double BondLengthTarget(AtomNode* a, AtomNode* b) {
  if (ConstraintRecord* exact = Exact(FindConstraint(kBondConstraint, a, b))) return -exact->value.real;
  return IdealBondLength(a, b);
}

// An exact constraint on this very angle wins over an exact geometry of the centre, which speaks
// for all its angles.
ConstraintRecord* FindExactAngleOrGeometry(AtomNode* a, AtomNode* centre, AtomNode* c) {
  if (ConstraintRecord* angle = Exact(FindConstraint(kAngleConstraint, a, centre, c))) return angle;
  return Exact(FindConstraint(kGeometryConstraint, centre));
}

// Unlike AngleTarget, gives the plain angle: an exact value keeps its sign, and crowded geometries
// answer their nominal angle instead of 100.0.
double IdealAngle(AtomNode* a, AtomNode* centre, AtomNode* c) {
  if (ConstraintRecord* exact = FindExactAngleOrGeometry(a, centre, c)) {
    if (exact->type == kAngleConstraint) return exact->value.real;
    return GeometryCodeAngle(exact->value.words[0]);
  }
  // Angles the code cannot tell: small rings, sulfoxides and sulfones, imines.
  const int32_t code = DefaultAtomGeometry(centre);
  if (code == kGeometryTrigonal || code == kGeometryTetrahedral)
    if (const double rule = RuleAngle(a, centre, c); rule > 0.0) return rule;
  return GeometryCodeAngle(code);
}

double AngleTarget(AtomNode* a, AtomNode* centre, AtomNode* c) {
  ConstraintRecord* exact = FindExactAngleOrGeometry(a, centre, c);
  if (exact != nullptr && exact->type == kAngleConstraint) return -exact->value.real;
  const int32_t code = exact != nullptr ? exact->value.words[0] : DefaultAtomGeometry(centre);
  double target = GeometryCodeAngle(code);
  // RuleAngle is asked only when nothing exact is set, so a rule cannot override a geometry the
  // user fixed.
  if (exact == nullptr && (code == kGeometryTrigonal || code == kGeometryTetrahedral))
    if (const double rule = RuleAngle(a, centre, c); rule > 0.0) target = rule;
  // These geometries have several ideal angles at one centre, 90 and 180 degrees in an octahedron,
  // so no single target fits. 100.0 lies far outside any angle in radians; with an exact
  // octahedral geometry the answer becomes -100.0.
  if (code == kGeometryBipyramidal || code == kGeometryOctahedral || code == kGeometryCrowded) target = 100.0;
  return exact != nullptr ? -target : target;
}

// A torsion can itself be negative, so an exact value is returned as it stands and its sign does
// not tell whether it is fixed. Otherwise a single bond b-c aims at 60 degrees, staggered, and any
// other order at 0, planar.
double TorsionTarget(AtomNode* a, AtomNode* b, AtomNode* c, AtomNode* d) {
  if (ConstraintRecord* exact = Exact(FindConstraint(kTorsionConstraint, a, b, c, d))) return exact->value.real;
  return GetBondOrder(b, c) == kBondSingle ? kPi / 3.0 : 0.0;
}

void AddAtomGeometryConstraint(AtomNode* atom) {
  if (CovalentNeighbourCount(atom) < 2) return;
  const int32_t code = DefaultAtomGeometry(atom);
  if (code == 0) return;
  CreateConstraint(1, 3, kGeometryConstraint, kConstraintTemporary, CodeConstraintValue(code), atom);
}

// Takes IdealBondLength rather than BondLengthTarget, whose negative mark for exact values must
// not end up in a stored length.
void AddBondLengthConstraint(AtomNode* a, AtomNode* b) {
  CreateConstraint(1, 3, kBondConstraint, kConstraintTemporary, RealConstraintValue(IdealBondLength(b, a)), a, b);
}

// This is the live table, not a copy: adding a record may move the others, so pointers to records
// must not be kept across an addition.
std::vector<RingClosureRecord>& GetRingClosureRecords() { return RingClosures(); }

}  // namespace building
