#include "building/angle_rules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

#include "building/angle_rule_table.h"
#include "building/atom_placement.h"
#include "building/bond_graph.h"
#include "building/element_numbers.h"
#include "building/geometry.h"
#include "core/atoms_bonds.h"
#include "core/node_records.h"

namespace building {

namespace {

using build_geometry::kDegree;
constexpr double kTetrahedralDegrees = 109.47122063449069;

int32_t CovalentNeighbours(const AtomNode* atom) {
  int32_t d = 0;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i])) ++d;
  return d;
}

uint8_t OrderBetween(const AtomNode* a, const AtomNode* b) {
  for (int32_t i = 0; i < a->neighbourCount && i < kMaxNeighbours; ++i)
    if (a->neighbours[i] == b) return a->bondOrders[i];
  return kNoBond;
}

bool Bonded(const AtomNode* a, const AtomNode* b) { return IsCovalentOrder(OrderBetween(a, b)); }

// A neighbour of both a and c other than `centre`: a-centre-c closes a
// four-membered ring through it.
bool ShareOtherNeighbour(const AtomNode* a, const AtomNode* centre, const AtomNode* c) {
  for (int32_t i = 0; i < a->neighbourCount && i < kMaxNeighbours; ++i) {
    const AtomNode* x = a->neighbours[i];
    if (x != centre && x != c && IsCovalentOrder(a->bondOrders[i]) && Bonded(x, c)) return true;
  }
  return false;
}

// The size (3 or 4) of the smallest ring through the angle a-centre-c, or 0.
int32_t SmallRingThrough(const AtomNode* a, const AtomNode* centre, const AtomNode* c) {
  if (Bonded(a, c)) return 3;
  if (ShareOtherNeighbour(a, centre, c)) return 4;
  return 0;
}

// The size of the smallest three- or four-membered ring the centre lies on
// through its neighbour a, or 0.
int32_t SmallRingAt(const AtomNode* centre, const AtomNode* a) {
  int32_t smallest = 0;
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i) {
    const AtomNode* c = centre->neighbours[i];
    if (c == a || !IsCovalentOrder(centre->bondOrders[i])) continue;
    const int32_t size = SmallRingThrough(a, centre, c);
    if (size != 0 && (smallest == 0 || size < smallest)) smallest = size;
  }
  return smallest;
}

// The size of the smallest ring through the angle a-centre-c, when it has at
// most `largest` atoms, else 0: the shortest way from a to c that does not
// pass the centre, plus the centre.
int32_t RingThrough(const AtomNode* a, const AtomNode* centre, const AtomNode* c, int32_t largest) {
  std::vector<const AtomNode*> layer{a}, seen{a, centre};
  for (int32_t bonds = 1; bonds + 2 <= largest && !layer.empty(); ++bonds) {
    std::vector<const AtomNode*> next;
    for (const AtomNode* x : layer)
      for (int32_t i = 0; i < x->neighbourCount && i < kMaxNeighbours; ++i) {
        const AtomNode* y = x->neighbours[i];
        if (!IsCovalentOrder(x->bondOrders[i])) continue;
        if (y == c) return bonds + 2;
        if (std::find(seen.begin(), seen.end(), y) != seen.end()) continue;
        seen.push_back(y);
        next.push_back(y);
      }
    layer = std::move(next);
  }
  return 0;
}

// The number of pairs of the centre's neighbours that lie on a ring of five
// atoms or fewer with it.
int32_t RingOfFivePairs(const AtomNode* centre) {
  int32_t pairs = 0;
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i)
    for (int32_t j = i + 1; j < centre->neighbourCount && j < kMaxNeighbours; ++j)
      if (IsCovalentOrder(centre->bondOrders[i]) && IsCovalentOrder(centre->bondOrders[j]) &&
          RingThrough(centre->neighbours[i], centre, centre->neighbours[j], 5) != 0)
        ++pairs;
  return pairs;
}

// Whether every covalent bond of the atom is single.
bool SinglyBonded(const AtomNode* atom) {
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && atom->bondOrders[i] != kBondSingle) return false;
  return true;
}

