#include "building/bond_length_rules.h"

#include <utility>
#include <vector>

#include "building/bond_graph.h"
#include "building/element_numbers.h"
#include "core/node_records.h"

namespace building {

namespace {

using K = BondingKind;

int32_t BondedNeighbourCount(const AtomNode* atom) {
  int32_t d = 0;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i])) ++d;
  return d;
}

bool HasBondOf(const AtomNode* atom, uint8_t order) {
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (atom->bondOrders[i] == order) return true;
  return false;
}

bool HasMultipleBond(const AtomNode* atom) {
  return HasBondOf(atom, kBondDouble) || HasBondOf(atom, kBondTriple) || HasBondOf(atom, kBondAromatic);
}

// A neighbour that carries a double, triple or aromatic bond: the atom's
// lone pair is conjugated with it.
bool BesideMultipleBond(const AtomNode* atom) {
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && HasMultipleBond(atom->neighbours[i])) return true;
  return false;
}

int32_t TerminalOxygens(const AtomNode* atom) {
  int32_t n = 0;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i) {
    const AtomNode* o = atom->neighbours[i];
    if (IsCovalentOrder(atom->bondOrders[i]) && o->element == kOxygen && BondedNeighbourCount(o) == 1) ++n;
  }
  return n;
}

bool AromaticallyBonded(const AtomNode* a, const AtomNode* b) {
  for (int32_t i = 0; i < a->neighbourCount && i < kMaxNeighbours; ++i)
    if (a->neighbours[i] == b && a->bondOrders[i] == kBondAromatic) return true;
  return false;
}

// A five-membered aromatic ring through the bond n-c: ring[0] = n, ring[1]
// = c, then on round the ring; false when the bond lies on none.
bool FiveRingThrough(const AtomNode* n, const AtomNode* c, const AtomNode* ring[5]) {
  auto aromaticNeighbours = [](const AtomNode* atom) {
    std::vector<const AtomNode*> found;
    for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
      if (atom->bondOrders[i] == kBondAromatic) found.push_back(atom->neighbours[i]);
    return found;
  };
  for (const AtomNode* p1 : aromaticNeighbours(c)) {
    if (p1 == n) continue;
    for (const AtomNode* p2 : aromaticNeighbours(p1)) {
      if (p2 == c || p2 == n) continue;
      for (const AtomNode* p3 : aromaticNeighbours(p2)) {
        if (p3 == p1 || p3 == c || p3 == n || !AromaticallyBonded(p3, n)) continue;
        ring[0] = n;
        ring[1] = c;
        ring[2] = p1;
        ring[3] = p2;
        ring[4] = p3;
        return true;
      }
    }
  }
  return false;
}

bool PyrroleLike(BondingKind kind) {
  return kind == BondingKind::kNitrogenAromatic3 || kind == BondingKind::kOxygenAromatic ||
         kind == BondingKind::kSulfurAromatic;
}

// The aromatic bond from a pyridine-type nitrogen to a carbon in a five-
// membered ring (imidazoles, oxazoles, thiazoles, triazoles, purines): the
// bond to a carbon that sits between the nitrogen and a pyrrole-type N, O or
// S is nearly double; the nitrogen's bond on the other side nearly single.
// 0 when neither holds (pyrazoles, isoxazoles, six-membered rings).
double AzoleCarbonNitrogenLength(const AtomNode* n, const AtomNode* c) {
  const AtomNode* ring[5] = {};
  if (!FiveRingThrough(n, c, ring)) return 0.0;
  if (PyrroleLike(BondingKindOf(ring[2]))) return 1.32;
  if (ring[4]->element == kCarbon && PyrroleLike(BondingKindOf(ring[3]))) return 1.37;
  return 0.0;
}

struct Row {
  BondingKind a, b;
  uint8_t order;
  double length;
};

