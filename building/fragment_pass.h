// The fragment pass of the model builder: the placement queue places atoms
// one by one, which cannot close a ring or arrange the neighbours of a
// crowded centre. This pass finds the parts of a molecule that need a global
// solution (ring systems and crowded centres), gives each 3-D coordinates
// (ring templates for plain six-membered carbocycles, distance-geometry
// embedding and clean-up for the rest), and records the geometry found as
// temporary level-3 constraints, so that the queue rebuilds each fragment, and
// the bonds that leave it, in that shape.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// The whole pass on one molecule. Raises 13968 when a fragment is partly
// kept and partly free; errors of the embedding and clean-up pass on.
void BuildFragments(MoleculeNode* molecule);

// Snapping of measured values within 0.1 degree of a listed one: torsions to
// 0, 60, 120, 180 and 90 degrees, angles to 60, 90, 108, 120, 109.471221 and
// 180 degrees (the sign kept).
double SnapTorsion(double value);
double SnapAngle(double value);

}  // namespace building