bool IsTerminalOxygen(const AtomNode* atom) { return atom->element == kOxygen && CovalentNeighbours(atom) == 1; }

bool HasDoubleBondTo(const AtomNode* atom, const AtomNode* besides, std::initializer_list<int32_t> elements) {
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i) {
    const AtomNode* n = atom->neighbours[i];
    if (n != besides && atom->bondOrders[i] == kBondDouble &&
        std::find(elements.begin(), elements.end(), n->element) != elements.end())
      return true;
  }
  return false;
}

AngleEnd EndKind(const AtomNode* end, const AtomNode* centre);

// The kind of centre the angle table knows, if any (angle_rule_table.h).
std::optional<AngleCentre> CentreKind(const AtomNode* atom) {
  int32_t d = 0, doubles = 0, singles = 0, oxygens = 0;
  const AtomNode* doubled = nullptr;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i) {
    if (!IsCovalentOrder(atom->bondOrders[i])) continue;
    ++d;
    if (atom->bondOrders[i] == kBondDouble) {
      ++doubles;
      doubled = atom->neighbours[i];
    } else if (atom->bondOrders[i] == kBondSingle) {
      ++singles;
    }
    if (IsTerminalOxygen(atom->neighbours[i])) ++oxygens;
  }
  const bool oneDouble = doubles == 1 && singles == d - 1;
  switch (atom->element) {
    case kCarbon:
      if (d == 3 && oneDouble && IsTerminalOxygen(doubled)) return AngleCentre::kCarbonyl;
      if (d == 3 && oneDouble && (doubled->element == kCarbon || doubled->element == kNitrogen) &&
          !bond_graph::IsBondInRingOfAtMost(atom, doubled, 6))
        return AngleCentre::kAlkene;
      break;
    case kNitrogen:
      if (d == 3 && oneDouble && IsTerminalOxygen(doubled)) return AngleCentre::kNitro;
      if (d == 2 && oneDouble && atom->formalCharge == 0) return AngleCentre::kImine;
      if (d == 3 && singles == 3 && atom->formalCharge == 0)
        for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
          if (IsCovalentOrder(atom->bondOrders[i]) && EndKind(atom->neighbours[i], atom) == AngleEnd::kAcyl)
            return AngleCentre::kAmide;
      break;
    case kOxygen:
      if (d == 2 && singles == 2 && atom->formalCharge == 0) return AngleCentre::kOxygen;
      break;
    case kSulfur:
      if (d == 2 && singles == 2 && atom->formalCharge == 0) return AngleCentre::kSulfur;
      if (d == 3 && oxygens == 1) return AngleCentre::kSulfinyl;
      if (d == 4 && oxygens >= 2) return AngleCentre::kSulfonyl;
      break;
    case kPhosphorus:
      if (d == 4 && oxygens >= 1) return AngleCentre::kPhosphoryl;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The kind of a neighbour of a double bond's carbon: the partner, a
// hydrogen, an acyl carbon or another heavy atom, each cis to a heavy atom
// across the bond as the drawing arranged them or not.
AngleEnd AlkeneEndKind(const AtomNode* end, const AtomNode* centre) {
  const AtomNode* partner = nullptr;
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i)
    if (centre->bondOrders[i] == kBondDouble) partner = centre->neighbours[i];
  if (end == partner) return partner->element == kCarbon ? AngleEnd::kDoubleCarbon : AngleEnd::kDoubleNitrogen;
  if (end->element == 1) return AngleEnd::kHydrogen;
  if (end->element < 1) return AngleEnd::kNone;
  const bool acyl = EndKind(end, centre) == AngleEnd::kAcyl;
  for (int32_t i = 0; i < partner->neighbourCount && i < kMaxNeighbours; ++i) {
    const AtomNode* s = partner->neighbours[i];
    if (s != centre && IsCovalentOrder(partner->bondOrders[i]) && s->element > 1 &&
        NotedArrangement(end, centre, partner, s) == 1)
      return acyl ? AngleEnd::kAcylCis : AngleEnd::kHeavyCis;
  }
  return acyl ? AngleEnd::kAcyl : AngleEnd::kHeavy;
}

