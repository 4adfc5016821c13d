// The bond angles MMFF94 gives at centres whose geometry code misses them by
// several degrees, by the kind of centre and the kinds of all its
// neighbours: a carbonyl carbon's (an ester's C-C(=O)-O 110 degrees, a
// ketone's C-C(=O)-C 117), a nitro or imine nitrogen's, an ether's, ester's
// or hydroxyl's oxygen, a sulfide's sulfur (C-S-C 98.6) and sulfoxide and
// sulfone sulfur. The rows (angle_rule_table.h) are made by
// tools/building/make_angle_rules.py from the MMFF94 minima of small model
// molecules; building/angle_rules.cpp sorts a molecule's atoms into the
// same kinds.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace building {

enum class AngleCentre : uint8_t {
  kCarbonyl,    // a carbon with three neighbours, double-bonded to a terminal oxygen
  kAlkene,      // a carbon with three neighbours, double-bonded to a carbon or a nitrogen outside rings of six or fewer
  kAmide,       // an uncharged nitrogen with three single bonds, one to an acyl carbon
  kNitro,       // a nitrogen with three neighbours, double-bonded to a terminal oxygen
  kImine,       // an uncharged nitrogen with two neighbours, one of them double-bonded
  kOxygen,      // an uncharged oxygen with two single bonds
  kSulfur,      // an uncharged sulfur with two single bonds
  kSulfinyl,    // a sulfur with three neighbours, one a terminal oxygen
  kSulfonyl,    // a sulfur with four neighbours, two or more terminal oxygens
  kPhosphoryl,  // a phosphorus with four neighbours, one or more terminal oxygens
  kThreeRing,   // a carbon with four neighbours on one three-membered ring
  kFiveRingAmide,  // an amide nitrogen (kAmide) on one five-membered ring
};

// A neighbour of the centre, by its element, its neighbours and its bond to
// the centre; at a double bond's carbon (kAlkene), as an acyl carbon (a
// conjugated carbonyl) or another heavy atom, each cis to a heavy atom
// across the bond or not; at a three-membered ring's carbon (kThreeRing),
// as an atom of the ring or a hydrogen or heavy atom outside it; at a
// five-membered ring's amide nitrogen, as an atom of the ring or by its
// kind outside it.
enum class AngleEnd : uint8_t {
  kNone,            // no neighbour (the row's unused places)
  kHydrogen,
  kAlkyl,           // a carbon with four neighbours
  kEne,             // a carbon with three neighbours, none doubly bonded to N, O or S (alkenes, arenes)
  kAcyl,            // a carbon with three neighbours, doubly bonded to N, O or S
  kYne,             // a carbon with two neighbours
  kDoubleCarbon,    // a carbon double-bonded to the centre
  kDoubleNitrogen,  // a nitrogen double-bonded to the centre
  kOxo,             // a terminal oxygen double-bonded to the centre
  kOxide,           // a terminal oxygen single-bonded to the centre
  kHydroxyl,        // an oxygen with two neighbours, one a hydrogen
  kEther,           // an oxygen with two neighbours, neither a hydrogen
  kAmino,           // a nitrogen with three neighbours
  kImino,           // a nitrogen with two neighbours
  kSulfurEnd,       // a sulfur
  kPhosphorus,
  kHalogen,
  kHeavy,     // at a double bond's carbon: a heavy atom other than an acyl carbon, no heavy atom cis to it
  kHeavyCis,  // at a double bond's carbon: a heavy atom other than an acyl carbon, a heavy atom cis to it
  kAcylCis,   // at a double bond's carbon: an acyl carbon with a heavy atom cis to it across the bond
  kRingCarbon,  // at a small ring's atom (kThreeRing, kFiveRingAmide): a carbon of the ring
  kRingHetero,  // at a small ring's atom: another atom of the ring
  kRingAcyl,    // at a five-membered ring's amide nitrogen: an acyl carbon of the ring
};

struct TableAngle {
  AngleCentre centre;
  AngleEnd ends[4];  // the kinds of all the centre's neighbours, kNone after the last
  AngleEnd a, c;     // the angle's two ends
  double degrees;
};

}  // namespace building
