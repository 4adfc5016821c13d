// Distance-geometry embedding: gives every atom of a fragment 3-D coordinates
// at once from the distances the builder's targets imply (bonded pairs, pairs
// across an angle, pairs across a torsion around every ring, and a
// triangle-smoothed upper bound for all others). The distances make a metric
// matrix whose three largest eigenvectors give the coordinates; the
// clean-up's torsion energy decides between nearly equal third axes. Hidden
// united-atom hydrogens take no part and keep their coordinates.
#pragma once

#include <vector>

#include "core/node_records.h"

// Embeds the fragment (its ring closures are those of the running fragment
// pass). Nothing happens for an empty fragment.
void EmbedByDistanceGeometry(const std::vector<AtomNode*>& fragment, int32_t fragmentIndex);
