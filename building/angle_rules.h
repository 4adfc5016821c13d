// Ideal bond angles that an atom's geometry code (tetrahedral, trigonal,
// ...) cannot tell, because they depend on which two neighbours the angle
// lies between: the angles of three- and four-membered rings and those
// outside them at a trigonal ring atom; the angles of rings of seven to
// sixteen atoms, which open against the crowding across the ring; the two
// ends of a bond from a tert-butyl's middle carbon to a branched one, whose
// groups crowd each other across the bond; and, from the table of
// angle_rule_table.h, the centres whose neighbours pull their angles apart:
// carbonyl carbons (esters, acids, amides, ketones), nitro and imine
// nitrogens, oxygens and sulfurs with two neighbours, sulfoxide and sulfone
// sulfur. Values are those of MMFF94's optimised geometries of typical
// molecules.
#pragma once

#include <cstdint>
#include "building/building_namespace.h"

namespace core { struct AtomNode; }

namespace building {

// The ideal angle a-centre-c in radians when a rule gives one, else 0.
double RuleAngle(const AtomNode* a, const AtomNode* centre, const AtomNode* c);

// Whether any rule gives an angle at the centre.
bool HasRuleAngles(const AtomNode* centre);

}  // namespace building