// The kind of a neighbour of a three-membered ring's saturated carbon: an
// atom of the ring, carbon or not, or a hydrogen or heavy atom outside it.
AngleEnd ThreeRingEndKind(const AtomNode* end, const AtomNode* centre) {
  if (SmallRingAt(centre, end) == 3) return end->element == kCarbon ? AngleEnd::kRingCarbon : AngleEnd::kRingHetero;
  if (end->element == 1) return AngleEnd::kHydrogen;
  return end->element > 1 ? AngleEnd::kHeavy : AngleEnd::kNone;
}

// The kind of a neighbour of a five-membered ring's amide nitrogen: an acyl
// carbon, another carbon or another atom of the ring, or its kind outside.
AngleEnd FiveRingEndKind(const AtomNode* end, const AtomNode* centre) {
  if (!bond_graph::IsBondInRingOfAtMost(centre, end, 5)) return EndKind(end, centre);
  if (EndKind(end, centre) == AngleEnd::kAcyl) return AngleEnd::kRingAcyl;
  return end->element == kCarbon ? AngleEnd::kRingCarbon : AngleEnd::kRingHetero;
}

// The kind of the centre's neighbour `end`, kNone when the table has no
// such kind.
AngleEnd EndKind(const AtomNode* end, const AtomNode* centre) {
  const uint8_t order = OrderBetween(centre, end);
  const int32_t d = CovalentNeighbours(end);
  if (order == kBondDouble) {
    if (end->element == kCarbon) return AngleEnd::kDoubleCarbon;
    if (end->element == kNitrogen) return AngleEnd::kDoubleNitrogen;
    return IsTerminalOxygen(end) ? AngleEnd::kOxo : AngleEnd::kNone;
  }
  if (order != kBondSingle) return AngleEnd::kNone;
  switch (end->element) {
    case 1: return AngleEnd::kHydrogen;
    case kCarbon:
      if (d == 4) return AngleEnd::kAlkyl;
      if (d == 3) return HasDoubleBondTo(end, centre, {kNitrogen, kOxygen, kSulfur}) ? AngleEnd::kAcyl : AngleEnd::kEne;
      return d == 2 ? AngleEnd::kYne : AngleEnd::kNone;
    case kNitrogen:
      return d == 3 ? AngleEnd::kAmino : d == 2 ? AngleEnd::kImino : AngleEnd::kNone;
    case kOxygen:
      if (d == 1) return AngleEnd::kOxide;
      if (d != 2) return AngleEnd::kNone;
      for (int32_t i = 0; i < end->neighbourCount && i < kMaxNeighbours; ++i)
        if (IsCovalentOrder(end->bondOrders[i]) && end->neighbours[i]->element == 1) return AngleEnd::kHydroxyl;
      return AngleEnd::kEther;
    case kSulfur: return AngleEnd::kSulfurEnd;
    case kPhosphorus: return AngleEnd::kPhosphorus;
    case 9:
    case 17:
    case 35:
    case 53: return AngleEnd::kHalogen;
    default: return AngleEnd::kNone;
  }
}

