// Distance-geometry embedding: gives every atom of a fragment 3-D coordinates
// at once from the distances the builder's targets imply (bonded pairs, pairs
// across an angle, pairs across a torsion around every ring, and a
// triangle-smoothed upper bound for all others). The distances make a metric
// matrix whose three largest eigenvectors give the coordinates; the
// clean-up's torsion energy decides between nearly equal third axes. That
// layout is then fitted to the bonds and angles (see ReembedByDistanceErrors),
// every centre with a chirality constraint held in the hand it asks for.
// Hidden united-atom hydrogens take no part and keep their coordinates.
#pragma once

#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// Embeds the fragment (its ring closures are those of the running fragment
// pass). Nothing happens for an empty fragment.
void EmbedByDistanceGeometry(const std::vector<AtomNode*>& fragment, int32_t fragmentIndex);

// Lays the atoms out again from the distances their bonds and angles imply,
// starting from their present coordinates and keeping the hand of every
// centre with three or more neighbours as it stands: the atoms are given a
// fourth coordinate, the errors of the distances (bonds and angles exactly,
// every other pair a floor) are minimised, and the fourth coordinate is then
// squeezed out. A ring that was forced shut over a long bond opens into its
// proper shape this way. Only the atoms listed move; bonds to others count
// as if they were absent.
void ReembedByDistanceErrors(const std::vector<AtomNode*>& atoms);

}  // namespace building
