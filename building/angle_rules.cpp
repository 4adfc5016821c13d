#include "building/angle_rules.h"

#include <algorithm>
#include <vector>

#include "building/bond_graph.h"
#include "core/atoms_bonds.h"
#include "core/node_records.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr int32_t kCarbon = 6, kNitrogen = 7, kOxygen = 8, kSulfur = 16;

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

// An oxygen that is terminal (one neighbour) or doubly bonded to the centre.
bool IsSulfurOxygen(const AtomNode* centre, const AtomNode* o) {
  return o->element == kOxygen && (CovalentNeighbours(o) == 1 || OrderBetween(centre, o) == kBondDouble);
}

double SulfurAngle(const AtomNode* a, const AtomNode* s, const AtomNode* c) {
  const int32_t d = CovalentNeighbours(s);
  const bool oxoA = IsSulfurOxygen(s, a), oxoC = IsSulfurOxygen(s, c);
  if (d == 4) {
    // Sulfones, sulfonamides, sulfonate and sulfate esters.
    if (oxoA && oxoC) return 121.0 * kDegree;
    if (oxoA || oxoC) return 107.8 * kDegree;
    // An ester oxygen and a carbon close up further (a sulfonate).
    if ((a->element == kOxygen) != (c->element == kOxygen)) return 97.5 * kDegree;
    return 103.0 * kDegree;
  }
  if (d == 3) {
    // Sulfoxides, sulfites, sulfinamides.
    if (oxoA || oxoC) return 107.0 * kDegree;
    return 96.0 * kDegree;
  }
  return 0.0;
}

// The nitrogen of an imine, oxime, hydrazone or azo group: two neighbours,
// one of them doubly bonded, uncharged.
double ImineNitrogenAngle(const AtomNode* a, const AtomNode* n, const AtomNode* c) {
  if (n->formalCharge != 0 || CovalentNeighbours(n) != 2) return 0.0;
  const bool doubleA = OrderBetween(n, a) == kBondDouble, doubleC = OrderBetween(n, c) == kBondDouble;
  if (doubleA == doubleC) return 0.0;
  const AtomNode* single = doubleA ? c : a;
  const AtomNode* doubled = doubleA ? a : c;
  if (single->element == kOxygen) return 111.0 * kDegree;  // oximes and their ethers
  if (single->element == kNitrogen || doubled->element == kNitrogen) return 114.0 * kDegree;  // hydrazones, azo
  return 117.0 * kDegree;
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
  if (smallRings == 1 && CovalentNeighbours(centre) == 3) {
    const int32_t ringA = SmallRingAt(centre, a), ringC = SmallRingAt(centre, c);
    if (ringA != 0 && ringC == 0) return OutsideSmallRing(centre, a, ringA);
    if (ringC != 0 && ringA == 0) return OutsideSmallRing(centre, c, ringC);
  }
  // Rings of seven to sixteen atoms open their angles against the crowding
  // across the ring: a double bond's C=C-C to 125 degrees, a saturated ring
  // atom's to 115 (MMFF94's minima of cycloheptane, cis-cyclooctene,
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
    if (centre->element == kCarbon && d == 3) return 125.0 * kDegree;
    // A ring of ten, the most crowded across, opens a saturated atom's
    // angles further (MMFF94's cyclodecane and cis-cyclodecene 114-118).
    if (centre->element == kCarbon && d == 4) return (medium == 10 ? 116.0 : 115.0) * kDegree;
  }
  if (const double crowded = CrowdedBranchAngle(a, centre, c); crowded > 0.0) return crowded;
  if (centre->element == kSulfur) return SulfurAngle(a, centre, c);
  if (centre->element == kNitrogen) return ImineNitrogenAngle(a, centre, c);
  // The hydroxyl of an oxime: N-O-H as in hydroxylamines.
  if (centre->element == kOxygen && CovalentNeighbours(centre) == 2 &&
      ((a->element == 1 && c->element == kNitrogen) || (c->element == 1 && a->element == kNitrogen))) {
    const AtomNode* n = a->element == kNitrogen ? a : c;
    for (int32_t i = 0; i < n->neighbourCount && i < kMaxNeighbours; ++i)
      if (n->bondOrders[i] == kBondDouble && n->neighbours[i]->element == kCarbon) return 103.0 * kDegree;
  }
  return 0.0;
}

bool HasRuleAngles(const AtomNode* centre) {
  for (int32_t i = 0; i < centre->neighbourCount && i < kMaxNeighbours; ++i)
    for (int32_t j = i + 1; j < centre->neighbourCount && j < kMaxNeighbours; ++j)
      if (IsCovalentOrder(centre->bondOrders[i]) && IsCovalentOrder(centre->bondOrders[j]) &&
          RuleAngle(centre->neighbours[i], centre, centre->neighbours[j]) > 0.0)
        return true;
  return false;
}
