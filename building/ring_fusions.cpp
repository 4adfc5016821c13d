/*
 * Turns ring-closure records into ordered lists of ring atoms, then finds pairs of saturated
 * six-membered rings fused at one bond and names the two torsions across it. The lists are cyclic:
 * first and last atoms count as neighbours, and the fusion search depends on that order. Nothing
 * is stored between calls.
 */
#include "building/ring_fusions.h"

#include "building/bond_graph.h"
#include "building/build_targets.h"
#include "building/constraints.h"

namespace building {

namespace {

bool AllTetrahedral(const std::vector<AtomNode*>& ring) {
  for (const AtomNode* atom : ring)
    if (DefaultAtomGeometry(atom) != kGeometryTetrahedral) return false;
  return true;
}

// Wraps k round a ring of exactly six atoms: -1 gives atom 5, 6 gives atom 0.
AtomNode* At(const std::vector<AtomNode*>& ring, int32_t k) { return ring[static_cast<size_t>((k % 6 + 6) % 6)]; }

int32_t PositionIn(const std::vector<AtomNode*>& ring, const AtomNode* atom) {
  for (int32_t k = 0; k < 6; ++k)
    if (ring[static_cast<size_t>(k)] == atom) return k;
  return -1;
}

// The neighbour in `ring` of the atom at `k` that is not `excluded`.
AtomNode* OtherNeighbour(const std::vector<AtomNode*>& ring, int32_t k, const AtomNode* excluded) {
  // Callers pass an `excluded` adjacent to k; otherwise the atom before k is returned.
  return At(ring, k - 1) == excluded ? At(ring, k + 1) : At(ring, k - 1);
}

}  // namespace

std::vector<std::vector<AtomNode*>> FragmentRingPaths(const std::function<bool(const RingClosureRecord&)>& belongs) {
  const std::vector<RingClosureRecord>& records = GetRingClosureRecords();
  bond_graph::BondSet closing;
  // Gathered before any search, since otherwise the shortest path from atomB to atomA would be the
  // closing bond itself.
  for (const RingClosureRecord& record : records)
    if (record.atomA != nullptr && belongs(record)) closing.Add(record.atomA, record.atomB);
  std::vector<std::vector<AtomNode*>> paths;
  for (const RingClosureRecord& record : records) {
    if (record.atomA == nullptr || !belongs(record)) continue;
    std::vector<AtomNode*> path = bond_graph::ShortestPath(record.atomB, record.atomA, closing);
    // Empty paths are dropped, so indices in the result need not match those of the records.
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<FusionTorsion> TransFusionTorsions(const std::vector<AtomNode*>& first,
                                               const std::vector<AtomNode*>& second) {
  std::vector<FusionTorsion> torsions;
  // Sizes are tested first because the helpers below index six atoms.
  if (first.size() != 6 || second.size() != 6 || !AllTetrahedral(first) || !AllTetrahedral(second)) return torsions;
  // Fused at one bond only: rings that share more atoms (adamantane's,
  // bicyclo[2.2.2]octane's) are bridged, and their torsions across a shared
  // bond are gauche by the cage's own shape.
  int32_t shared = 0;
  for (AtomNode* atom : first) shared += PositionIn(second, atom) >= 0 ? 1 : 0;
  if (shared != 2) return torsions;
  for (int32_t k = 0; k < 6; ++k) {
    AtomNode* x = At(first, k);
    AtomNode* y = At(first, k + 1);
    const int32_t px = PositionIn(second, x), py = PositionIn(second, y);
    if (px < 0 || py < 0) continue;
    // Both directions are tried because the rings may be walked in opposite senses.
    if (At(second, px + 1) != y && At(second, px - 1) != y) continue;
    // For rings {x,y,p,q,r,s} and {y,x,t,u,v,w} the torsions are s-x-y-w and p-y-x-t.
    torsions.push_back({{OtherNeighbour(first, k, y), x, y, OtherNeighbour(second, py, x)}});
    torsions.push_back({{OtherNeighbour(first, k + 1, x), y, x, OtherNeighbour(second, px, y)}});
    break;
  }
  return torsions;
}

std::vector<FusionTorsion> TransFusionTorsions(const std::vector<std::vector<AtomNode*>>& rings) {
  std::vector<FusionTorsion> all;
  for (size_t i = 0; i < rings.size(); ++i)
    for (size_t j = i + 1; j < rings.size(); ++j)
      for (const FusionTorsion& t : TransFusionTorsions(rings[i], rings[j])) all.push_back(t);
  return all;
}

}  // namespace building
