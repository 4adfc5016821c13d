// Ideal lengths of bonds to nitrogen, oxygen, sulfur and phosphorus that
// the build classes (element and neighbour count) cannot tell apart: what
// matters there is what the atoms are bonded to. An amide or aniline
// nitrogen is conjugated with its carbon; a nitro nitrogen bonds like a
// cation; nitrogen, oxygen and sulfur in five-membered aromatic rings carry
// aromatic bonds the six-ring rows do not cover (and a pyridine-type
// nitrogen there has one nearly double and one nearly single bond to
// carbon); single bonds from sulfonyl
// sulfur and phosphoryl phosphorus are shorter than the sum of the radii,
// and a halogen on an unsaturated carbon is shorter than on a saturated one.
// Two rules between carbons belong here too: the single bond between two
// carbons double-bonded to oxygen or nitrogen is longer than the table's
// conjugated single bond, and a saturated carbon's single bonds to carbon in
// a five-membered ring are shorter than the table's open-chain ones.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace core { struct AtomNode; }

namespace building {

// How an atom bonds, as far as the length of its bonds goes.
enum class BondingKind : uint8_t {
  kOther,
  kHydrogen,
  kCarbonSaturated,   // four neighbours
  kCarbonTrigonal,    // three neighbours, a double bond, no aromatic bond
  kCarbonAromatic,    // an aromatic bond
  kCarbonLinear,      // two neighbours or fewer
  kNitrogenAmine,     // three neighbours, uncharged, no multiple bond next to it
  kNitrogenConjugated,  // three neighbours, uncharged, beside a double or aromatic bond
  kNitrogenAromatic3,   // three neighbours, aromatic bonds (pyrrole)
  kNitrogenAromatic2,   // two neighbours, aromatic bonds (pyridine)
  kNitrogenNitro,       // three neighbours, two of them terminal oxygens
  kNitrogenDouble,      // two neighbours, a double bond (imines, oximes, azo)
  kNitrogenOther,
  kOxygenSaturated,     // two neighbours, none with a double or aromatic bond
  kOxygenConjugated,    // two neighbours, beside a double or aromatic bond
  kOxygenAromatic,      // aromatic bonds (furan)
  kOxygenOther,
  kSulfurAromatic,      // aromatic bonds (thiophene)
  kSulfurHigh,          // four or more neighbours (sulfonyl)
  kSulfurOther,
  kPhosphorusHigh,      // four or more neighbours (phosphoryl)
  kPhosphorusOther,
  kChlorine,
  kBromine,
};

BondingKind BondingKindOf(const AtomNode* atom);

// The ideal length in Angstrom of the bond a-b of the given order when one
// of the rules applies, else 0.
double HeteroBondLength(const AtomNode* a, const AtomNode* b, uint8_t order);

}  // namespace building