// Typical lengths of organic structures, in Angstrom; each pair once, in
// either order. The checks of the built molecules hold them to within
// 0.05 A of MMFF94's optimised geometry.
constexpr Row kRows[] = {
    // Nitro nitrogen to carbon: longer than any other carbon-nitrogen
    // single bond.
    {K::kCarbonSaturated, K::kNitrogenNitro, kBondSingle, 1.49},
    {K::kCarbonTrigonal, K::kNitrogenNitro, kBondSingle, 1.47},
    {K::kCarbonAromatic, K::kNitrogenNitro, kBondSingle, 1.47},
    // A conjugated nitrogen's lone pair shortens its bond to a trigonal
    // carbon (amides, enamines, ureas) and to an aromatic one (anilines,
    // anilides).
    {K::kCarbonTrigonal, K::kNitrogenConjugated, kBondSingle, 1.37},
    {K::kCarbonAromatic, K::kNitrogenConjugated, kBondSingle, 1.40},
    {K::kCarbonSaturated, K::kNitrogenConjugated, kBondSingle, 1.46},
    {K::kCarbonSaturated, K::kNitrogenAromatic3, kBondSingle, 1.45},
    {K::kCarbonAromatic, K::kNitrogenAromatic3, kBondSingle, 1.43},
    // Hydroxylamines and their ethers.
    {K::kNitrogenAmine, K::kOxygenSaturated, kBondSingle, 1.45},
    {K::kNitrogenConjugated, K::kOxygenSaturated, kBondSingle, 1.41},
    // Sulfonamides, sulfonate and phosphate esters (the sulfonyl or
    // phosphoryl double bonds make their nitrogen and oxygen conjugated).
    {K::kNitrogenConjugated, K::kSulfurHigh, kBondSingle, 1.66},
    {K::kOxygenConjugated, K::kSulfurHigh, kBondSingle, 1.61},
    {K::kOxygenConjugated, K::kPhosphorusHigh, kBondSingle, 1.61},
    // The same drawn without the double bonds (charges on the oxygens).
    {K::kNitrogenAmine, K::kSulfurHigh, kBondSingle, 1.66},
    {K::kOxygenSaturated, K::kSulfurHigh, kBondSingle, 1.61},
    {K::kOxygenSaturated, K::kPhosphorusHigh, kBondSingle, 1.61},
    // Five-membered aromatic rings (pyrrole, imidazole, pyrazole, furan,
    // oxazole, isoxazole, thiophene, thiazole) and the pyrrole-type
    // nitrogens of fused systems.
    {K::kCarbonAromatic, K::kNitrogenAromatic3, kBondAromatic, 1.37},
    {K::kNitrogenAromatic2, K::kNitrogenAromatic3, kBondAromatic, 1.35},
    {K::kCarbonAromatic, K::kOxygenAromatic, kBondAromatic, 1.36},
    {K::kNitrogenAromatic2, K::kOxygenAromatic, kBondAromatic, 1.39},
    {K::kCarbonAromatic, K::kSulfurAromatic, kBondAromatic, 1.71},
    {K::kNitrogenAromatic2, K::kSulfurAromatic, kBondAromatic, 1.65},
    // Imines and oximes: shorter than the double bond of a nitrogen beside
    // an aromatic ring's bonds.
    {K::kCarbonTrigonal, K::kNitrogenDouble, kBondDouble, 1.29},
    // Chlorine and bromine on saturated and on unsaturated carbon; thiols.
    {K::kCarbonSaturated, K::kChlorine, kBondSingle, 1.78},
    {K::kCarbonTrigonal, K::kChlorine, kBondSingle, 1.73},
    {K::kCarbonAromatic, K::kChlorine, kBondSingle, 1.73},
    {K::kCarbonSaturated, K::kBromine, kBondSingle, 1.94},
    {K::kCarbonTrigonal, K::kBromine, kBondSingle, 1.89},
    {K::kCarbonAromatic, K::kBromine, kBondSingle, 1.89},
    {K::kHydrogen, K::kSulfurOther, kBondSingle, 1.34},
};

}  // namespace

BondingKind BondingKindOf(const AtomNode* atom) {
  const int32_t d = BondedNeighbourCount(atom);
  const bool aromatic = HasBondOf(atom, kBondAromatic);
  switch (atom->element) {
    case kHydrogen: return K::kHydrogen;
    case kChlorine: return K::kChlorine;
    case kBromine: return K::kBromine;
    case kCarbon:
      if (aromatic) return K::kCarbonAromatic;
      if (d == 4) return K::kCarbonSaturated;
      if (d == 3) return K::kCarbonTrigonal;
      return K::kCarbonLinear;
    case kNitrogen:
      if (d == 3 && TerminalOxygens(atom) >= 2) return K::kNitrogenNitro;
      if (aromatic) return d == 3 ? K::kNitrogenAromatic3 : d == 2 ? K::kNitrogenAromatic2 : K::kNitrogenOther;
      if (d == 2 && atom->formalCharge == 0 && HasBondOf(atom, kBondDouble)) return K::kNitrogenDouble;
      if (d == 3 && atom->formalCharge == 0 && !HasMultipleBond(atom))
        return BesideMultipleBond(atom) ? K::kNitrogenConjugated : K::kNitrogenAmine;
      return K::kNitrogenOther;
    case kOxygen:
      if (aromatic) return K::kOxygenAromatic;
      if (d == 2 && atom->formalCharge == 0 && !HasMultipleBond(atom))
        return BesideMultipleBond(atom) ? K::kOxygenConjugated : K::kOxygenSaturated;
      return K::kOxygenOther;
    case kSulfur:
      if (aromatic) return K::kSulfurAromatic;
      return d >= 4 ? K::kSulfurHigh : K::kSulfurOther;
    case kPhosphorus:
      return d >= 4 ? K::kPhosphorusHigh : K::kPhosphorusOther;
    default:
      return K::kOther;
  }
}

