// Ring conformations: a ring system made only of six-membered carbocycles is
// not embedded; each ring's conformation is stated as torsion constraints
// instead (temporary, level 2): aromatic and other all-trigonal rings planar,
// all-tetrahedral rings as chairs, the chairs of fused rings in step and the
// fusions trans. The placement queue then builds the rings from them.
#pragma once

#include <cstdint>
#include <vector>

#include "building/build_targets.h"
#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// The ring torsions of the fragment `fragmentIndex` from its records.
void AddRingConformationConstraints(const std::vector<AtomNode*>& fragment, int32_t fragmentIndex,
                                    const std::vector<RingClosureRecord>& records);

}  // namespace building