// The table's row for the angle a-centre-c at a centre of the given kind
// (angle_rule_table.h), in degrees, or 0.
double TableDegrees(AngleCentre kind, const AtomNode* a, const AtomNode* centre, const AtomNode* c) {
  auto kindOf = [kind, centre](const AtomNode* end) {
    if (kind == AngleCentre::kAlkene) return AlkeneEndKind(end, centre);
    if (kind == AngleCentre::kFiveRingAmide) return FiveRingEndKind(end, centre);
    return kind == AngleCentre::kThreeRing ? ThreeRingEndKind(end, centre) : EndKind(end, centre);
  };
  std::array<AngleEnd, 4> ends{};
  int32_t count = 0;
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i) {
    if (!IsCovalentOrder(centre->bondOrders[i])) continue;
    if (count == 4) return 0.0;
    ends[static_cast<size_t>(count++)] = kindOf(centre->neighbours[i]);
  }
  if (std::find(ends.begin(), ends.begin() + count, AngleEnd::kNone) != ends.begin() + count) return 0.0;
  std::sort(ends.begin(), ends.end());
  const AngleEnd endA = kindOf(a), endC = kindOf(c);
  for (const TableAngle& t : kTableAngles) {
    if (t.centre != kind) continue;
    std::array<AngleEnd, 4> rowEnds{t.ends[0], t.ends[1], t.ends[2], t.ends[3]};
    std::sort(rowEnds.begin(), rowEnds.end());
    if (rowEnds != ends) continue;
    if ((t.a == endA && t.c == endC) || (t.a == endC && t.c == endA)) return t.degrees;
  }
  return 0.0;
}

// The table's angle a-centre-c in radians, or 0. The angles of rings of
// five or fewer atoms are left to the ring (the clean-up holds them at such
// a ring's), and so are all the angles of any other trigonal atom of such a
// ring than a carbonyl carbon or an amide nitrogen, whose angles outside a
// five-membered ring the table measures in such rings. At a carbonyl
// carbon of a five-membered ring
// (a lactone's or a lactam's, a phthalimide's) the ring's angle is near a
// pentagon's, 108 degrees, and the two angles outside share what it leaves
// as the table's angles to the outside neighbour differ: MMFF94's
// gamma-butyrolactone, N-methylpyrrolidone and phthalimide lie within 2
// degrees of that.
double TableRuleAngle(const AtomNode* a, const AtomNode* centre, const AtomNode* c) {
  const std::optional<AngleCentre> kind = CentreKind(centre);
  if (!kind) return 0.0;
  // An angle of a ring of five or fewer atoms is the ring's.
  if (RingThrough(a, centre, c, 5) != 0) return 0.0;
  const bool trigonal = *kind == AngleCentre::kCarbonyl || *kind == AngleCentre::kAlkene ||
                        *kind == AngleCentre::kAmide || *kind == AngleCentre::kNitro || *kind == AngleCentre::kImine;
  if (!trigonal || RingOfFivePairs(centre) == 0) return TableDegrees(*kind, a, centre, c) * kDegree;
  if (RingOfFivePairs(centre) != 1) return 0.0;
  // An amide nitrogen of a five-membered ring: the table's angles outside
  // the ring (a lactam's, an imide's), measured in such rings.
  if (*kind == AngleCentre::kAmide) return TableDegrees(AngleCentre::kFiveRingAmide, a, centre, c) * kDegree;
  if (*kind != AngleCentre::kCarbonyl) return 0.0;
  constexpr double kPentagon = 108.0;
  // a or c is the one outside; the other ring neighbour is the third.
  const AtomNode* third = nullptr;
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i) {
    const AtomNode* n = centre->neighbours[i];
    if (n != a && n != c && IsCovalentOrder(centre->bondOrders[i])) third = n;
  }
  const AtomNode* outside = RingThrough(a, centre, third, 5) != 0 ? c : a;
  const AtomNode* ring = outside == a ? c : a;
  const double toRing = TableDegrees(*kind, outside, centre, ring), toThird = TableDegrees(*kind, outside, centre, third);
  if (toRing <= 0.0 || toThird <= 0.0) return 0.0;
  return (360.0 - kPentagon + toRing - toThird) / 2.0 * kDegree;
}

// The angle outside a three- or four-membered ring at a trigonal ring atom,
// toward the ring neighbour `toward`: the two outside angles share what the
// ring angle leaves, the one toward a nitrogen or oxygen of the ring the
// narrower (a beta-lactam's O=C-N 132 degrees, its O=C-C 137).
double OutsideSmallRing(const AtomNode* centre, const AtomNode* toward, int32_t size) {
  const double ring = size == 3 ? 60.0 : 90.0;
  double angle = (360.0 - ring) / 2.0;
  const AtomNode* other = nullptr;
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i) {
    const AtomNode* n = centre->neighbours[i];
    if (n != toward && IsCovalentOrder(centre->bondOrders[i]) && SmallRingThrough(toward, centre, n) == size) other = n;
  }
  auto hetero = [](const AtomNode* x) { return x->element == kNitrogen || x->element == kOxygen; };
  if (other != nullptr && hetero(toward) != hetero(other)) angle += hetero(toward) ? -2.4 : 2.4;
  return angle * kDegree;
}

