// A lone saturated six-membered ring built as the chair that puts its heavy
// substituents axial is turned into the other chair, which puts them
// equatorial, as a chemist draws it (methylcyclohexane with its methyl
// equatorial). The turn keeps every centre's hand, every bond length and
// angle and every branch's own shape.
#pragma once

#include <vector>
#include "building/building_namespace.h"

namespace core { struct AtomNode; }

namespace building {

// Whether the six atoms, in ring order, make a chair: every ring torsion
// of 35-80 degrees, their signs alternating.
bool IsChairRing(AtomNode* const* ring);

// Turns each lone chair among the atoms (one molecule, just built) whose
// heavy substituents lie more axial than equatorial; a molecule whose atoms a
// user constraint other than a chirality holds is left alone. Answers how
// many rings were turned.
int TurnChairsToEquatorial(const std::vector<AtomNode*>& atoms);

}  // namespace building