namespace {

// A double bond from the atom to an oxygen or a nitrogen.
bool DoubleToHetero(const AtomNode* atom) {
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (atom->bondOrders[i] == kBondDouble &&
        (atom->neighbours[i]->element == kOxygen || atom->neighbours[i]->element == kNitrogen))
      return true;
  return false;
}

int32_t HeavyNeighbourCount(const AtomNode* atom) {
  int32_t heavy = 0;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && atom->neighbours[i]->element > kHydrogen) ++heavy;
  return heavy;
}

// A carbon whose four neighbours are heavy atoms, two or more of them
// ending there (a tert-butyl's middle carbon, not a steroid's C13).
bool IsTertButylCentre(const AtomNode* atom) {
  if (atom->element != kCarbon || HeavyNeighbourCount(atom) != 4) return false;
  int32_t ends = 0;
  for (int32_t i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && HeavyNeighbourCount(atom->neighbours[i]) == 1) ++ends;
  return ends >= 2;
}

bool IsCarbonKind(BondingKind kind) {
  return kind == K::kCarbonSaturated || kind == K::kCarbonTrigonal || kind == K::kCarbonAromatic;
}

// Whether the smallest ring through the bond a-b has five atoms.
bool InFiveRing(const AtomNode* a, const AtomNode* b) {
  return bond_graph::IsBondInRingOfAtMost(a, b, 5) && !bond_graph::IsBondInRingOfAtMost(a, b, 4);
}

}  // namespace

double HeteroBondLength(const AtomNode* a, const AtomNode* b, uint8_t order) {
  if (order != kBondSingle && order != kBondDouble && order != kBondAromatic) return 0.0;
  const BondingKind ka = BondingKindOf(a), kb = BondingKindOf(b);
  // The single bond between two trigonal carbons that each carry a double
  // bond to oxygen or nitrogen (1,2-diketones, alpha-imino ketones, oxamides)
  // is as long as one between saturated carbons; with a C=C on one side (an
  // enone) it is shorter, and between two C=C (a diene) the table's.
  if (order == kBondSingle && ka == K::kCarbonTrigonal && kb == K::kCarbonTrigonal) {
    const bool heteroA = DoubleToHetero(a), heteroB = DoubleToHetero(b);
    if (heteroA && heteroB) return 1.52;
    if (heteroA || heteroB) return 1.48;
  }
  // A five-membered ring's single bonds from a saturated carbon to another
  // carbon are shorter than an open chain's: the ring's small angles pull
  // them in (MMFF94's cyclopentane 1.52-1.53 A, tetrahydrofuran 1.51, and to
  // the trigonal carbon of cyclopentene, cyclopentanone and indane
  // 1.49-1.51).
  if (order == kBondSingle && (ka == K::kCarbonSaturated || kb == K::kCarbonSaturated) &&
      IsCarbonKind(ka) && IsCarbonKind(kb) && InFiveRing(a, b)) {
    return ka == kb ? 1.53 : 1.50;
  }
  // Between a tert-butyl's middle carbon and a branched one (on a ring or
  // tertiary carbon) the crowding of the two ends stretches the bond
  // (MMFF94's tert-butylcyclohexane 1.575 A, 2,2,3-trimethylbutane 1.57).
  if (order == kBondSingle && ka == K::kCarbonSaturated && kb == K::kCarbonSaturated &&
      ((IsTertButylCentre(a) && HeavyNeighbourCount(b) >= 3) || (IsTertButylCentre(b) && HeavyNeighbourCount(a) >= 3)))
    return 1.56;
  if (order == kBondAromatic && ka == K::kNitrogenAromatic2 && kb == K::kCarbonAromatic)
    if (const double azole = AzoleCarbonNitrogenLength(a, b); azole > 0.0) return azole;
  if (order == kBondAromatic && kb == K::kNitrogenAromatic2 && ka == K::kCarbonAromatic)
    if (const double azole = AzoleCarbonNitrogenLength(b, a); azole > 0.0) return azole;
  for (const Row& row : kRows)
    if (row.order == order && ((row.a == ka && row.b == kb) || (row.a == kb && row.b == ka))) return row.length;
  return 0.0;
}

}  // namespace building