int32_t HeavyNeighbours(const AtomNode* atom) {
  int32_t heavy = 0;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && atom->neighbours[i]->element > 1) ++heavy;
  return heavy;
}

// A saturated carbon with four neighbours, none a hydrogen, two or more of
// them ending there (a tert-butyl's middle carbon; not a ring's quaternary
// carbon with one methyl, a steroid's C13, whose bonds stay near the
// table's).
bool IsQuaternaryCarbon(const AtomNode* atom) {
  if (atom->element != kCarbon || CovalentNeighbours(atom) != 4 || HeavyNeighbours(atom) != 4) return false;
  int32_t ends = 0;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && HeavyNeighbours(atom->neighbours[i]) == 1) ++ends;
  return ends >= 2;
}

// The angles at either end of a bond between a quaternary carbon and a
// branched one (a tert-butyl on a ring carbon or a tertiary one): the two
// ends' other groups crowd each other and open the angles across the bond
// to 112-114 degrees, closing the quaternary carbon's others to 105-107
// (MMFF94's tert-butylcyclohexane and 2,2,3-trimethylbutane). 0 where the
// rule says nothing.
double CrowdedBranchAngle(const AtomNode* a, const AtomNode* centre, const AtomNode* c) {
  if (centre->element != kCarbon || CovalentNeighbours(centre) != 4 || a->element <= 1 || c->element <= 1) return 0.0;
  auto branched = [](const AtomNode* x) { return x->element == kCarbon && HeavyNeighbours(x) >= 3; };
  if (IsQuaternaryCarbon(centre)) {
    int32_t crowding = 0;
    for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i)
      if (branched(centre->neighbours[i])) ++crowding;
    if (crowding != 1) return 0.0;
    return branched(a) || branched(c) ? 112.5 * kDegree : 106.3 * kDegree;
  }
  if (HeavyNeighbours(centre) == 3 && (IsQuaternaryCarbon(a) != IsQuaternaryCarbon(c))) return 112.5 * kDegree;
  return 0.0;
}

}  // namespace

// The number of angles at the centre that close a three- or four-membered
// ring: 1 for an atom of one small ring, more where small rings are fused
// or make a cage (cubane), whose angles no one value fits.
int32_t SmallRingAngles(const AtomNode* centre) {
  int32_t count = 0;
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i)
    for (int32_t j = i + 1; j < centre->neighbourCount && j < kMaxNeighbours; ++j)
      if (IsCovalentOrder(centre->bondOrders[i]) && IsCovalentOrder(centre->bondOrders[j]) &&
          SmallRingThrough(centre->neighbours[i], centre, centre->neighbours[j]) != 0)
        ++count;
  return count;
}

