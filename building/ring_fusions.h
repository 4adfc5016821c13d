// The rings of a fragment that the fragment pass found, and the fusions of
// saturated six-membered rings among them, for the embedding and the
// clean-up.
#pragma once

#include <functional>
#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// One ring path per ring-closure record of the running fragment pass that
// `belongs` accepts (walked from its atomB back to its atomA, the closing
// bonds of all those records set aside).
std::vector<std::vector<AtomNode*>> FragmentRingPaths(
    const std::function<bool(const struct RingClosureRecord&)>& belongs);

// The four atoms of a torsion across a shared bond.
struct FusionTorsion {
  AtomNode* atoms[4];
};

// When the two rings are saturated six-membered rings sharing one bond and no
// other atom: the two
// torsions (ring atom before it, the shared bond, the other ring's atom after
// it) that are anti when the fusion is trans, as the ring templates make it.
std::vector<FusionTorsion> TransFusionTorsions(const std::vector<AtomNode*>& first,
                                               const std::vector<AtomNode*>& second);

// TransFusionTorsions of every pair of the rings.
std::vector<FusionTorsion> TransFusionTorsions(const std::vector<std::vector<AtomNode*>>& rings);

}  // namespace building