double RuleAngle(const AtomNode* a, const AtomNode* centre, const AtomNode* c) {
  if (a == nullptr || centre == nullptr || c == nullptr || a == c) return 0.0;
  // An atom of one three- or four-membered ring: the ring's own angle, and
  // at a trigonal ring atom (the carbonyl carbon of a beta-lactam) the two
  // angles outside the ring share what the ring leaves.
  const int32_t smallRings = SmallRingAngles(centre);
  if (smallRings > 1) return 0.0;
  const int32_t ring = smallRings == 1 ? SmallRingThrough(a, centre, c) : 0;
  if (ring == 3) return 60.0 * kDegree;
  if (ring == 4) return 90.0 * kDegree;
  // Outside a three-membered ring at its saturated carbon: the table's.
  if (smallRings == 1 && centre->element == kCarbon && CovalentNeighbours(centre) == 4 && SinglyBonded(centre)) {
    bool threeRing = false;
    for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i)
      if (IsCovalentOrder(centre->bondOrders[i]) && SmallRingAt(centre, centre->neighbours[i]) == 3) threeRing = true;
    if (threeRing) return TableDegrees(AngleCentre::kThreeRing, a, centre, c) * kDegree;
  }
  if (smallRings == 1 && CovalentNeighbours(centre) == 3) {
    const int32_t ringA = SmallRingAt(centre, a), ringC = SmallRingAt(centre, c);
    if (ringA != 0 && ringC == 0) return OutsideSmallRing(centre, a, ringA);
    if (ringC != 0 && ringA == 0) return OutsideSmallRing(centre, c, ringC);
  }
  // Rings of seven to sixteen atoms open their angles against the crowding
  // across the ring: a double bond's C=C-C to 125 degrees, a saturated ring
  // carbon's to 115 (MMFF94's minima of cycloheptane, cis-cyclooctene,
  // cyclodecene, cyclododecane and cyclohexadecane hold them at 112-118,
  // and the double bond's at 124-128; a clean-up that reaches its minimum
  // opens a target of 126 past cis-cyclooctene's lowest, 124-125).
  // The rim of smaller rings fused together (the ten atoms around a
  // decalin, whose angle at a fusion atom between the two rings MMFF94
  // holds at 112) is not such a ring: an angle both of whose bonds lie in
  // smaller rings is left to them.
  if (const int32_t medium = RingThrough(a, centre, c, 16);
      medium >= 7 && !(bond_graph::IsBondInRingOfAtMost(centre, a, medium - 1) &&
                       bond_graph::IsBondInRingOfAtMost(centre, c, medium - 1))) {
    const int32_t d = CovalentNeighbours(centre);
    // The double bond in the ring: a carbonyl's angles stay the table's
    // (cyclododecanone's C-C(=O)-C 117 degrees, a lactone's C-C(=O)-O 110).
    if (centre->element == kCarbon && d == 3 &&
        (OrderBetween(centre, a) == kBondDouble || OrderBetween(centre, c) == kBondDouble))
      return 125.0 * kDegree;
    // A ring of ten, the most crowded across, opens a saturated atom's
    // angles further (MMFF94's cyclodecane and cis-cyclodecene 114-118).
    if (centre->element == kCarbon && d == 4) return (medium == 10 ? 116.0 : 115.0) * kDegree;
    // An amine nitrogen opens its angle as much over the tetrahedral one
    // (MMFF94's azocane C-N-C 115), an ether oxygen less over its own
    // (oxepane's C-O-C lies at 115-118 by conformer; a target of 114 builds
    // its twist-chair within 3 degrees of the minimum it relaxes to, where
    // 117 overshoots it).
    const double opening = (medium == 10 ? 116.0 : 115.0) - kTetrahedralDegrees;
    if (centre->element == kOxygen && CentreKind(centre) == AngleCentre::kOxygen &&
        EndKind(a, centre) == AngleEnd::kAlkyl && EndKind(c, centre) == AngleEnd::kAlkyl)
      return (TableDegrees(AngleCentre::kOxygen, a, centre, c) + 2.5) * kDegree;
    if (centre->element == kNitrogen && d == 3 && !CentreKind(centre) && SinglyBonded(centre))
      return (kTetrahedralDegrees + opening) * kDegree;
  }
  if (const double crowded = CrowdedBranchAngle(a, centre, c); crowded > 0.0) return crowded;
  return TableRuleAngle(a, centre, c);
}

bool HasRuleAngles(const AtomNode* centre) {
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i)
    for (int32_t j = i + 1; j < centre->neighbourCount && j < kMaxNeighbours; ++j)
      if (IsCovalentOrder(centre->bondOrders[i]) && IsCovalentOrder(centre->bondOrders[j]) &&
          RuleAngle(centre->neighbours[i], centre, centre->neighbours[j]) > 0.0)
        return true;
  return false;
}

}  // namespace building
